/*
 * Checks how the splash picture is put together and how the version box texts are built.
 * CombineSplashPicture takes a 16-colour picture, a background and a one-bit mask from the local
 * helpers, and the tests expect each pixel to equal the picture or the picture ORed with the
 * background. The placement helpers are checked with worked screen and font numbers. For the
 * version texts, a VersionRecord built from string-block keys goes through FillVersionBoxData and
 * then FormatVersionLine. Malformed version strings must raise EGeneral. Two tests also read the
 * shipped resource files and the program's own record at test time.
 */
#include <gtest/gtest.h>

#include "dialogs/splash_picture.h"
#include "dialogs/version_info.h"
#include "formats/bmp_codec.h"
#include "platform/errors.h"

namespace {

// 4 x 2, 16 colours, like the shipped picture.
Bitmap Picture() {
    // The palette entries are given as blue, green, red, reserved. Entry 1 {0x00, 0x00, 0x80}
    // reads back as 0x800000 and entry 2 as 0x302010, and the worked values at the end of the
    // first test depend on this.
    Bitmap b(4, 2, pf4bit);
    b.setPalette(
        {{0, 0, 0, 0}, {0x00, 0x00, 0x80, 0}, {0x10, 0x20, 0x30, 0}, {0xFF, 0xFF, 0xFF, 0}});
    // Two rows of palette indices. Entries 0 to 3 all appear, and index 0 (black) sits at (0,0),
    // (1,1) and (3,1), which the worked values use.
    const uint32_t indices[2][4] = {{0, 1, 2, 3}, {2, 0, 1, 0}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) b.setPixel(x, y, indices[y][x]);
    return b;
}

// A distinct 24-bit colour per pixel, so each mixed result can be traced to one background pixel;
// 0x0F0F0F and 0x808080 sit under palette entries 1 and 2 in row 0.
Bitmap Background() {
    Bitmap b(4, 2, pf24bit);
    const uint32_t rgb[2][4] = {{0x123456, 0x0F0F0F, 0x808080, 0x010203},
                                {0xA0A0A0, 0x00FF00, 0x000001, 0xFFEEDD}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) b.setPixelRgb(x, y, rgb[y][x]);
    return b;
}

// One bit per pixel, 1 white.
Bitmap Mask(int w, int h, std::initializer_list<int> whites) {
    Bitmap m(w, h, pf1bit);
    m.setPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
    auto it = whites.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.setPixel(x, y, it != whites.end() ? *it++ : 0);
    return m;
}

// Each key is kVersionStringBlock followed by the field name; FileVersion feeds the version line
// and FileDescription the platform text.
VersionRecord Record(const std::string& version, const std::string& description) {
    const std::string b = kVersionStringBlock;
    return VersionRecord({{b + "FileVersion", version},
                          {b + "FileDescription", description},
                          {b + "InternalName", "Vornix"},
                          {b + "LegalCopyright", "(C)2026,quorix All rights reserved."}});
}

}  // namespace

TEST(SplashPicture, WhiteMaskShowsThePictureBlackMaskMixesInTheBackground) {
    const Bitmap picture = Picture();
    const Bitmap back = Background();
    // Three masks: all white, all black, and a checkerboard that is white where x + y is even (row
    // 0 reads 1 0 1 0, row 1 reads 0 1 0 1).
    const Bitmap white = CombineSplashPicture(picture, back, Mask(4, 2, {1, 1, 1, 1, 1, 1, 1, 1}));
    const Bitmap black = CombineSplashPicture(picture, back, Mask(4, 2, {}));
    const Bitmap mixed = CombineSplashPicture(picture, back, Mask(4, 2, {1, 0, 1, 0, 0, 1, 0, 1}));
    ASSERT_EQ(white.width(), 4);
    ASSERT_EQ(white.height(), 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint32_t p = picture.pixelRgb(x, y);
            const uint32_t b = back.pixelRgb(x, y);
            EXPECT_EQ(white.pixelRgb(x, y), p) << x << "," << y;
            // Under a black mask the expected colour is the bitwise OR of picture and background,
            // so a black picture pixel yields the background itself and a white one stays white.
            EXPECT_EQ(black.pixelRgb(x, y), p | b) << x << "," << y;
            const bool maskWhite = (x + y) % 2 == 0;
            EXPECT_EQ(mixed.pixelRgb(x, y), maskWhite ? p : (p | b)) << x << "," << y;
        }
    }
    // Worked values: a black picture pixel shows the background; others are ORed bit by bit.
    EXPECT_EQ(black.pixelRgb(0, 0), 0x123456u);
    EXPECT_EQ(black.pixelRgb(1, 1), 0x00FF00u);
    // Trace: (2,0) has picture entry 2, 0x302010, over background 0x808080. 0x30|0x80 = 0xB0,
    // 0x20|0x80 = 0xA0 and 0x10|0x80 = 0x90.
    EXPECT_EQ(black.pixelRgb(2, 0), 0xB0A090u);
    EXPECT_EQ(black.pixelRgb(1, 0), 0x8F0F0Fu);
}

