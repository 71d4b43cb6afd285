/*
 * Checks the zoom arithmetic and drawing behind a scaled view of a picture. Step, fit and percent
 * functions are compared with tables. ViewWindow is checked as a display bitmap that wraps at
 * wrapWidth by wrapHeight, so view pixel (x, y) lives at (x % wrapWidth, y % wrapHeight) and a
 * scroll redraws only the strips it exposes. DrawScaled is compared pixel by pixel with a slow
 * reference of its averaging rule, for four source formats, with and without smoothing. The editor
 * tests load pictures through the EditorTest fixture, zoom with ZoomTo, and compare pointer
 * mapping, frames, auto-scroll, edits and repaints with what full size or a full repaint gives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "canvas/scaled_drawing.h"
#include "canvas/view_window.h"
#include "canvas/zoom_steps.h"
#include "editor_fixture.h"

namespace {

// The EXPECT_EQ comparisons below are exact, so a third or a sixteenth must be this long double
// quotient, not a rounded decimal.
constexpr long double k16th = 1.0L / 16, kThird = 1.0L / 3, kTwoThirds = 2.0L / 3;

// A scale between two steps, such as 0.15 between 1/8 and 1/6, goes to the neighbour on each side;
// one below the smallest step zooms in to 1/16 but zooms out to itself.
TEST(ZoomSteps, InAndOutWalkTheListAndStopAtItsEnds) {
    struct Case {
        long double from, in, out;
    };
    const Case cases[] = {
        {k16th, 1.0L / 12, k16th},  // the smallest step stays
        {kThird, 0.5L, 0.25L},
        {kTwoThirds, 1.0L, 0.5L},
        {1.0L, 2.0L, kTwoThirds},
        {3.0L, 4.0L, 2.0L},
        {16.0L, 16.0L, 12.0L},  // the largest step stays
        {0.15L, 1.0L / 6, 0.125L},  // between two steps, as a fitted scale is
        {0.01L, k16th, 0.01L},  // below the smallest: zooming out does nothing
    };
    for (const Case& c : cases) {
        // The long double is printed as a double only for the failure message.
        EXPECT_EQ(ZoomInStep(c.from), c.in) << static_cast<double>(c.from);
        EXPECT_EQ(ZoomOutStep(c.from), c.out) << static_cast<double>(c.from);
    }
}

TEST(ZoomSteps, FitTakesTheLargestScaleUpToOneAtWhichThePictureShowsWhole) {
    struct Case {
        int32_t pw, ph, cw, ch;
        long double expected;
    };
    // The scale is the smaller of client over picture on each axis, capped at 1. First row: 1280 /
    // 8000 = 0.16 and 900 / 6000 = 0.15, so 0.15; second: 0.16 against 900 / 2000 = 0.45, so 0.16;
    // third: 2 and 1.875, capped to 1.
    const Case cases[] = {
        {8000, 6000, 1280, 900, 0.15L},  // the height decides
        {8000, 2000, 1280, 900, 0.16L},  // the width decides
        {640, 480, 1280, 900, 1.0L},     // never enlarged
        {100, 50, 0, 900, 0.5L},         // no client area: the scale stays
    };
    for (const Case& c : cases) {
        // The last argument, 0.5, is what comes back when the client width is zero, as the fourth
        // row shows.
        const long double s = FitScale(c.pw, c.ph, c.cw, c.ch, 0.5L);
        EXPECT_NEAR(static_cast<double>(s), static_cast<double>(c.expected), 1e-12) << c.pw << "x" << c.ph;
        // Skipped for the zero-width client, where 100 * 0.5 = 50 could not fit into 0.
        if (c.cw > 0) {
            EXPECT_LE(static_cast<int32_t>(c.pw * s), c.cw);
            EXPECT_LE(static_cast<int32_t>(c.ph * s), c.ch);
        }
    }
}

// Percentages round to the nearest whole number: 2/3 is 66.67 % and shows as "67%", not "66%".
TEST(ZoomSteps, PercentTexts) {
    EXPECT_EQ(ZoomPercentText(0.25L), "25%");
    EXPECT_EQ(ZoomPercentText(1.0L), "100%");
    EXPECT_EQ(ZoomPercentText(8.0L), "800%");
    EXPECT_EQ(ZoomPercentText(kTwoThirds), "67%");
    EXPECT_EQ(ZoomPercentText(0.15L), "15%");
}

// ---- the display window ----------------------------------------------------------------------

TEST(ViewWindow, PiecesCoverTheRectangleInsideTheAreaOnceEachAtTheWrappedPlace) {
    // The area is exactly one wrap in size, 20 x 16, but starts at (13, 9), so it crosses the wrap
    // at view column 20 and row 16 and each display pixel can be used at most once.
    ViewWindow w;
    w.wrapWidth = 20;
    w.wrapHeight = 16;
    w.area = Rect{13, 9, 33, 25};
    // One rectangle covers the whole area, one crosses both wrap lines (x 15..21, y 10..30, cut to
    // 25 by the area), and one is a single column crossing row 16.
    for (const Rect r : {Rect{0, 0, 100, 100}, Rect{15, 10, 21, 30}, Rect{19, 15, 20, 17}}) {
        std::vector<int> seen(20 * 16, 0);
        int64_t count = 0;
        for (const ViewWindow::Piece& p : w.Pieces(r)) {
            for (int32_t y = p.view.Top; y < p.view.Bottom; ++y)
                for (int32_t x = p.view.Left; x < p.view.Right; ++x) {
                    // A piece maps its view rectangle to a display origin, so a view pixel's
                    // display position is that origin plus its offset inside the piece.
                    const int32_t dx = p.displayX + x - p.view.Left, dy = p.displayY + y - p.view.Top;
                    ASSERT_LT(dx, 20);
                    ASSERT_LT(dy, 16);
                    EXPECT_EQ(dx, x % 20);
                    EXPECT_EQ(dy, y % 16);
                    ++seen[dy * 20 + dx];
                    ++count;
                }
        }
        // The view pixels of r inside the area, e.g. (21 - 15) * (25 - 10) = 90 for the second
        // rectangle; matching this count with no display pixel seen twice means the pieces cover
        // that intersection once and nothing outside it.
        const int64_t inside = int64_t{std::max(0, std::min(r.Right, 33) - std::max(r.Left, 13))} *
                               std::max(0, std::min(r.Bottom, 25) - std::max(r.Top, 9));
        EXPECT_EQ(count, inside);
        for (int s : seen) EXPECT_LE(s, 1);
    }
}

// WindowFor sizes a window around the visible part of a 5000 x 4000 view; FollowVisible moves it
// as the visible part moves and returns the view rectangles that must be drawn anew.
TEST(ViewWindow, FollowingTheScrollPositionExposesOnlyTheNewStrip) {
    const Rect visible{0, 0, 300, 200};
    ViewWindow w = WindowFor(5000, 4000, visible);
    EXPECT_EQ(w.wrapWidth, 300 + 2 * 12);  // a margin of 200 / 16
    EXPECT_EQ(w.area.Left, 0);
    // Inside the margin: nothing to draw.
    EXPECT_TRUE(FollowVisible(w, 5000, 4000, Rect{10, 0, 310, 200}).empty());
    // 64 further: the window moves by what lies beyond it, and only that is new.
    const std::vector<Rect> exposed = FollowVisible(w, 5000, 4000, Rect{74, 0, 374, 200});
    // The visible part now ends at 374 while the window ended at 324, so the window shifts right
    // by 50 to 50..374 and only the 324..374 strip, over the window's full height, is new.
    ASSERT_EQ(exposed.size(), 1u);
    EXPECT_EQ(exposed[0], (Rect{324, 0, 374, w.area.Bottom}));
    // A jump far away draws the window anew.
    const std::vector<Rect> far = FollowVisible(w, 5000, 4000, Rect{3000, 3000, 3300, 3200});
    ASSERT_EQ(far.size(), 1u);
    // After a jump past the window, the one rectangle returned is the whole new area.
    EXPECT_EQ(far[0], w.area);
    // The window never leaves the view.
    FollowVisible(w, 5000, 4000, Rect{4900, 3900, 5000, 4000});
    // The visible part touches the view's lower right corner, and the window is held inside the
    // view, ending exactly at 5000, 4000.
    EXPECT_EQ(w.area.Right, 5000);
    EXPECT_EQ(w.area.Bottom, 4000);
}

// ---- scaled drawing -------------------------------------------------------------------------

Bitmap Gradient(int w, int h, PixelFormat format = pf24bit) {
    Bitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixelRgb(x, y, static_cast<uint32_t>(((x * 37 + y * 11) & 0xFF) << 16 |
                                                      ((x * 5 + y * 29) & 0xFF) << 8 | ((x ^ y) & 0xFF)));
    // The conversion comes after filling, so a 1-bit or 8-bit picture holds whatever the
    // conversion makes of the gradient; expectations read the converted source back through
    // pixelRgb.
    if (format != pf24bit) b.setPixelFormat(format);
    return b;
}

// A window as large as its wrap and placed at the origin, so view pixel (x, y) is display pixel
// (x, y) with no wrapping.
ViewWindow WholeWindow(int w, int h) {
    ViewWindow win;
    win.wrapWidth = w;
    win.wrapHeight = h;
    win.area = Rect{0, 0, w, h};
    return win;
}

TEST(ScaledDrawing, SmallerAveragesTheCoveredPixelsLargerShowsCrispSquares) {
    Bitmap source(4, 2, pf24bit);
    const uint8_t blue[2][4] = {{0, 40, 80, 120}, {20, 60, 100, 141}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) source.setPixelRgb(x, y, blue[y][x]);
    Bitmap small(2, 1, pf24bit);
    // Halving both axes, each target pixel covers a 2 x 2 block; the 141 makes the second block
    // sum to 441, which does not divide by 4.
    DrawScaled(small, WholeWindow(2, 1), source, Rect{0, 0, 2, 1}, Rect{0, 0, 2, 1}, true);
    EXPECT_EQ(small.pixelRgb(0, 0), 30u);   // (0 + 40 + 20 + 60) / 4
    EXPECT_EQ(small.pixelRgb(1, 0), 110u);  // 110.25 rounded
    // Not smoothed it takes the first pixel of each block, as the stretch copy does.
    DrawScaled(small, WholeWindow(2, 1), source, Rect{0, 0, 2, 1}, Rect{0, 0, 2, 1}, false);
    EXPECT_EQ(small.pixelRgb(0, 0), 0u);
    EXPECT_EQ(small.pixelRgb(1, 0), 80u);

    Bitmap large(12, 6, pf24bit);
    // Tripled on both axes, even with smoothing each target pixel takes exactly one source pixel,
    // so every source pixel becomes a 3 x 3 square of its own value.
    DrawScaled(large, WholeWindow(12, 6), source, Rect{0, 0, 12, 6}, Rect{0, 0, 12, 6}, true);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(large.pixelRgb(x, y), source.pixelRgb(x / 3, y / 3));
}

// One pixel by the rule, the slow way: per axis, target pixel k covers the source pixels from
// k * S / T up to (k + 1) * S / T (at least one; only the first when not smoothed), and the sum
// of each channel is divided by a 24-bit fixed-point reciprocal of the count.
uint32_t ExpectedPixel(const Bitmap& source, const Rect& frame, int32_t x, int32_t y, bool smooth) {
    // For 37 source pixels over 24 targets, k = 1 covers 37 / 24 = 1 up to 74 / 24 = 3, two
    // pixels; enlarging 9 over 18, k = 0 gives 0 up to 0, which the at-least-one rule widens to
    // pixel 0.
    auto range = [&](int64_t k, int64_t s, int64_t t) {
        const int64_t a = k * s / t;
        return std::pair<int64_t, int64_t>{a, smooth ? std::max(a + 1, (k + 1) * s / t) : a + 1};
    };
    // The one caller asks only for pixels inside the frame, so the offsets are never negative and
    // the integer divisions floor.
    const auto [x0, x1] = range(x - frame.Left, source.width(), frame.width());
    const auto [y0, y1] = range(y - frame.Top, source.height(), frame.height());
    uint64_t sum[3] = {0, 0, 0};
    for (int64_t sy = y0; sy < y1; ++sy)
        for (int64_t sx = x0; sx < x1; ++sx) {
            const uint32_t rgb = source.pixelRgb(static_cast<int>(sx), static_cast<int>(sy));
            // Channel c = 0 is the low byte, blue, up to c = 2, red.
            for (int c = 0; c < 3; ++c) sum[c] += (rgb >> (8 * c)) & 0xFF;
        }
    const uint64_t count = static_cast<uint64_t>((x1 - x0) * (y1 - y0));
    // The reciprocal of the count in 24-bit fixed point, rounded to nearest: 4 pixels give exactly
    // 2^22, 3 give 5592405.
    const uint64_t inverse = ((uint64_t{1} << 24) + count / 2) / count;
    uint32_t rgb = 0;
    // Adding half of 2^24 before the shift rounds to nearest, reproducing the fixed-point result;
    // for 441 over 4 pixels, 441 * 2^22 + 2^23 is 110.75 * 2^24, which gives 110.
    for (int c = 0; c < 3; ++c) rgb |= static_cast<uint32_t>((sum[c] * inverse + (uint64_t{1} << 23)) >> 24) << (8 * c);
    return rgb;
}

// Each row gives a source size, the frame the whole picture fills in view pixels, the window's
// area and wrap, and a clip; the name is frame over source, e.g. "1/300" squeezes 600 rows into 2.
TEST(ScaledDrawing, EveryPixelFollowsTheRuleAtEveryKindOfScaleAndOnlyInsideTheClip) {
    struct Case {
        const char* name;
        int sw, sh;
        Rect frame, area, clip;
        int wrapW, wrapH;
    };
    const Case cases[] = {
        {"1/2", 40, 30, {0, 0, 20, 15}, {3, 2, 17, 13}, {0, 0, 99, 99}, 14, 11},
        {"1/2 odd picture edges", 41, 31, {0, 0, 20, 15}, {5, 4, 20, 15}, {6, 4, 99, 99}, 15, 11},
        {"1/2 frame off the left", 40, 30, {-5, -3, 15, 12}, {0, 0, 13, 9}, {1, 0, 99, 99}, 13, 9},
        {"1/2 wider than a round of 32", 90, 8, {0, 0, 45, 4}, {0, 0, 45, 4}, {0, 0, 99, 99}, 45, 4},
        {"1/2 wide, from an odd column", 98, 8, {0, 0, 49, 4}, {3, 0, 43, 4}, {0, 0, 99, 99}, 40, 4},
        {"1/2 one pixel wide", 2, 30, {4, 0, 5, 15}, {0, 0, 13, 9}, {0, 0, 99, 99}, 13, 9},
        {"1/4", 48, 36, {0, 0, 12, 9}, {1, 1, 12, 9}, {0, 0, 99, 99}, 11, 8},
        {"1/4 wider than a round of 32", 180, 8, {0, 0, 45, 2}, {2, 0, 42, 2}, {0, 0, 99, 99}, 40, 2},
        {"2/3", 37, 29, {0, 0, 24, 19}, {2, 3, 17, 15}, {0, 0, 99, 99}, 15, 12},
        {"1/300 of a tall picture", 6, 600, {0, 0, 3, 2}, {0, 0, 3, 2}, {0, 0, 99, 99}, 3, 2},
        {"1", 30, 20, {0, 0, 30, 20}, {7, 5, 27, 19}, {8, 5, 99, 99}, 20, 14},
        {"1 frame off the top left", 30, 20, {-3, -2, 27, 18}, {0, 0, 20, 14}, {0, 0, 99, 99}, 20, 14},
        {"2", 9, 7, {0, 0, 18, 14}, {3, 1, 17, 13}, {5, 1, 99, 99}, 14, 12},
        {"2 wide, from the second half of a pixel", 30, 6, {0, 0, 60, 12}, {3, 1, 53, 12}, {0, 0, 99, 99}, 50, 11},
        {"3/2", 40, 10, {0, 0, 60, 15}, {0, 0, 60, 15}, {0, 0, 99, 99}, 60, 15},
        {"3", 7, 5, {0, 0, 21, 15}, {4, 2, 21, 15}, {0, 0, 99, 99}, 17, 13},
        {"3 wide", 20, 5, {0, 0, 60, 15}, {1, 0, 59, 15}, {0, 0, 99, 99}, 58, 15},
        {"8 wide", 12, 4, {0, 0, 96, 32}, {5, 3, 85, 32}, {0, 0, 99, 99}, 80, 29},
        {"16 wide", 9, 3, {0, 0, 144, 48}, {9, 7, 129, 48}, {20, 0, 99, 99}, 120, 41},
        {"8", 5, 4, {0, 0, 40, 32}, {5, 3, 35, 23}, {13, 3, 99, 22}, 30, 20},
        {"16", 4, 3, {0, 0, 64, 48}, {9, 7, 49, 37}, {0, 0, 99, 99}, 40, 30},
        {"16, a strip of a wider picture", 9, 3, {0, 0, 144, 48}, {40, 7, 100, 48}, {0, 0, 99, 99}, 60, 41},
        {"16 one pixel", 1, 1, {0, 0, 16, 16}, {3, 2, 16, 16}, {0, 0, 99, 99}, 13, 14},
    };
    // The display is prefilled with this byte so pixels DrawScaled must leave alone can be told
    // from drawn ones.
    constexpr uint8_t kUntouched = 0x5A;
    for (const Case& c : cases)
        for (PixelFormat format : {pf24bit, pf8bit, pf32bit, pf1bit}) {
            const Bitmap source = Gradient(c.sw, c.sh, format);
            ViewWindow win;
            win.area = c.area;
            win.wrapWidth = c.wrapW;
            win.wrapHeight = c.wrapH;
            for (bool smooth : {false, true}) {
                Bitmap display(c.wrapW, c.wrapH, pf24bit);
                // The whole stride is filled, row padding included.
                for (int y = 0; y < c.wrapH; ++y) std::memset(display.scanLine(y), kUntouched, display.stride());
                DrawScaled(display, win, source, c.frame, c.clip, smooth);
                for (int32_t y = c.area.Top; y < c.area.Bottom; ++y)
                    for (int32_t x = c.area.Left; x < c.area.Right; ++x) {
                        // A pixel is drawn only where frame and clip overlap; the loops already
                        // stay inside the area.
                        const bool inside = x >= std::max(c.frame.Left, c.clip.Left) &&
                                            x < std::min(c.frame.Right, c.clip.Right) &&
                                            y >= std::max(c.frame.Top, c.clip.Top) &&
                                            y < std::min(c.frame.Bottom, c.clip.Bottom);
                        // Three bytes per pixel in blue, green, red order, which is why the
                        // comparison rebuilds px[2] as the high byte.
                        const uint8_t* px = display.scanLine(y % c.wrapH) + 3 * (x % c.wrapW);
                        const uint32_t want = inside ? ExpectedPixel(source, c.frame, x, y, smooth)
                                                     : kUntouched * 0x010101u;
                        ASSERT_EQ(static_cast<uint32_t>(px[2] << 16 | px[1] << 8 | px[0]), want)
                            << c.name << " format " << format << " smooth " << smooth << " at " << x << "," << y;
                    }
            }
        }
}

// One draw clipped to the whole area must give the same bytes as three draws whose clips tile it,
// so a pixel's value cannot depend on where a clipped draw began.
TEST(ScaledDrawing, DrawingInPartsGivesWhatDrawingTheWholeGivesForEveryFormat) {
    ViewWindow win;
    win.wrapWidth = 20;
    win.wrapHeight = 16;
    // 7..27 by 5..21 is one wrap in size, so view columns 20..26 land on display columns 0..6 and
    // rows 16..20 on rows 0..4.
    win.area = Rect{7, 5, 27, 21};  // wraps on both axes
    // Frames inside the area, covering it with the picture enlarged from far off the top left, and
    // running past its lower right.
    const Rect frames[] = {{3, 2, 16, 13}, {-40, -30, 60, 50}, {9, 6, 30, 40}};
    for (PixelFormat format : {pf24bit, pf8bit, pf32bit, pf1bit}) {
        const Bitmap source = Gradient(37, 29, format);
        for (const Rect& frame : frames)
            for (bool smooth : {false, true}) {
                Bitmap whole(20, 16, pf24bit), parts(20, 16, pf24bit);
                DrawScaled(whole, win, source, frame, win.area, smooth);
                // The three clips do not overlap and together cover the area: top left, top right
                // and the bottom band.
                for (const Rect part : {Rect{0, 0, 12, 11}, Rect{12, 0, 40, 11}, Rect{0, 11, 40, 40}})
                    DrawScaled(parts, win, source, frame, part, smooth);
                for (int y = 0; y < 16; ++y)
                    ASSERT_EQ(std::memcmp(whole.scanLine(y), parts.scanLine(y), 60), 0)
                        << format << " " << frame.Left << " " << smooth << " row " << y;
            }
    }
}

// ---- the editor at any scale ----------------------------------------------------------------

class ZoomedEditor : public EditorTest {
protected:
    // Loads a w x h picture in the given move mode through the fixture, then zooms with the anchor
    // at the view origin.
    void LoadAt(int w, int h, long double scale, int moveMode = 0) {
        Load(w, h, moveMode);
        ed().ZoomTo(scale, Point{0, 0});
    }
};

TEST_F(ZoomedEditor, PointerPositionsAreTruncatedAndLimitsFollowTheScrollRange) {
    struct Case {
        long double scale;
        int32_t event, image;   // a pointer position and the image coordinate it names
        int32_t limitX, limitY;  // of a 100 x 50 picture
    };
    // Image coordinates are view coordinates divided by the scale and truncated: 31 / 16 = 1.94
    // gives 1. Limits are the truncated view size divided back: at 1/16, 100 x 50 becomes 6 x 3,
    // so 96 x 48; at 1/3, 33 x 16 gives 99 x 48.
    const Case cases[] = {
        {k16th, 2, 32, 96, 48},   // a 6 x 3 view
        {kThird, 5, 15, 99, 48},  // 33 x 16
        {kTwoThirds, 5, 7, 99, 49},  // 7.5, never rounded up; a 66 x 33 view
        {1.0L, 5, 5, 100, 50},
        {3.0L, 5, 1, 100, 50},   // 1.67
        {16.0L, 31, 1, 100, 50},  // 1.94
    };
    for (const Case& c : cases) {
        LoadAt(100, 50, c.scale);
        ed().ViewMouseMove(c.event, c.event);
        EXPECT_EQ(host.status, "  (" + std::to_string(c.image) + "," + std::to_string(c.image) + ")")
            << static_cast<double>(c.scale);
        EXPECT_EQ(ed().limitX, c.limitX) << static_cast<double>(c.scale);
        EXPECT_EQ(ed().limitY, c.limitY) << static_cast<double>(c.scale);
        // Dragged far beyond the view, the corner is clamped to the limits.
        ed().ViewMouseDown(MouseButton::Left, 0, 0);
        ed().ViewMouseMove(100000, 100000);
        EXPECT_EQ(host.status, "  (0,0)-(" + std::to_string(c.limitX) + "," + std::to_string(c.limitY) + ")");
        ed().ViewMouseUp(MouseButton::Left, 100000, 100000);
        EXPECT_EQ(ed().sel.rect, (Rect{0, 0, c.limitX, c.limitY}));
    }
}

TEST_F(ZoomedEditor, TheFrameLiesAtTheTruncatedScaledRectangle) {
    struct Case {
        long double scale;
        Rect frame;  // of the selection (10, 5, 40, 20)
    };
    const Case cases[] = {
        {k16th, {0, 0, 2, 1}},       {kThird, {3, 1, 13, 6}},      {kTwoThirds, {6, 3, 26, 13}},
        {1.0L, {10, 5, 40, 20}},     {3.0L, {30, 15, 120, 60}},    {16.0L, {160, 80, 640, 320}},
    };
    for (const Case& c : cases) {
        LoadAt(100, 50, c.scale);
        host.changedAreas.clear();
        ed().SetSelectionRect(Rect{10, 5, 40, 20});
        // SetSelectionRect reports four changed areas; the first two must be the frame's
        // one-pixel-high top and bottom edges.
        ASSERT_EQ(host.changedAreas.size(), 4u);
        EXPECT_EQ(host.changedAreas[0], (Rect{c.frame.Left, c.frame.Top, c.frame.Right, c.frame.Top + 1}))
            << static_cast<double>(c.scale);
        EXPECT_EQ(host.changedAreas[1], (Rect{c.frame.Left, c.frame.Bottom - 1, c.frame.Right, c.frame.Bottom}))
            << static_cast<double>(c.scale);
        // The status speaks of image pixels.
        EXPECT_EQ(host.status, "  (10,5)-(40,20)");
        // Drawn on the display and taken off again by inversion.
        EXPECT_FALSE(SamePixels(ed().display, [&] {
            // The lambda copies the display with the frame hidden, then shows the frame again, so
            // the comparison sees the frame on.
            ed().HideSelectionFrame();
            Bitmap plain = ed().display;
            ed().ShowSelectionFrame();
            return plain;
        }()));
        ed().HideSelectionFrame();
        // Hidden again, the display must equal a full repaint, so showing and hiding leave no
        // trace.
        EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
    }
}

TEST_F(ZoomedEditor, AutoScrollWorksInImagePixels) {
    struct Case {
        long double scale;
        Point client, scroll;  // in view pixels
        Rect sel;
        Point ref, pointer;
        Rect selAfter;
        Point scrollAfter, pointerAfter;
    };
    // Client and scroll are view pixels; selection, reference and pointer are image pixels. At
    // scale 3, a 300-pixel client scrolled to 30 shows image 10..110, so the right edge at 115 is
    // 5 beyond; the scroll grows by 5 * 3 = 15 to 45, and selection and pointer move back by 5.
    const Case cases[] = {
        // Right edge 5 beyond the visible part: scroll right by 5, pull everything back by 5.
        {1.0L, {100, 100}, {0, 0}, {50, 10, 105, 30}, {60, 20}, {61, 20}, {45, 10, 100, 30}, {5, 0}, {56, 20}},
        {3.0L, {300, 300}, {30, 0}, {60, 10, 115, 30}, {60, 20}, {61, 20}, {55, 10, 110, 30}, {45, 0}, {56, 20}},
        {kThird, {100, 100}, {10, 0}, {250, 10, 340, 30}, {260, 20}, {261, 20}, {240, 10, 330, 30}, {13, 0}, {251, 20}},
        // Left, at 2/3: the visible part starts at image 30.
        {kTwoThirds, {150, 150}, {20, 0}, {20, 10, 60, 30}, {26, 20}, {25, 20}, {30, 10, 70, 30}, {13, 0}, {35, 20}},
        // Down, with no vertical movement at all.
        {16.0L, {160, 160}, {0, 32}, {1, 3, 4, 13}, {2, 5}, {3, 5}, {1, 2, 4, 12}, {0, 48}, {3, 4}},
        // Up at 1/16: the visible part starts at image 80.
        {k16th, {10, 10}, {0, 5}, {10, 70, 20, 90}, {15, 80}, {15, 79}, {10, 80, 20, 100}, {0, 4}, {15, 89}},
    };
    for (const Case& c : cases) {
        LoadAt(2000, 2000, c.scale);
        host.client = c.client;
        host.scroll = c.scroll;
        ed().sel.rect = c.sel;
        int32_t x = c.pointer.X, y = c.pointer.Y;
        // x and y are changed in place by the same image distance as the selection; at 1/16 a
        // 10-pixel shift moves the scroll by one view pixel, 5 to 4.
        ed().AutoScrollForDrag(c.ref, x, y);
        const double s = static_cast<double>(c.scale);
        EXPECT_EQ(ed().sel.rect, c.selAfter) << s;
        EXPECT_EQ(host.scroll, c.scrollAfter) << s;
        EXPECT_EQ((Point{x, y}), c.pointerAfter) << s;
    }
}

TEST_F(ZoomedEditor, ZoomKeepsTheImagePointUnderThePointerAndEveryLoadStartsAtFullSize) {
    // A 400 x 300 picture in a 200 x 150 client can scroll at 100 % and above.
    Load(400, 300);
    host.client = Point{200, 150};
    EXPECT_EQ(host.scaleText, "100%");
    ed().ViewMouseMove(50, 40);
    EXPECT_EQ(host.status, "  (50,40)");
    // Zooming in at view point (50, 40) scrolls so the image point there stays under it: view
    // position scroll + (50, 40) still names image (50, 40).
    ed().ZoomIn(Point{50, 40});
    EXPECT_EQ(host.scaleText, "200%");
    EXPECT_EQ(ed().viewWidth, 800);
    ed().ViewMouseMove(host.scroll.X + 50, host.scroll.Y + 40);
    EXPECT_EQ(host.status, "  (50,40)");
    ed().ZoomIn(Point{50, 40});  // 300 %
    ed().ViewMouseMove(host.scroll.X + 50, host.scroll.Y + 40);
    EXPECT_EQ(host.status, "  (50,40)");
    // Three steps out from 300 % pass 200 % and 100 % to 2/3.
    for (int i = 0; i < 3; ++i) ed().ZoomOut(Point{50, 40});  // 2/3
    EXPECT_EQ(host.scaleText, "67%");
    ed().ViewMouseMove(host.scroll.X + 50, host.scroll.Y + 40);
    EXPECT_EQ(host.status, "  (75,60)");  // the picture fits: no scrolling, 50 / (2/3) = 75
    // 200 / 400 and 150 / 300 are both 0.5, hence a 200-pixel view.
    ed().ZoomFit();
    EXPECT_EQ(host.scaleText, "50%");
    EXPECT_EQ(ed().viewWidth, 200);
    // Loading a picture resets the scale to 1, whatever scale was in force.
    ed().LoadPicture(Pattern(30, 20));
    EXPECT_EQ(host.scaleText, "100%");
    EXPECT_EQ(ed().viewWidth, 30);
    EXPECT_EQ(ed().scaleX, 1.0L);
}

// Runs the same edit at a scale, with pointer positions given in image pixels (multiples of 4,
// so that every scale of the test reaches them exactly).
Bitmap EditAt(Editor& e, long double scale) {
    e.ZoomTo(scale, Point{0, 0});
    // At 0.25, image 12 becomes view 3 and maps back to image 12, so both runs reach identical
    // image pixels.
    auto at = [&](int32_t v) { return static_cast<int32_t>(v * scale); };
    auto drag = [&](Point from, Point to) {
        e.ViewMouseMove(at(from.X), at(from.Y));
        e.ViewMouseDown(MouseButton::Left, at(from.X), at(from.Y));
        e.ViewMouseMove(at(to.X), at(to.Y));
        e.ViewMouseUp(MouseButton::Left, at(to.X), at(to.Y));
    };
    drag({8, 8}, {24, 20});    // draw
    drag({12, 12}, {28, 28});  // move the contents by 16, 16
    drag({60, 44}, {60, 44});  // press outside: drop
    drag({32, 4}, {48, 16});   // draw, cut, paste at the origin, move the pasted pixels, drop
    e.Cut();
    e.Paste();
    drag({4, 4}, {44, 32});
    drag({60, 4}, {60, 4});
    // Returned as a Bitmap copy for comparison between runs.
    return e.document;
}

TEST_F(ZoomedEditor, MovesCutAndPasteAtAQuarterGiveTheDocumentTheyGiveAtFullSize) {
    // Each move mode runs the same edit twice on a fresh fixture, once at full size and once at a
    // quarter.
    for (int mode : {1, 2, 3}) {
        Fresh();
        Load(64, 48, mode);
        const Bitmap full = EditAt(ed(), 1.0L);
        Fresh();
        Load(64, 48, mode);
        const Bitmap quarter = EditAt(ed(), 0.25L);
        EXPECT_TRUE(SamePixels(full, quarter)) << mode;
        // The edit must change the picture, so equal results cannot come from both runs doing
        // nothing.
        EXPECT_FALSE(SamePixels(full, Pattern(64, 48))) << mode;
    }
}

TEST_F(ZoomedEditor, TheDisplayAfterEveryDragStepAndScrollIsAFullRepaint) {
    for (long double scale : {0.25L, kTwoThirds, 1.0L, 3.0L}) {
        for (int mode : {0, 2}) {
            Fresh();
            Load(240, 180, mode);
            host.client = Point{70, 50};  // the display holds a small, wrapped part of the view
            host.scroll = Point{0, 0};
            ed().ZoomTo(scale, Point{0, 0});
            const double s = static_cast<double>(scale);
            auto at = [&](int32_t v) { return static_cast<int32_t>(v * scale); };
            // A drawn selection, then a press inside it and twelve moves of (9, 7) image pixels,
            // after each of which the display must be exactly a full repaint.
            Drag({at(10), at(10)}, {at(40), at(30)});
            ed().ViewMouseMove(at(20), at(20));
            ed().ViewMouseDown(MouseButton::Left, at(20), at(20));
            // Towards the lower right and beyond the visible part: the view scrolls along.
            for (int step = 1; step <= 12; ++step) {
                ed().ViewMouseMove(at(20 + 9 * step), at(20 + 7 * step));
                ASSERT_TRUE(SamePixels(ed().display, FullRepaint())) << s << " mode " << mode << " step " << step;
            }
            ed().ViewMouseUp(MouseButton::Left, at(128), at(104));
            // At 0.25 the 240 x 180 picture is 60 x 45, smaller than the 70 x 50 client, so no
            // scrolling is expected there.
            if (ed().viewWidth > host.client.X) {
                EXPECT_NE(host.scroll, (Point{0, 0})) << s;
            }
            // The user scrolls back by steps.
            while (host.scroll.X > 0 || host.scroll.Y > 0) {
                // Back towards the origin by (23, 17) view pixels per step, clamped at 0, with
                // ViewScrolled called after each change.
                host.scroll = Point{std::max(0, host.scroll.X - 23), std::max(0, host.scroll.Y - 17)};
                ed().ViewScrolled();
                ASSERT_TRUE(SamePixels(ed().display, FullRepaint())) << s << " scrolled back to " << host.scroll.X;
            }
            // Dropped, then scrolled with nothing lifted: a new selection's drag steps still
            // restore what the document shows there.
            Click({0, 0});
            // At most (40, 30), limited by the scroll range; at 0.25 that is (0, 0).
            host.scroll = Point{std::min(40, std::max(0, ed().viewWidth - host.client.X)),
                                std::min(30, std::max(0, ed().viewHeight - host.client.Y))};
            ed().ViewScrolled();
            const int32_t ox = host.scroll.X, oy = host.scroll.Y;
            // These positions are view pixels offset by the scroll, not passed through at().
            Drag({ox + 5, oy + 5}, {ox + 30, oy + 25});
            ed().ViewMouseMove(ox + 15, oy + 15);
            ed().ViewMouseDown(MouseButton::Left, ox + 15, oy + 15);
            for (int step = 1; step <= 4; ++step) {
                ed().ViewMouseMove(ox + 15 + 3 * step, oy + 15 + 2 * step);
                ASSERT_TRUE(SamePixels(ed().display, FullRepaint())) << s << " mode " << mode << " after scrolling, step " << step;
            }
            ed().ViewMouseUp(MouseButton::Left, ox + 27, oy + 23);
        }
    }
}

// At 3x the 2000 x 1500 picture is 6000 x 4500 in a 300 x 200 client; moving the scroll from 200
// to 264 must report one changed area, 64 columns wide, and keep the display equal to a full
// repaint.
TEST_F(ZoomedEditor, ScrollingDrawsOnlyWhatBecomesVisible) {
    Load(2000, 1500);
    host.client = Point{300, 200};
    ed().ZoomTo(3.0L, Point{0, 0});
    host.scroll = Point{200, 0};
    ed().ViewScrolled();
    host.changedAreas.clear();
    host.scroll = Point{264, 0};
    ed().ViewScrolled();
    ASSERT_EQ(host.changedAreas.size(), 1u);
    EXPECT_EQ(host.changedAreas[0].width(), 64);
    EXPECT_TRUE(SamePixels(ed().display, FullRepaint()));
}

TEST_F(ZoomedEditor, AHugePictureWorksAtSixteenTimesAndASixteenthWithASmallDisplay) {
    // 16384 x 16384 one-bit pixels; the palette makes index 0 black and 1 white.
    Bitmap huge(16384, 16384, pf1bit);
    huge.setPalette({RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}});
    // The last pixel white, everything else black.
    huge.scanLine(16383)[16383 / 8] = 1;
    host.client = Point{200, 150};
    ed().LoadPicture(std::move(huge));
    // Four bytes per visible pixel; the display may hold at most twice that, 240000 bytes, at
    // either scale.
    const int64_t visibleBytes = int64_t{200} * 150 * 4;
    for (long double scale : {16.0L, k16th}) {
        ed().ZoomTo(scale, Point{0, 0});
        EXPECT_LE(static_cast<int64_t>(ed().DisplayBytes()), 2 * visibleBytes);
        // Scrolled to the lower right corner, the last pixel is there in white.
        host.scroll = Point{ed().viewWidth - 200, ed().viewHeight - 150};
        ed().ViewScrolled();
        ed().ViewMouseMove(ed().viewWidth - 1, ed().viewHeight - 1);
        // At 16x the last view pixel names image 16383; at 1/16 the view is 1024 wide and 1023 *
        // 16 = 16368.
        EXPECT_EQ(host.status, scale > 1 ? "  (16383,16383)" : "  (16368,16368)");
        const int32_t x = ed().viewWidth - 1, y = ed().viewHeight - 1;
        // Blue is px[0]. At 1/16, one white among 256: the reciprocal is 65536 and (255 * 65536 +
        // 2^23) >> 24 = 1.
        const uint8_t* px = ed().display.scanLine(y % ed().window.wrapHeight) + 3 * (x % ed().window.wrapWidth);
        // At a sixteenth the pixel is one of 256 averaged.
        EXPECT_EQ(px[0], scale > 1 ? 255 : 1) << static_cast<double>(scale);
    }
}

// Every step of kZoomSteps is tried in list order; a step whose truncated view fits kMaxViewSide
// on both sides takes effect, any other leaves the last accepted scale, 1 after loading.
TEST_F(ZoomedEditor, LongThinPicturesTakeTheStepsTheirViewFitsAndRefuseTheRest) {
    host.client = Point{300, 200};
    const std::pair<int32_t, int32_t> shapes[] = {
        {kMaxBitmapSide, 1}, {1, kMaxBitmapSide}, {1100000, 3}, {5, 4000000}};
    for (const auto& [w, h] : shapes) {
        Fresh();
        ed().LoadPicture(Bitmap(w, h, pf1bit));
        long double inForce = 1.0L;
        for (const auto& step : kZoomSteps) {
            const long double scale = static_cast<long double>(step.num) / step.den;
            ed().ZoomTo(scale, Point{0, 0});
            // Truncated like the view size but never below 1: a side of 1 at 1/16 still gives a
            // 1-pixel view.
            const int64_t wide = std::max<int64_t>(1, int64_t{w} * step.num / step.den);
            const int64_t tall = std::max<int64_t>(1, int64_t{h} * step.num / step.den);
            const std::string what = std::to_string(w) + " x " + std::to_string(h) + " at " +
                                     std::to_string(step.num) + "/" + std::to_string(step.den);
            if (wide <= kMaxViewSide && tall <= kMaxViewSide) inForce = scale;
            EXPECT_EQ(ed().scaleX, inForce) << what;
            EXPECT_EQ(host.scaleText, ZoomPercentText(inForce)) << what;
            EXPECT_LE(ed().viewWidth, kMaxViewSide) << what;
            EXPECT_LE(ed().viewHeight, kMaxViewSide) << what;
            // The host must be told the same view size the editor holds.
            EXPECT_EQ(host.viewSize, (Point{ed().viewWidth, ed().viewHeight})) << what;
            if (inForce == scale) {
                EXPECT_EQ(ed().viewWidth, wide) << what;
                EXPECT_EQ(ed().viewHeight, tall) << what;
            }
        }
        // The widest steps of the longest sides are the ones refused.
        EXPECT_EQ(inForce < 16.0L, std::max(w, h) * 16LL > kMaxViewSide) << w << " x " << h;
    }
}

}  // namespace
