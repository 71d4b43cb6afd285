/*
 * Tests small helpers: rectangle building and point tests, SignOf, the reversible byte scrambling,
 * trailing separator handling, zero-terminated text and the error box period rule.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/errors.h"
#include "support/paths.h"
#include "support/rects.h"
#include "support/scramble.h"

TEST(Rectangles, CornersNormaliseAndPointTestIncludesAllEdges) {
    // Corners given as (10,20) and (5,7) are stored as left 5, top 7, right 10, bottom 20.
    const Rect r = RectFromCorners(10, 20, 5, 7);
    EXPECT_EQ(r, (Rect{5, 7, 10, 20}));
    // Every edge counts as inside: (10,7) on the right edge is in, while (11,20), one past it, is
    // out.
    struct Case {
        Point p;
        bool inside;
    } cases[] = {{{5, 7}, true}, {{10, 20}, true}, {{10, 7}, true}, {{11, 20}, false},
                 {{4, 7}, false}, {{5, 21}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(PointInRect(r, c.p), c.inside) << c.p.X << "," << c.p.Y;
        // Corners given in any order mean the same rectangle.
        EXPECT_EQ(PointInRect(Rect{10, 20, 5, 7}, c.p), c.inside) << c.p.X << "," << c.p.Y;
    }
    EXPECT_TRUE(SameRect(r, Rect{5, 7, 10, 20}));
    // SameRect compares the stored fields, so swapped corners of the same area are not equal.
    EXPECT_FALSE(SameRect(r, Rect{10, 7, 5, 20}));
}

TEST(Rectangles, SignOf) {
    EXPECT_EQ(SignOf(0), 0);
    EXPECT_EQ(SignOf(42), 1);
    EXPECT_EQ(SignOf(-1), -1);
    // The extremes must give their sign without overflow.
    EXPECT_EQ(SignOf(INT32_MIN), -1);
    EXPECT_EQ(SignOf(INT32_MAX), 1);
}

TEST(Scramble, WorkedExampleBothWays) {
    uint8_t b[] = {0x61, 0x62, 0x63};
    ScrambleText(b, 3, 1);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0x92, 0x0C, 0xC6}));
    ScrambleText(b, 3, 0);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0x61, 0x62, 0x63}));
}

TEST(Scramble, OneByteIsOnlyBitReversedAndOtherModesDoNothing) {
    uint8_t one[] = {0x12};
    ScrambleText(one, 1, 1);
    // 0x12 is 00010010, reversed 01001000, which is 0x48.
    EXPECT_EQ(one[0], 0x48);
    uint8_t b[] = {0x01, 0x0F};
    // Mode 2 and, below, length 0 leave the bytes unchanged.
    ScrambleText(b, 2, 2);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[1], 0x0F);
    ScrambleText(b, 0, 1);
    EXPECT_EQ(b[0], 0x01);
}

// A fixed-seed generator fills the data, and every length from 1 to 60000 is round-tripped, about
// 1.8 billion byte steps each way.
TEST(Scramble, UnscrambleUndoesScrambleForEveryLength) {
    std::vector<uint8_t> original(60000);
    uint32_t seed = 12345;
    for (auto& byte : original) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    std::vector<uint8_t> work(original.size());
    for (size_t n = 1; n <= original.size(); ++n) {
        std::copy(original.begin(), original.begin() + n, work.begin());
        ScrambleText(work.data(), n, 1);
        ScrambleText(work.data(), n, 0);
        if (!std::equal(work.begin(), work.begin() + n, original.begin()))
            FAIL() << "round trip differs at length " << n;
    }
}

// Mode 2 adds a slash and mode 1 removes one; an empty path gains one, a bare drive is left alone
// either way and a lone slash becomes empty.
TEST(TrailingSeparator, AddAndRemove) {
    struct Case {
        std::string in;
        int mode;
        std::string out;
    } cases[] = {
        {"", 2, "/"},
        {"/data", 2, "/data/"},
        {"/data/", 2, "/data/"},
        {"C:", 2, "C:"},
        {"/写真/ソ", 2, "/写真/ソ/"},  // no byte of a multi-byte character counts
        {"/data/", 1, "/data"},
        {"/data", 1, "/data"},
        {"/", 1, ""},
        {"C:/", 1, "C:/"},
    };
    for (const auto& c : cases) {
        std::string path = c.in;
        AddOrRemoveTrailingBackslash(path, c.mode);
        EXPECT_EQ(path, c.out) << "'" << c.in << "' mode " << c.mode;
    }
}

TEST(Texts, ZeroTerminatedStopsAtFirstZero) {
    const char bytes[] = {'a', 'b', 0, 'c', 0};
    EXPECT_EQ(TextFromZeroTerminated(bytes), "ab");
    EXPECT_EQ(TextFromZeroTerminated(""), "");
}

// The period is added only when the last character sorts after it: 'c' and the Japanese text do,
// '!' does not, an existing period is kept and empty text stays empty.
TEST(ErrorBox, PeriodAppendedOnlyAfterCharactersSortingAfterIt) {
    EXPECT_EQ(ErrorBoxText("abc"), "abc.");
    EXPECT_EQ(ErrorBoxText("abc."), "abc.");
    EXPECT_EQ(ErrorBoxText("abc!"), "abc!");
    EXPECT_EQ(ErrorBoxText("ﾌｧｲﾙが見つかりません"), "ﾌｧｲﾙが見つかりません.");
    EXPECT_EQ(ErrorBoxText(""), "");
    // RaiseMessageError throws EGeneral.
    EXPECT_THROW(RaiseMessageError("x"), EGeneral);
}