TEST(SplashPicture, OnlyPureWhiteMasksAndMissingPartsCountAsBlack) {
    const Bitmap picture = Picture();
    const Bitmap back = Background();
    Bitmap nearWhite(4, 2, pf24bit);
    for (int x = 0; x < 4; ++x) {
        nearWhite.setPixelRgb(x, 0, 0xFFFFFF);
        nearWhite.setPixelRgb(x, 1, 0xFFFEFF);
    }
    // Mask row 0 is 0xFFFFFF and row 1 is 0xFFFEFF, one green bit short. Only row 0 shows the bare
    // picture, so a mask pixel counts as white only with all 24 bits set.
    const Bitmap r = CombineSplashPicture(picture, back, nearWhite);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(r.pixelRgb(x, 0), picture.pixelRgb(x, 0));
        EXPECT_EQ(r.pixelRgb(x, 1), picture.pixelRgb(x, 1) | back.pixelRgb(x, 1));
    }
    // A mask and a background that cover only the top-left 2 x 1 pixels.
    Bitmap smallBack(2, 1, pf24bit);
    smallBack.setPixelRgb(0, 0, 0x0000FF);
    smallBack.setPixelRgb(1, 0, 0x0000FF);
    // A 2 x 1 mask and background against the 4 x 2 picture. (0,0) is black in the mask over a
    // black picture pixel, so it takes the background blue; (1,0) is white in the mask and keeps
    // the picture.
    const Bitmap s = CombineSplashPicture(picture, smallBack, Mask(2, 1, {0, 1}));
    EXPECT_EQ(s.pixelRgb(0, 0), 0x0000FFu);
    EXPECT_EQ(s.pixelRgb(1, 0), picture.pixelRgb(1, 0));
    // Where neither mask nor background reach, the result equals the picture.
    for (int x = 2; x < 4; ++x) EXPECT_EQ(s.pixelRgb(x, 0), picture.pixelRgb(x, 0));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s.pixelRgb(x, 1), picture.pixelRgb(x, 1));
    // An empty picture gives an empty result instead of raising.
    EXPECT_TRUE(CombineSplashPicture(Bitmap(), back, Mask(4, 2, {})).empty());
}

TEST(SplashPicture, PlacesFromScreenAndFont) {
    // A negative font height gives the same caption top as the positive one: 180 with 13 or with
    // -13 both give 162.
    EXPECT_EQ(SplashCaptionTop(180, 13), 162);
    EXPECT_EQ(SplashCaptionTop(180, -13), 162);
    // CentredOrigin halves the free space: (1024 - 359) / 2 = 332.5 gives 332, (768 - 180) / 2 =
    // 294, and (300 - 359) / 2 = -29.5 gives -29.
    EXPECT_EQ(CentredOrigin(1024, 359), 332);
    EXPECT_EQ(CentredOrigin(768, 180), 294);
    EXPECT_EQ(CentredOrigin(300, 359), -29);  // toward zero, not down
}

TEST(SplashPicture, ShippedPictureIsSixteenColoursAndItsMaskAllWhite) {
    // Both files are read from the resources folder under the source directory, so this test
    // follows any change to their size or format.
    const Bitmap picture = ReadBmpFile(VORNIX_SOURCE_DIR "/resources/title1.bmp");
    const Bitmap mask = ReadBmpFile(VORNIX_SOURCE_DIR "/resources/title1_mask.bmp");
    EXPECT_EQ(picture.width(), 359);
    EXPECT_EQ(picture.height(), 180);
    EXPECT_EQ(picture.format(), pf4bit);
    ASSERT_EQ(mask.width(), 359);
    ASSERT_EQ(mask.height(), 180);
    // Counts mask pixels whose colour is not exactly 0xFFFFFF. Zero means the shipped mask never
    // mixes in the background.
    int notWhite = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) notWhite += mask.pixelRgb(x, y) != 0xFFFFFF;
    EXPECT_EQ(notWhite, 0);
    const Bitmap shown = CombineSplashPicture(picture, Background(), mask);
    // Samples every seventh row and fifth column rather than all 359 x 180 = 64620 pixels; under
    // an all-white mask each sample must equal the picture.
    for (int y = 0; y < 180; y += 7)
        for (int x = 0; x < 359; x += 5) ASSERT_EQ(shown.pixelRgb(x, y), picture.pixelRgb(x, y));
}

