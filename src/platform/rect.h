/*
 * Plain integer pixel rectangle and point values, compared member by member.
 */
#pragma once

#include <cstdint>

// Pixel-edge rectangle: columns Left..Right-1, rows Top..Bottom-1.
struct Rect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    // Negative when Right < Left; nothing normalises the edges.
    int32_t width() const { return Right - Left; }
    int32_t height() const { return Bottom - Top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
