/*
 * Checks DropBand, which takes band rectangles (left, top, right, bottom), a band index and a drop
 * point, and returns the new layout. The cases cover moves along a row, a drop onto another band
 * (placed after it), a new row below, a left edge held at 0, closing an emptied row, and an index
 * that is not a band.
 */
#include "mainwindow/band_rows.h"

#include <gtest/gtest.h>

namespace {

// tb1 alone on the first row; tb2 and tb3 side by side on the second.
const std::vector<Rect> kStart = {{0, 0, 300, 26}, {0, 26, 90, 52}, {90, 26, 200, 52}};

}  // namespace

TEST(CoolBarBands, DropsLandOnTheNearestRowPastOtherBandsAndEmptyRowsClose) {
    struct Case {
        const char* what;
        size_t moved;
        Point at;
        std::vector<Rect> expected;
    } cases[] = {
        {"along its own row", 2, {150, 29}, {{0, 0, 300, 26}, {0, 26, 90, 52}, {150, 26, 260, 52}}},
        {"onto another band: placed after it",
         2,
         {10, 3},
         {{0, 0, 300, 26}, {0, 26, 90, 52}, {300, 0, 410, 26}}},
        {"to a new row below", 2, {20, 60}, {{0, 0, 300, 26}, {0, 26, 90, 52}, {20, 52, 130, 78}}},
        {"left of the bar's edge",
         1,
         {-40, 27},
         {{0, 0, 300, 26}, {0, 26, 90, 52}, {90, 26, 200, 52}}},
        {"its row emptied closes up",
         0,
         {150, 30},
         {{200, 0, 500, 26}, {0, 0, 90, 26}, {90, 0, 200, 26}}},
        {"not a band", 7, {0, 0}, kStart},
    };
    // Moving band 0 empties the top row, so the second row moves up to y 0. The drop at x 150
    // lands inside tb3, which ends at 200, so band 0 goes after it at 200.
    for (const auto& c : cases) EXPECT_EQ(DropBand(kStart, c.moved, c.at), c.expected) << c.what;
}
