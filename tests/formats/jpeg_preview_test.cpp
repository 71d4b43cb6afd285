/*
 * Checks how a JPEG preview is made: the reduced-decode denominator, when an embedded EXIF
 * thumbnail may stand in for the picture, and the parser that finds that thumbnail. The helpers
 * build the inputs. Halves paints a two-colour bitmap, ExifWithThumbnail assembles a little-endian
 * TIFF block whose IFD0 holds the orientation and whose IFD1 points at thumbnail bytes appended
 * after it, and WriteWithApp1 splices that block into an encoded JPEG and writes it to disk. Near
 * absorbs lossy round-trip error so colour checks compare channels within a tolerance rather than
 * exactly.
 */
#include "formats/jpeg_preview.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "formats/exif_block.h"
#include "formats/jpeg_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Left half one colour, right half another (0x00RRGGBB).
Bitmap Halves(int width, int height, uint32_t left, uint32_t right) {
    // A 24-bit bitmap, so setPixelRgb keeps the full colour with no palette.
    Bitmap b(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.setPixelRgb(x, y, x < width / 2 ? left : right);
    return b;
}

// Low byte first, to match the "II" byte order declared in the TIFF header; bits above 16 are
// dropped, so 0x0112 becomes 12 01.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Two little-endian halves, low half first, so 26 becomes 1A 00 00 00.
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// An APP1 payload: IFD0 with the orientation, IFD1 pointing at the thumbnail's bytes after it.
Bytes ExifWithThumbnail(const Bytes& thumbnail, int orientation) {
    // Six bytes of "Exif\0\0", then the TIFF header: "II" for little-endian and the magic 42.
    // Every TIFF offset below counts from that first 'I', which is payload byte 6.
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    // IFD0 starts at TIFF offset 8, straight after the 8-byte header.
    Put32(b, 8);
    Put16(b, 1);  // IFD0 at 8: orientation
    // One entry of 12 bytes: tag, type 3 (SHORT), count 1, then a 4-byte value field in which the
    // 16-bit orientation sits in the first two bytes, padded with zero.
    Put16(b, 0x0112), Put16(b, 3), Put32(b, 1), Put16(b, static_cast<uint32_t>(orientation)),
        Put16(b, 0);
    // Link to the next IFD: 8 for the header, 2 for the count, 12 for the entry and 4 for this
    // link give 26.
    Put32(b, 26);  // IFD1 at 8 + 2 + 12 + 4
    Put16(b, 2);
    // Type 4 (LONG) holds the thumbnail's start: 26 + 2 + 2 × 12 + 4 = 56, right after IFD1's zero
    // link, where the bytes are appended below.
    Put16(b, 0x0201), Put16(b, 4), Put32(b, 1), Put32(b, 56);  // after IFD1's 2 + 24 + 4 bytes
    Put16(b, 0x0202), Put16(b, 4), Put32(b, 1), Put32(b, static_cast<uint32_t>(thumbnail.size()));
    // A zero link ends the IFD chain.
    Put32(b, 0);
    // The thumbnail lands at TIFF offset 56, which is payload offset 62. A 100-byte thumbnail
    // makes a 162-byte payload.
    b.insert(b.end(), thumbnail.begin(), thumbnail.end());
    return b;
}

// A JPEG file of the picture with the APP1 payload right after its start marker.
std::string WriteWithApp1(const TempDir& dir, const Bitmap& picture, const Bytes& app1) {
    // The encoder's output begins with the two-byte start-of-image marker, so inserting at begin()
    // + 2 puts APP1 first after it.
    Bytes file = WriteJpeg(picture, 90, false, false);
    // An empty payload writes the plain JPEG with no APP1 segment.
    if (!app1.empty()) {
        // The segment length counts its own two bytes but not the marker, and is big-endian,
        // unlike the TIFF inside. A 162-byte payload gives 164, written as 00 A4.
        const size_t length = app1.size() + 2;
        Bytes marker = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                        static_cast<uint8_t>(length)};
        marker.insert(marker.end(), app1.begin(), app1.end());
        file.insert(file.begin() + 2, marker.begin(), marker.end());
    }
    // Every call writes to the same name, so each loop case overwrites the file of the one before.
    const std::string path = dir.file("picture.jpg");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return path;
}

// Within the tolerance of a lossy round trip.
bool Near(uint32_t a, uint32_t b) {
    // Shifts 0, 8 and 16 pick blue, green and red from 0x00RRGGBB. A channel more than 24 apart
    // fails: 0xF01010 against kRed differs by 15, 16 and 16, so it counts as near.
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 24 || d < -24) return false;
    }
    return true;
}

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

}  // namespace