TEST(VersionLine, MinorHasAtLeastTwoDigits) {
    const struct {
        const char* version;
        const char* line;
    } cases[] = {
        {"1.00", "Vornix for NT  Ver 1.00"}, {"2.5", "Vornix for NT  Ver 2.05"},
        {"1.10", "Vornix for NT  Ver 1.10"}, {"3.123", "Vornix for NT  Ver 3.123"},
        {"01.0", "Vornix for NT  Ver 1.00"},
    };
    // Worked: "2.5" pads the minor part to "05", "01.0" drops the major's leading zero and pads
    // the minor to "00", and "3.123" keeps all three minor digits.
    for (const auto& c : cases) {
        const VersionBoxData d =
            FillVersionBoxData(Record(c.version, "Vornix image editor for NT"), "u", "/p");
        EXPECT_EQ(d.platform, "NT");
        EXPECT_EQ(FormatVersionLine(d), c.line) << c.version;
    }
}

TEST(VersionLine, ShippedRecordReadsForLinux) {
    // The expected line puts the build-time version macro after the platform text, which comes
    // from the shipped description.
    const VersionBoxData d = FillVersionBoxData(ProgramVersionRecord(), "hanako", "/opt/v/vornix");
    EXPECT_EQ(FormatVersionLine(d), "Vornix for linux  Ver " VORNIX_VERSION);
    EXPECT_EQ(d.notice, "Copyright(C)2026,quorix");
    EXPECT_EQ(d.user, "hanako");
    EXPECT_EQ(d.programPath, "/opt/v/vornix");
    // Lookup ignores case: an all-lowercase path with lowercase hex finds the same entry as the
    // mixed-case form.
    EXPECT_EQ(ProgramVersionRecord().QueryValue("\\stringfileinfo\\041103a4\\internalname"),
              "Vornix");
    // A key that is not in the record gives std::nullopt instead of raising.
    EXPECT_EQ(ProgramVersionRecord().QueryValue("\\StringFileInfo\\041103A4\\Missing"),
              std::nullopt);
}

TEST(VersionLine, VersionPartsThatAreNotWholeNumbersRaise) {
    // Each string breaks the form digits, dot, digits. The failures are no dot, an empty side, a
    // letter in either part, a second dot, an empty text, and a comma in place of the dot.
    for (const char* version : {"1", "1.", ".5", "1.x", "a.00", "1.2.3", "", "1,00"})
        EXPECT_THROW(FillVersionBoxData(Record(version, "x for y"), "u", "/p"), EGeneral)
            << version;
    // A record with no entries at all also raises EGeneral.
    EXPECT_THROW(FillVersionBoxData(VersionRecord({}), "u", "/p"), EGeneral);
    try {
        FillVersionBoxData(Record("1.x", "x for y"), "u", "/p");
    } catch (const EGeneral& e) {
        // The message quotes the offending part in single quotes, here 'x' from "1.x".
        EXPECT_NE(std::string(e.what()).find("'x'"), std::string::npos) << e.what();
    }
}

TEST(VersionLine, NoticeAndPlatformTexts) {
    // Returns the text before the first blank. With no blank, or a blank at position 0, the result
    // is empty.
    EXPECT_EQ(NoticeUpToFirstBlank("(C)2026 quorix"), "(C)2026");
    EXPECT_EQ(NoticeUpToFirstBlank("(C)2026"), "");
    EXPECT_EQ(NoticeUpToFirstBlank(" lead"), "");
    // The platform is the text after the first "for ", so "for a for b" keeps the later "for".
    // Without "for ", the cases show the first three characters dropped, counted as characters in
    // the Japanese text, and a two-character text gives "".
    EXPECT_EQ(PlatformFromDescription("Vornix for win32"), "win32");
    EXPECT_EQ(PlatformFromDescription("for a for b"), "a for b");
    EXPECT_EQ(PlatformFromDescription("Vornix NT"), "nix NT");
    EXPECT_EQ(PlatformFromDescription("画像編集ソフト"), "集ソフト");
    EXPECT_EQ(PlatformFromDescription("ab"), "");
}

TEST(VersionBoxNames, ScrambledTextsComeOutReadableEveryTime) {
    // Each text is read twice, so a second call must give the same text as the first.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ProductNameText(), "VORNIX 画像エディタ");
        EXPECT_EQ(AuthorNameText(), "quorix開発チーム");
    }
}
