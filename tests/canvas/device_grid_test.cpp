#include <gtest/gtest.h>

#include <cmath>

#include "canvas/device_grid.h"

namespace {

constexpr double kRatios[] = {1.0, 1.25, 1.5, 2.0, 3.0};
constexpr int32_t kPlaces[] = {0, 1, 3, 7};  // odd places put the client area between device pixels

TEST(DeviceGrid, PointerPicksTheDevicePixelItIsInAndNeverTheNext) {
    for (const double r : kRatios)
        for (const int32_t place : kPlaces) {
            const DeviceGrid g{r, Point{place, place}};
            const Point o = g.Origin();
            for (const Point scroll : {Point{0, 0}, Point{40, 7}})
            for (int32_t d = -3; d < 24; ++d)
                // The pointer at the device pixel's edge, inside it and just before the next, as
                // the window system reports it: a device position divided by the ratio.
                for (const double within : {0.0, 0.5, 0.97}) {
                    const double logical = (o.X + d + within) / r - place;
                    // Left of the view the fraction is dropped towards zero, as always.
                    auto expected = [&](int32_t v) { return v < 0 && within > 0 ? v + 1 : v; };
                    const Point p = g.PointerPixel(logical, logical, scroll);
                    EXPECT_EQ(p.X, expected(d + scroll.X)) << "ratio " << r << " place " << place << " at " << d + within;
                    EXPECT_EQ(p.Y, expected(d + scroll.Y)) << "ratio " << r << " place " << place << " at " << d + within;
                }
        }
}

TEST(DeviceGrid, HalfPixelLogicalPositionsAtRatioTwoAreTruncatedNotRounded) {
    const DeviceGrid g{2.0, Point{3, 5}};
    EXPECT_EQ(g.PointerPixel(10.5, 20.5, Point{}), (Point{21, 41}));
    EXPECT_EQ(g.PointerPixel(10.75, 0.25, Point{}), (Point{21, 0}));
    const DeviceGrid fractional{1.5, Point{1, 1}};  // origin at device 2 (1.5 rounded up)
    EXPECT_EQ(fractional.Origin(), (Point{2, 2}));
    EXPECT_EQ(fractional.PointerPixel(2.0 / 3.0, 4.0 / 3.0, Point{}), (Point{0, 1}));
}

TEST(DeviceGrid, PointerKeepsTheFractionThatQtDropsFromAWidgetsPosition) {
    struct Case {
        double inClient, fromWindow, fromScreen, expected;
    };
    const Case cases[] = {
        {11, 10.5, 10.5, 10.5},      // a mouse event rounded up by Qt: the window's position is true
        {10, 10.25, 10.25, 10.25},   // rounded down
        {-1, -1.5, -1.5, -1.5},      // left of the client area
        {82, 42, 81.5, 81.5},        // a wheel event: its window position is the rounded one moved
        {31, 31.25, 31, 31.25},      // a press: the screen position is rounded, the window's is not
        {10.7, -30.3, 11, 10.7},     // made by hand, its screen position rounded on the way
        {10, -30, 500, 10},          // made by hand without either: taken as it is
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(DeviceGrid::PointerCoordinate(c.inClient, c.fromWindow, c.fromScreen), c.expected)
            << c.inClient << " " << c.fromWindow << " " << c.fromScreen;
}

TEST(DeviceGrid, LogicalPixelsTileTheDevicePixelsWithoutGapOrOverlap) {
    for (const double r : kRatios)
        for (const int32_t place : kPlaces) {
            const DeviceGrid g{r, Point{place, place}};
            int32_t edge = 0;
            for (int32_t k = 0; k < 40; ++k) {
                const Rect a = g.DeviceArea(Rect{k, k, k + 1, k + 1});
                EXPECT_EQ(a.Left, edge) << "ratio " << r << " place " << place << " column " << k;
                EXPECT_GE(a.width(), static_cast<int32_t>(std::floor(r)));
                EXPECT_LE(a.width(), static_cast<int32_t>(std::ceil(r)));
                EXPECT_EQ(a.height(), a.width());
                edge = a.Right;
            }
            EXPECT_EQ(g.DeviceSize(40, 40), (Point{edge, edge}));
            // The client area's size follows from where its edges fall, not from its size alone.
            EXPECT_EQ(g.DeviceSize(40, 40).X, static_cast<int32_t>(std::floor((place + 40) * r + 0.5)) -
                                                  static_cast<int32_t>(std::floor(place * r + 0.5)));
        }
}

TEST(DeviceGrid, LogicalCoverHoldsTheViewAreaAndLittleMore) {
    for (const double r : kRatios)
        for (const int32_t place : kPlaces) {
            const DeviceGrid g{r, Point{place, place + 1}};
            for (const Point scroll : {Point{0, 0}, Point{1, 2}, Point{333, 77}})
                for (const Rect area : {Rect{0, 0, 1, 1}, Rect{5, 9, 6, 31}, Rect{340, 80, 401, 83}}) {
                    const Rect cover = g.LogicalCover(area, scroll);
                    const Rect device = g.DeviceArea(cover);
                    EXPECT_LE(device.Left, area.Left - scroll.X) << r;
                    EXPECT_LE(device.Top, area.Top - scroll.Y) << r;
                    EXPECT_GE(device.Right, area.Right - scroll.X) << r;
                    EXPECT_GE(device.Bottom, area.Bottom - scroll.Y) << r;
                    // Two logical pixels less on a side would leave part of the area out.
                    EXPECT_GT(g.DeviceArea(Rect{cover.Left + 2, cover.Top, cover.Right, cover.Bottom}).Left,
                              area.Left - scroll.X);
                    EXPECT_LT(g.DeviceArea(Rect{cover.Left, cover.Top, cover.Right - 2, cover.Bottom}).Right,
                              area.Right - scroll.X);
                }
        }
}

}  // namespace