// The table expects the largest of 1, 2, 4 and 8 that keeps the longer side at least the box. For
// 1000 × 750, 1000 / 8 = 125 falls short and 1000 / 4 = 250 does not, giving 4. For 1280 × 100,
// 1280 / 8 = 160 still reaches the box, giving 8.
TEST(JpegPreview, ReductionsAndThumbnailsKeepThePreviewFromBeingEnlarged) {
    const struct {
        int width, height, box, denominator;
    } reductions[] = {
        {8000, 6000, 160, 8}, {1600, 1200, 160, 8}, {1280, 100, 160, 8},  // the long side counts
        {1000, 750, 160, 4},  {400, 300, 160, 2},   {300, 200, 160, 1},  {100, 50, 160, 1},
    };
    for (const auto& r : reductions)
        EXPECT_EQ(JpegPreviewDenominator(r.width, r.height, r.box, r.box), r.denominator)
            << r.width << " x " << r.height;

    // A thumbnail serves only if its longer side reaches the box and its shape matches the picture
    // to a pixel. For 4000 × 2667, 160 × 2667 / 4000 = 106.68 rounds to 107.
    const struct {
        int tw, th, width, height;
        bool serves;
    } thumbnails[] = {
        {160, 120, 4000, 3000, true},  {160, 107, 4000, 2667, true},  // shape to a pixel
        {120, 160, 3000, 4000, true},  {80, 60, 4000, 3000, false},   // smaller than the box
        {160, 160, 4000, 3000, false}, {160, 90, 4000, 3000, false},  // another shape
        {0, 0, 4000, 3000, false},
    };
    for (const auto& t : thumbnails)
        EXPECT_EQ(ThumbnailServesPreview(t.tw, t.th, t.width, t.height, 160, 160), t.serves)
            << t.tw << " x " << t.th << " for " << t.width << " x " << t.height;
}

// With no thumbnail, 1600 × 1200 against a 160 box decodes at 1/8, giving 200 × 150. Column 40 is
// in the red half and column 160 in the blue half.
TEST(JpegPreview, WithoutAThumbnailThePictureIsDecodedReduced) {
    TempDir dir;
    const std::string path = WriteWithApp1(dir, Halves(1600, 1200, kRed, kBlue), {});
    const Bitmap preview = ReadJpegFilePreview(path, 160, 160);
    EXPECT_EQ(preview.width(), 200);
    EXPECT_EQ(preview.height(), 150);
    EXPECT_TRUE(Near(preview.pixelRgb(40, 75), kRed));
    EXPECT_TRUE(Near(preview.pixelRgb(160, 75), kBlue));
    // A zero box asks for no reduction, so the full 1600 width comes back.
    EXPECT_EQ(ReadJpegFilePreview(path, 0, 0).width(), 1600);
}

// The picture is all blue, so a red or green left edge shows that the thumbnail was used.
// Orientation 3 turns the thumbnail half way, which puts green on the left. For orientation 6 a
// 160 × 120 thumbnail does not serve; the picture is decoded at 1/8 and turned to 150 × 200.
TEST(JpegPreview, AnExifThumbnailStandsInOnlyWhereItFitsAndIsTurnedUpright) {
    TempDir dir;
    const Bitmap picture = Halves(1600, 1200, kBlue, kBlue);
    const struct {
        const char* what;
        Bitmap thumbnail;
        int orientation;
        int width, height;  // of the preview
        uint32_t left;      // its colour at the left edge
    } cases[] = {
        {"thumbnail used", Halves(160, 120, kRed, kGreen), 1, 160, 120, kRed},
        {"turned half way", Halves(160, 120, kRed, kGreen), 3, 160, 120, kGreen},
        {"too small", Halves(80, 60, kRed, kGreen), 1, 200, 150, kBlue},
        {"another shape", Halves(160, 160, kRed, kGreen), 1, 200, 150, kBlue},
        {"sides swapped: the picture", Halves(160, 120, kRed, kGreen), 6, 150, 200, kBlue},
    };
    for (const auto& c : cases) {
        // The thumbnail is itself encoded as JPEG, and its bytes go inside the APP1 payload.
        const Bytes thumbnail = WriteJpeg(c.thumbnail, 90, false, false);
        const std::string path =
            WriteWithApp1(dir, picture, ExifWithThumbnail(thumbnail, c.orientation));
        const Bitmap preview = ReadJpegFilePreview(path, 160, 160);
        EXPECT_EQ(preview.width(), c.width) << c.what;
        EXPECT_EQ(preview.height(), c.height) << c.what;
        // Column 2 at mid-height samples the left edge well away from the seam.
        EXPECT_TRUE(Near(preview.pixelRgb(2, preview.height() / 2), c.left)) << c.what;
    }
}

// The offset is counted from the start of the block passed in, Exif preamble included: 162 − 100 =
// 62.
TEST(ExifThumbnail, OnlyAThumbnailInsideTheBlockIsFound) {
    const Bytes thumbnail(100, 0xAB);
    Bytes good = ExifWithThumbnail(thumbnail, 1);
    size_t offset = 0, length = 0;
    ASSERT_TRUE(ExifThumbnail(good.data(), good.size(), offset, length));
    EXPECT_EQ(offset, good.size() - 100);
    EXPECT_EQ(length, 100u);

    Bytes cut = good;
    // Dropping the last byte makes offset plus length run one past the block.
    cut.resize(cut.size() - 1);  // the thumbnail runs past the end
    Bytes noSecond = good;
    // TIFF offset 22 is IFD0's link to IFD1; zeroing it ends the chain before IFD1.
    noSecond[6 + 22] = noSecond[6 + 23] = noSecond[6 + 24] = noSecond[6 + 25] = 0;
    Bytes farOffset = good;
    // TIFF offset 36 is the value field of IFD1's first entry, the thumbnail start; setting its
    // low three bytes gives 0x00FFFFFF, far past the block.
    farOffset[6 + 36] = 0xFF, farOffset[6 + 37] = 0xFF, farOffset[6 + 38] = 0xFF;
    for (const Bytes* block : {&cut, &noSecond, &farOffset})
        EXPECT_FALSE(ExifThumbnail(block->data(), block->size(), offset, length));
    // Twenty bytes stop partway through IFD0's only entry.
    EXPECT_FALSE(ExifThumbnail(good.data(), 20, offset, length));
}
