/*
 * Tests the settings layer: parsing stored integer and colour texts, the AMIni1 store that turns a
 * backslash-separated key into an ini file under a config home, and LoadSettings and SaveSettings
 * over a Settings record. Each test makes its own TempConfigHome, so no file one test writes is
 * seen by another. Opening an AMIni1 creates its file, reads that find nothing return the given
 * default, and writes reach disk on Flush. The tests check both the values read back and the raw
 * file text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/ami_ini.h"
#include "settings/settings.h"
#include "platform/errors.h"
#include "temp_config.h"

namespace {
// These two keys land in quorix/VORNIX.ini and quorix/Common.ini under the config home.
const std::string kKey = "\\SOFTWARE\\quorix\\VORNIX";
const std::string kCommon = "\\SOFTWARE\\quorix\\Common";
}  // namespace

TEST(StoredInteger, TextForms) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"640", 640},       {"-1", -1},          {"0x100", 256},      {"0X1f", 31},
        {"$FF", 255},       {"$ff", 255},        {"-$10", -16},       {"$FFFFFFFF", -1},
        {"0x", 7},          {"0xZZ", 7},         {"0x-5", 7},         {"abc", 7},
        {"", 7},            {"12abc", 7},        {"$", 7},            {"-", 7},
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"2147483648", 7}, {"$100000000", 7},
    };
    // Any text that does not parse, or that lies outside the 32-bit range, gives the fallback 7.
    // "$FFFFFFFF" fills 32 bits and wraps to -1, while decimal "2147483648" (INT32_MAX + 1) is
    // rejected instead.
    for (const auto& c : cases) EXPECT_EQ(StoredTextToInteger(c.text, 7), c.value) << c.text;
}

// Names match in any letter case. "$000000FF" and "255" both give clRed, so red sits in the low
// byte and clTeal is 0x808000.
TEST(StoredColor, NamesAndNumbers) {
    EXPECT_EQ(StringToColor("clRed"), clRed);
    EXPECT_EQ(StringToColor("CLRED"), clRed);
    EXPECT_EQ(StringToColor("$000000FF"), clRed);
    EXPECT_EQ(StringToColor("255"), clRed);
    EXPECT_EQ(StringToColor("clTeal"), 0x808000);
    EXPECT_FALSE(StringToColor("reddish").has_value());
    EXPECT_EQ(ColorToString(clWhite), "clWhite");
    EXPECT_EQ(ColorToString(0x030201), "$00030201");
    const char* names[] = {"clBlack", "clMaroon", "clGreen", "clOlive", "clNavy", "clPurple",
                           "clTeal",  "clGray",   "clSilver", "clRed",  "clLime", "clYellow",
                           "clBlue",  "clFuchsia", "clAqua",  "clWhite"};
    // Each of the 16 named colours must turn back into its own name rather than into "$" text.
    for (const char* n : names) {
        const auto c = StringToColor(n);
        ASSERT_TRUE(c.has_value()) << n;
        EXPECT_EQ(ColorToString(*c), n);
    }
}

// The first block only reads: the file is created yet stays empty, so defaults are never written
// back. The second block writes non-ASCII text containing a comma, and the third reopens the file
// to check that every value survives, with colours stored as eight-digit "$" text.
TEST(AMIni1, ReadsNeverCreateAndWritesRoundTrip) {
    TempConfigHome home;
    {
        AMIni1 ini(kKey);
        EXPECT_TRUE(std::filesystem::exists(home.File("quorix/VORNIX.ini")));
        EXPECT_EQ(ini.ReadInteger("option", "pos", 3), 3);
        EXPECT_EQ(ini.ReadString("sta", "val_lastdatadir", "d"), "d");
        EXPECT_EQ(ini.ReadColor("option", "val_rcolor", clWhite), clWhite);
    }
    EXPECT_EQ(home.Get("quorix/VORNIX.ini"), "");
    {
        AMIni1 ini(kKey);
        ini.WriteString("sta", "val_lastdatadir", "/home/ユーザー/写真, 2026");
        ini.WriteInteger("main", "top", -50);
        ini.WriteBool("option", "jpeg_Grayscale", true);
        ini.WriteColor("option", "val_rcolor", 0x030201);
        ini.Flush();
    }
    AMIni1 ini(kKey);
    EXPECT_EQ(ini.ReadString("sta", "val_lastdatadir", ""), "/home/ユーザー/写真, 2026");
    EXPECT_EQ(ini.ReadInteger("main", "top", 0), -50);
    EXPECT_TRUE(ini.ReadBool("option", "jpeg_Grayscale", false));
    EXPECT_EQ(ini.ReadColor("option", "val_rcolor", clWhite), 0x030201);
    EXPECT_NE(home.Get("quorix/VORNIX.ini").find("val_rcolor=$00030201"), std::string::npos);
}

// The leading Software segment is dropped whatever its letter case; the middle segments become
// folders and the last one names the file.
TEST(AMIni1, SoftwareSegmentDroppedInAnyLetterCase) {
    TempConfigHome home;
    AMIni1 ini("\\Software\\Tovarick\\Susie\\Plug-in");
    EXPECT_TRUE(std::filesystem::exists(home.File("Tovarick/Susie/Plug-in.ini")));
}

TEST(AMIni1, UnwritableStoreRaises) {
    // Root ignores permission bits, so for root a folder is placed at the file's path instead.
    if (geteuid() == 0) {
        // Root writes anywhere; a folder standing where the file should be fails for everyone.
        TempConfigHome home;
        std::filesystem::create_directories(home.File("quorix/VORNIX.ini"));
        EXPECT_THROW(
            {
                AMIni1 ini(kKey);
                ini.WriteInteger("main", "top", 1);
                ini.Flush();
            },
            EGeneral);
        return;
    }
    TempConfigHome home;
    { AMIni1 ini(kKey); }
    // A read-only folder and file make the write fail only at Flush, not at WriteInteger.
    std::filesystem::permissions(home.File("quorix"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
    std::filesystem::permissions(home.File("quorix/VORNIX.ini"), std::filesystem::perms::owner_read);
    AMIni1 ini(kKey);
    ini.WriteInteger("main", "top", 1);
    EXPECT_THROW(ini.Flush(), EGeneral);
}

TEST(Settings, FreshUserGetsDefaultsAndExitWritesFourSectionsAndCommonPath) {
    TempConfigHome home;
    Settings s;
    // Junk preset values show that LoadSettings sets every field, including ones absent from the
    // file.
    s.pos = 99;
    s.val_lastdatadir = "junk";
    LoadSettings(s, kKey);
    const Settings d;
    EXPECT_EQ(s.pos, d.pos);
    EXPECT_EQ(s.val_lastdatadir, "");
    EXPECT_EQ(s.val_titlewait, 1000);
    EXPECT_EQ(s.val_rcolor, clWhite);
    EXPECT_EQ(s.width, 400);
    EXPECT_EQ(s.tb3_posy, -1);
    EXPECT_TRUE(s.jpeg_PEncoding);
    EXPECT_EQ(home.Get("quorix/VORNIX.ini"), "");  // created empty by the read

    // Saving writes the option, main, sta and bar sections but no debug section, and stores the
    // program path under [path] in Common.ini.
    SaveSettings(s, kKey, kCommon, "/opt/vornix/vornix");
    const std::string ini = home.Get("quorix/VORNIX.ini");
    for (const char* section : {"[option]", "[main]", "[sta]", "[bar]"})
        EXPECT_NE(ini.find(section), std::string::npos) << section;
    EXPECT_EQ(ini.find("[debug]"), std::string::npos);
    for (const char* line :
         {"pos=0\n", "flag_use_hint1=1\n", "flag_use_hins1=1\n", "val_usespi=1\n",
          "val_titlewait=1000\n", "val_whraito=0\n", "flag_irfrp=0\n", "val_fldmode=0\n",
          "val_rcolor=clWhite\n", "val_nsizex=640\n", "val_nsizey=480\n", "jpeg_CQuality=100\n",
          "jpeg_Grayscale=0\n", "jpeg_PEncoding=1\n", "top=0\n", "left=0\n", "width=400\n",
          "height=300\n", "val_lastdatadir=\n", "tb1_posx=-1\n", "tb1_posy=-1\n", "tb2_posx=-1\n",
          "tb2_posy=-1\n", "tb3_posx=-1\n", "tb3_posy=-1\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line;
    EXPECT_NE(home.Get("quorix/Common.ini").find("[path]\nVORNIX=/opt/vornix/vornix"),
              std::string::npos);
}

TEST(Settings, StoredTextsAreReadAsTheirValues) {
    TempConfigHome home;
    // Hex text, a boolean stored as 2 and a colour name are all read by value. The unreadable
    // "abc" leaves width at its default of 400, and saving writes the boolean back as 1.
    home.Put("quorix/VORNIX.ini",
             "[option]\nval_nsizex=0x100\njpeg_Grayscale=2\nval_rcolor=clRed\n"
             "[main]\nwidth=abc\n");
    Settings s;
    LoadSettings(s, kKey);
    EXPECT_EQ(s.val_nsizex, 256);
    EXPECT_TRUE(s.jpeg_Grayscale);
    EXPECT_EQ(s.val_rcolor, clRed);
    EXPECT_EQ(s.width, 400);
    SaveOptionSettings(s, kKey);
    EXPECT_NE(home.Get("quorix/VORNIX.ini").find("jpeg_Grayscale=1\n"), std::string::npos);
}

TEST(Settings, UnreadableColourTextsGiveWhite) {
    // An unknown name and empty text both replace the preset clRed with clWhite rather than
    // keeping the old value.
    for (const char* text : {"reddish", ""}) {
        TempConfigHome home;
        home.Put("quorix/VORNIX.ini", std::string("[option]\nval_rcolor=") + text + "\n");
        Settings s;
        s.val_rcolor = clRed;
        LoadSettings(s, kKey);
        EXPECT_EQ(s.val_rcolor, clWhite) << text;
    }
}
