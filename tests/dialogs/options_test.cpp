/*
 * Tests the option logic that has no widgets: turning typed text into a bounded integer, filling
 * the page values from the settings clamped to the controls' bounds, and TakeOptionValues, which
 * copies the page values into the settings and writes the [option] section of the per-user ini.
 * Each write test uses its own TempConfigHome and reads the ini back. Some values go into the file
 * at once; others keep their older lines until SaveSettings. A failed write throws EGeneral and
 * leaves the settings unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../settings/temp_config.h"
#include "settings/settings.h"
#include "dialogs/option_values.h"
#include "platform/errors.h"

namespace {

// The store key passed to LoadSettings and TakeOptionValues; the tests find what that key writes
// in the kIni file under the temporary home.
const std::string kKey = "\\SOFTWARE\\quorix\\VORNIX";
const std::string kIni = "quorix/VORNIX.ini";

// Settings away from every default, so that a value taken from the wrong place shows.
Settings Unusual() {
    // val_whraito and val_fldmode are not on any page, so they show whether TakeOptionValues keeps
    // and writes values it does not take from the pages.
    Settings s;
    s.pos = 1;
    s.flag_use_hint1 = false;
    s.flag_use_hins1 = false;
    s.val_usespi = 0;
    s.val_titlewait = 2500;
    s.val_whraito = 2;
    s.flag_irfrp = true;
    s.val_fldmode = 3;
    s.val_rcolor = 0x030201;
    s.val_nsizex = 800;
    s.val_nsizey = 600;
    s.jpeg_CQuality = 75;
    s.jpeg_Grayscale = true;
    s.jpeg_PEncoding = false;
    return s;
}

// The value must end its line, so "val_nsizex=80" does not match "val_nsizex=800".
bool Has(const std::string& ini, const std::string& line) {
    return ini.find(line + "\n") != std::string::npos;
}

}  // namespace

// In-range text parses as is, and out-of-range numbers clamp to the nearer bound; even a value far
// beyond the 32-bit range clamps instead of failing. Surrounding spaces and a leading sign are
// accepted, but "4 2", "12abc", "1.5" and empty text are not whole numbers and give the lower
// bound.
TEST(SpinValue, TextIsBroughtInsideTheBounds) {
    const struct {
        const char* text;
        SpinBounds bounds;
        int32_t value;
    } cases[] = {
        {"0", kJpegQualityBounds, 1},
        {"50", kJpegQualityBounds, 50},
        {"101", kJpegQualityBounds, 100},
        {"70000", kImageSizeBounds, 65536},
        {"65536", kImageSizeBounds, 65536},
        {"-3", kImageSizeBounds, 1},
        {"-5", kTitleWaitBounds, 0},
        {" 42 ", kTitleWaitBounds, 42},
        {"+7", kTitleWaitBounds, 7},
        {"99999999999999999999999", kTitleWaitBounds, 10000},
        {"-99999999999999999999999", kImageSizeBounds, 1},
        // Not a whole number: the lower bound.
        {"", kImageSizeBounds, 1},
        {"-", kTitleWaitBounds, 0},
        {"abc", kJpegQualityBounds, 1},
        {"4 2", kTitleWaitBounds, 0},
        {"12abc", kImageSizeBounds, 1},
        {"1.5", kJpegQualityBounds, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpinValueFromText(c.text, c.bounds), c.value) << '"' << c.text << '"';
}

// Out-of-range settings are filled clamped: titlewait 20000 gives 10000, nsizex 0 gives 1, nsizey
// 100000 gives 65536, and quality -7 gives 1.
TEST(OptionPages, FillShowsSettingsInsideTheControlsBounds) {
    Settings s = Unusual();
    OptionPageValues v = FillOptionPages(s);
    EXPECT_EQ(v.pos, 1);
    EXPECT_FALSE(v.flag_use_hint1);
    EXPECT_FALSE(v.flag_use_hins1);
    EXPECT_FALSE(v.val_usespi);
    EXPECT_EQ(v.val_titlewait, 2500);
    EXPECT_TRUE(v.flag_irfrp);
    EXPECT_EQ(v.val_rcolor, 0x030201);
    EXPECT_EQ(v.val_nsizex, 800);
    EXPECT_EQ(v.val_nsizey, 600);
    EXPECT_EQ(v.jpeg_CQuality, 75);
    EXPECT_TRUE(v.jpeg_Grayscale);
    EXPECT_FALSE(v.jpeg_PEncoding);

    s.val_titlewait = 20000;
    s.val_nsizex = 0;
    s.val_nsizey = 100000;
    s.jpeg_CQuality = -7;
    v = FillOptionPages(s);
    EXPECT_EQ(v.val_titlewait, 10000);
    EXPECT_EQ(v.val_nsizex, 1);
    EXPECT_EQ(v.val_nsizey, 65536);
    EXPECT_EQ(v.jpeg_CQuality, 1);
}

// Taking unchanged page values leaves the settings as they were and writes every option key,
// including the two that are not on any page, with the colour in hex form. The [main] section is
// not touched.
TEST(OptionPages, UnchangedOkWritesTheSameOptionSection) {
    TempConfigHome home;
    Settings s = Unusual();
    TakeOptionValues(FillOptionPages(s), s, kKey);
    const Settings u = Unusual();
    EXPECT_EQ(FillOptionPages(s), FillOptionPages(u));
    EXPECT_EQ(s.val_whraito, u.val_whraito);
    EXPECT_EQ(s.val_fldmode, u.val_fldmode);
    const std::string ini = home.Get(kIni);
    for (const char* line :
         {"[option]", "pos=1", "flag_use_hint1=0", "flag_use_hins1=0", "val_usespi=0",
          "val_titlewait=2500", "val_whraito=2", "flag_irfrp=1", "val_fldmode=3",
          "val_rcolor=$00030201", "val_nsizex=800", "val_nsizey=600", "jpeg_CQuality=75",
          "jpeg_Grayscale=1", "jpeg_PEncoding=0"})
        EXPECT_TRUE(Has(ini, line)) << line << "\n" << ini;
    EXPECT_EQ(ini.find("[main]"), std::string::npos);
}

// Stored pos values above 2 come back as 2 and those below -1 as -1, while values from -1 to 2
// stay; the clamped value is also what gets written.
TEST(OptionPages, StackingModeOutsideTheItemsComesBackClamped) {
    const struct {
        int32_t stored, kept;
    } cases[] = {{5, 2}, {-4, -1}, {3, 2}, {2, 2}, {0, 0}, {-1, -1}};
    for (const auto& c : cases) {
        TempConfigHome home;
        Settings s;
        s.pos = c.stored;
        TakeOptionValues(FillOptionPages(s), s, kKey);
        EXPECT_EQ(s.pos, c.kept) << c.stored;
        EXPECT_TRUE(Has(home.Get(kIni), "pos=" + std::to_string(c.kept))) << c.stored;
    }
}

TEST(OptionPages, PlugInBoxShowsWhetherPlugInsLoad) {
    // Only 1 loads the plug-ins, so only 1 shows a check; OK then stores 1 or 0.
    const struct {
        int32_t stored;
        bool checked;
        int32_t kept;
    } cases[] = {{1, true, 1},  {0, false, 0},   {256, false, 0},
                 {2, false, 0}, {257, false, 0}, {-1, false, 0}};
    for (const auto& c : cases) {
        TempConfigHome home;
        Settings s;
        s.val_usespi = c.stored;
        const OptionPageValues v = FillOptionPages(s);
        EXPECT_EQ(v.val_usespi, c.checked) << c.stored;
        TakeOptionValues(v, s, kKey);
        EXPECT_EQ(s.val_usespi, c.kept) << c.stored;
        EXPECT_TRUE(Has(home.Get(kIni), "val_usespi=" + std::to_string(c.kept))) << c.stored;
    }
}

// After TakeOptionValues every value is in the settings, but quality, size, colour and flag_irfrp
// keep their older lines in the ini, while titlewait and flag_use_hint1 are written at once.
// SaveSettings then writes the rest.
TEST(OptionPages, LaterValuesReachTheStoreOnlyAtShutdown) {
    TempConfigHome home;
    home.Put(kIni, "[option]\njpeg_CQuality=80\nval_titlewait=1000\nval_nsizex=640\n");
    Settings s;
    LoadSettings(s, kKey);
    OptionPageValues v = FillOptionPages(s);
    v.jpeg_CQuality = 50;
    v.val_nsizex = 1024;
    v.val_rcolor = clRed;
    v.flag_irfrp = true;
    v.val_titlewait = 3000;  // taken before the write
    v.flag_use_hint1 = false;
    TakeOptionValues(v, s, kKey);

    EXPECT_EQ(s.jpeg_CQuality, 50);
    EXPECT_EQ(s.val_nsizex, 1024);
    EXPECT_EQ(s.val_rcolor, clRed);
    EXPECT_TRUE(s.flag_irfrp);
    EXPECT_EQ(s.val_titlewait, 3000);
    std::string ini = home.Get(kIni);
    for (const char* line : {"jpeg_CQuality=80", "val_nsizex=640", "val_rcolor=clWhite",
                             "flag_irfrp=0", "val_titlewait=3000", "flag_use_hint1=0"})
        EXPECT_TRUE(Has(ini, line)) << line << "\n" << ini;

    SaveSettings(s, kKey, "\\SOFTWARE\\quorix\\Common", "/opt/vornix/vornix");
    ini = home.Get(kIni);
    for (const char* line :
         {"jpeg_CQuality=50", "val_nsizex=1024", "val_rcolor=clRed", "flag_irfrp=1"})
        EXPECT_TRUE(Has(ini, line)) << line << "\n" << ini;
}

// A directory at the ini's path makes the write fail, so TakeOptionValues throws EGeneral. The
// page values taken from the settings afterwards still match Unusual, showing that none of the new
// values were kept.
TEST(OptionPages, FailedWriteLeavesSettingsAsTheyWere) {
    TempConfigHome home;
    // A folder where the file should be cannot be written, not even by root.
    std::filesystem::create_directories(home.File(kIni));
    Settings s = Unusual();
    OptionPageValues v = FillOptionPages(s);
    v.val_titlewait = 9;
    v.jpeg_CQuality = 9;
    v.pos = 0;
    EXPECT_THROW(TakeOptionValues(v, s, kKey), EGeneral);
    EXPECT_EQ(FillOptionPages(s), FillOptionPages(Unusual()));
}
