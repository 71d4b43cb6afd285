/*
 * Checks how colour profiles are recognised, built, applied and carried through files.
 * ColourProfile::FromIcc decides whether a profile is kept or treated as sRGB. IccFromCodePoints
 * and IccFromGammaAndChromaticities build profiles from numeric descriptions. ColourTransform and
 * ToSrgb convert pixels and are checked against the colour library at each depth. The JPEG, PNG
 * and BMP codecs must carry a profile on write and report it on read. Most profiles are judged by
 * what they do to a fixed gradient, not by their bytes, so two encodings of the same space compare
 * equal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../colour_fixtures.h"
#include "formats/bmp_codec.h"
#include "formats/colour_descriptions.h"
#include "formats/colour_profile.h"
#include "formats/colour_transform.h"
#include "formats/jpeg_codec.h"
#include "formats/png_codec.h"

namespace {

using namespace colour_fixtures;

// The library's own sRGB profile, serialised. Its bytes are not those of the Icc(kSrgb) fixture,
// so both are needed to show that sRGB is recognised by content.
std::vector<uint8_t> SavedSrgb() { return Saved(cmsCreate_sRGBProfile()); }

// A single-channel profile with a 2.2 gamma on the D50 white point. It is used to show that a
// profile that is not RGB counts as sRGB.
std::vector<uint8_t> GreyProfile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // The profile holds its own copy of the tone curve, so the curve can be freed before the
    // profile is serialised.
    cmsFreeToneCurve(curve);
    return Saved(p);
}

// Colours through `icc` to sRGB, for comparing profiles by what they do.
std::vector<uint8_t> Through(const std::vector<uint8_t>& icc) {
    // Two profiles count as the same space when their 17 x 17 gradient outputs differ by at most
    // one step, whatever their bytes are.
    return LibraryToSrgb(icc, Pixels(Gradient(17, 17)));
}

// Stores `v` little-endian at `at`, which must leave four bytes in range. For example, 124 becomes
// 7C 00 00 00.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 24-bit BMP whose 40-byte header is made a version 5 one: `type` its colour space, then
// what `finish` writes into the header and after the pixels.
std::vector<uint8_t> V5Bmp(const Bitmap& b, uint32_t type,
                           void (*finish)(std::vector<uint8_t>& file, size_t header)) {
    // The plain 24-bit BMP is assumed to have its pixels right after the 14-byte file header and
    // 40-byte info header (offset 54), with no palette in between.
    std::vector<uint8_t> plain = WriteBmp(b);
    std::vector<uint8_t> file(plain.begin(), plain.begin() + 14);
    std::vector<uint8_t> header(plain.begin() + 14, plain.begin() + 54);
    // Bytes 40 to 123 of the new header start at zero, so colour fields that no case sets read as
    // zero.
    header.resize(124, 0);
    // The first field of an info header is its own size. 124 is what marks it as version 5.
    Put32(header, 0, 124);
    Put32(header, 56, type);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), plain.begin() + 54, plain.end());
    // The pixels now start after the larger header: 14 + 124 = 138.
    Put32(file, 10, 14 + 124);
    // `finish` receives the header's offset in the file (14). Anything it appends lands after the
    // pixels, which is where the profile cases put their data.
    if (finish) finish(file, 14);
    // The total size is written last, so it counts whatever `finish` appended.
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    return file;
}

}  // namespace

// Only real RGB profiles other than sRGB are kept, byte for byte. sRGB in either encoding, grey,
// truncated, random, oversized and empty input all give the sRGB default.
TEST(ColourProfile, TakesRgbProfilesAndEverythingElseAsSrgb) {
    const std::vector<uint8_t> adobe = Icc(kAdobeRgb);
    std::vector<uint8_t> oversized = adobe;
    // One byte past kMaxProfileBytes, with a valid Adobe RGB profile at its start. This shows that
    // the size limit alone rejects it.
    oversized.resize(kMaxProfileBytes + 1, 0);
    std::vector<uint8_t> noise(3000);
    // A fixed byte pattern, so the noise case is the same on every run.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
    const struct {
        const char* name;
        std::vector<uint8_t> icc;
        bool tagged;
    } cases[] = {
        {"Adobe RGB", adobe, true},
        {"ProPhoto", Icc(kProPhoto), true},
        {"Display P3", Icc(kDisplayP3), true},
        {"the library's sRGB", SavedSrgb(), false},
        {"sRGB made from its primaries", Icc(kSrgb), false},
        {"grey", GreyProfile(), false},
        {"cut in half", std::vector<uint8_t>(adobe.begin(), adobe.begin() + adobe.size() / 2), false},
        {"noise", noise, false},
        {"past the size limit", oversized, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        const ColourProfile p = ColourProfile::FromIcc(c.icc);
        EXPECT_EQ(!p.IsSrgb(), c.tagged) << c.name;
        if (c.tagged) {
            // A kept profile must come back unchanged, not re-serialised.
            EXPECT_EQ(p.Icc(), c.icc) << c.name;
        }
    }
}

// Code-point pairs and PNG gamma/chromaticity values become ICC profiles. An empty result means
// sRGB or something that cannot be described.
TEST(ColourDescriptions, CodePointsAndPngChunksDescribeTheirSpaces) {
    // sRGB itself, and what cannot be described, need no profile.
    EXPECT_TRUE(IccFromCodePoints(1, 13).empty());
    EXPECT_TRUE(IccFromCodePoints(2, 2).empty());
    EXPECT_TRUE(IccFromCodePoints(9, 16).empty());   // PQ
    EXPECT_TRUE(IccFromCodePoints(99, 13).empty());  // no such primaries

    // The pair (12, 13) must act like Display P3 to within one step on the gradient.
    const Difference p3 = Compare(Through(IccFromCodePoints(12, 13)), Through(Icc(kDisplayP3)));
    EXPECT_LE(p3.max, 1);
    // The sRGB primaries and D65 white with a pure power curve of 1/0.45455, about 2.2. This is
    // the space that a PNG gamma of 45455 with no chromaticities is expected to describe.
    const Space gamma22 = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 1 / 0.45455};
    EXPECT_LE(Compare(Through(IccFromGammaAndChromaticities(45455, nullptr)), Through(Icc(gamma22))).max, 1);
    // Chromaticities as a PNG stores them, times 100000, in the order white x, y, red, green,
    // blue. For example, 31270 is 0.3127. The gamma 45471 is about 1/2.199.
    const uint32_t adobeChrm[8] = {31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000};
    EXPECT_LE(Compare(Through(IccFromGammaAndChromaticities(45471, adobeChrm)),
                      Through(Icc(kAdobeRgb)))
                  .max,
              1);
    // Lies: a white point of nothing, a gamma no picture has.
    const uint32_t zeros[8] = {};
    // An all-zero white point cannot be used, so no profile is built.
    EXPECT_TRUE(IccFromGammaAndChromaticities(45455, zeros).empty());
    // A stored gamma of 1 means an exponent of 100000, which this rejects.
    EXPECT_TRUE(IccFromGammaAndChromaticities(1, nullptr).empty());
}

// Conversion to sRGB must match the colour library to within one step for 24-bit, 32-bit and
// palette pictures. Same-to-same and default-to-default transforms must be identities.
TEST(ColourTransform, MatchesTheLibraryAtEveryDepth) {
    const std::vector<uint8_t> adobe = Icc(kAdobeRgb);
    const ColourProfile tagged = ColourProfile::FromIcc(adobe);
    ASSERT_FALSE(tagged.IsSrgb());
    // Two separately parsed copies of the same profile still make an identity transform, so
    // equality is by content.
    EXPECT_TRUE(ColourTransform(tagged, ColourProfile::FromIcc(adobe)).Identity());
    EXPECT_TRUE(ColourTransform(ColourProfile(), ColourProfile()).Identity());

    const Bitmap picture = Gradient(40, 30);
    const std::vector<uint8_t> expected = LibraryToSrgb(adobe, Pixels(picture));
    const Bitmap converted = ToSrgb(picture, tagged);
    EXPECT_LE(Compare(Pixels(converted), expected).max, 1);
    // A mean difference above 3 between input and expected output shows that Adobe RGB really
    // moves these colours, so the one-step check above is not passing trivially.
    EXPECT_GT(Compare(Pixels(picture), expected).mean, 3.0);  // the conversion did something

    Bitmap wide = picture;
    wide.setPixelFormat(pf32bit);
    // Marks the fourth byte of each row's first pixel. The conversion must keep it while changing
    // the colour bytes.
    for (int y = 0; y < wide.height(); ++y) wide.scanLine(y)[3] = 0x5A;
    const Bitmap wideConverted = ToSrgb(wide, tagged);
    EXPECT_EQ(wideConverted.format(), pf32bit);
    Bitmap back = wideConverted;
    back.setPixelFormat(pf24bit);
    EXPECT_LE(Compare(Pixels(back), expected).max, 1);
    for (int y = 0; y < wide.height(); ++y) EXPECT_EQ(wideConverted.scanLine(y)[3], 0x5A);

    Bitmap indexed(4, 1, pf8bit);
    // Two palette entries, with the four pixels alternating 0, 1, 0, 1. A palette picture is
    // converted through its palette, so the indices must be unchanged.
    indexed.setPalette({RgbQuad{10, 200, 30, 0}, RgbQuad{250, 5, 128, 0}});
    for (int x = 0; x < 4; ++x) indexed.setPixel(x, 0, x % 2);
    const Bitmap indexedConverted = ToSrgb(indexed, tagged);
    // The colours are fed in the palette entry's field order, so table[0..2] line up with
    // first.blue, green and red in the check below.
    const std::vector<uint8_t> table =
        LibraryToSrgb(adobe, {10, 200, 30, 250, 5, 128});
    ASSERT_EQ(indexedConverted.format(), pf8bit);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(indexedConverted.pixel(x, 0), static_cast<uint32_t>(x % 2));
    const RgbQuad& first = indexedConverted.palette()[0];
    // The summed error over the three channels of the converted first entry may be at most one
    // step.
    EXPECT_LE(std::abs(first.blue - table[0]) + std::abs(first.green - table[1]) + std::abs(first.red - table[2]), 1);
}

// JPEG and PNG writers embed a tagged profile and the reader returns it. Passing the default
// profile gives the same bytes as passing none.
TEST(ColourFiles, JpegAndPngCarryTheProfileAndSrgbFilesAreAsBefore) {
    // Despite its name, this holds the ProPhoto profile.
    const std::vector<uint8_t> adobe = Icc(kProPhoto);
    const ColourProfile tagged = ColourProfile::FromIcc(adobe);
    const Bitmap picture = Gradient(48, 32);

    ColourProfile read;
    const std::vector<uint8_t> jpeg = WriteJpeg(picture, 90, false, false, tagged);
    ReadJpeg(jpeg.data(), jpeg.size(), &read);
    EXPECT_EQ(read.Icc(), adobe);
    // The sRGB default must not change the encoder's output at all.
    EXPECT_EQ(WriteJpeg(picture, 90, false, false, ColourProfile()),
              WriteJpeg(picture, 90, false, false));
    // A grey file carries no RGB profile: its greys are those of the sRGB colours.
    const std::vector<uint8_t> grey = WriteJpeg(picture, 100, true, false, tagged);
    ReadJpeg(grey.data(), grey.size(), &read);
    EXPECT_TRUE(read.IsSrgb());
    // A grey JPEG is written from the colours converted to sRGB. It matches a grey write of
    // ToSrgb's result and differs from a grey write of the unconverted picture.
    EXPECT_EQ(grey, WriteJpeg(ToSrgb(picture, tagged), 100, true, false));
    EXPECT_NE(grey, WriteJpeg(picture, 100, true, false));

    EXPECT_EQ(PngProfile(WritePng(picture, tagged)), adobe);
    // An sRGB PNG carries no profile chunk and is byte-identical to one written without a profile
    // argument.
    EXPECT_EQ(WritePng(picture, ColourProfile()), WritePng(picture));
    EXPECT_TRUE(PngProfile(WritePng(picture)).empty());
}

// A version 5 BMP header's colour-space fields decide the reported profile. The pixels must come
// back unchanged in every case, since reading only reports the space.
TEST(ColourFiles, BmpHeadersDeclareTheirSpace) {
    const Bitmap picture = Gradient(5, 3);
    // Appends the Adobe RGB profile after the pixels and records where it is and how big it is.
    const auto embed = [](std::vector<uint8_t>& file, size_t header) {
        const std::vector<uint8_t> icc = Icc(kAdobeRgb);
        // The profile offset is measured from the start of the info header, not the file, hence
        // the subtraction of `header`.
        Put32(file, header + 112, static_cast<uint32_t>(file.size() - header));
        Put32(file, header + 116, static_cast<uint32_t>(icc.size()));
        file.insert(file.end(), icc.begin(), icc.end());
    };
    // Declares 100000 profile bytes but appends only 600. The reader must fall back to sRGB rather
    // than read past the end, and still return the pixels.
    const auto lieAboutTheSize = [](std::vector<uint8_t>& file, size_t header) {
        Put32(file, header + 112, static_cast<uint32_t>(file.size() - header));
        Put32(file, header + 116, 100000);
        file.resize(file.size() + 600, 0);
    };
    // Gives no profile type (0) but explicit end points and gammas, which the reader must turn
    // into a profile.
    const auto calibrate = [](std::vector<uint8_t>& file, size_t header) {
        // Adobe RGB's primaries adapted to D50, as XYZ end points; gamma 2.2.
        const double xyz[9] = {0.6097, 0.3111, 0.0195, 0.2053, 0.6257, 0.0609, 0.1492, 0.0632, 0.7446};
        for (int i = 0; i < 9; ++i)
            Put32(file, header + 60 + 4 * i, static_cast<uint32_t>(xyz[i] * (1u << 30)));
        // Gammas are 16.16 fixed point: 2.2 × 65536 gives 144179 after truncation.
        for (int i = 0; i < 3; ++i) Put32(file, header + 96 + 4 * i, static_cast<uint32_t>(2.2 * 65536));
    };
    // A linked profile names an outside file. The case expects sRGB, so the name is not followed.
    const auto linkToAFile = [](std::vector<uint8_t>& file, size_t header) {
        const std::string name = "/etc/passwd";
        Put32(file, header + 112, static_cast<uint32_t>(file.size() - header));
        Put32(file, header + 116, static_cast<uint32_t>(name.size() + 1));
        file.insert(file.end(), name.begin(), name.end() + 1);
    };
    const struct {
        const char* name;
        uint32_t type;
        void (*finish)(std::vector<uint8_t>&, size_t);
        bool tagged;
    } cases[] = {
        {"embedded", 0x4D424544, +embed, true},
        {"embedded, its size a lie", 0x4D424544, +lieAboutTheSize, false},
        {"calibrated", 0, +calibrate, true},
        {"sRGB", 0x73524742, nullptr, false},
        {"linked", 0x4C494E4B, +linkToAFile, false},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = V5Bmp(picture, c.type, c.finish);
        ColourProfile profile;
        const Bitmap b = ReadBmp(file.data(), file.size(), &profile);
        EXPECT_EQ(Pixels(b), Pixels(picture)) << c.name;
        EXPECT_EQ(!profile.IsSrgb(), c.tagged) << c.name;
    }
    // The embedded one is the file's profile, byte for byte.
    const std::vector<uint8_t> file = V5Bmp(picture, 0x4D424544, +embed);
    ColourProfile profile;
    ReadBmp(file.data(), file.size(), &profile);
    // Besides being tagged, the embedded profile must equal the appended bytes exactly.
    EXPECT_EQ(profile.Icc(), Icc(kAdobeRgb));
}
