/*
 * Converts between logical positions in the view's client area and the device pixels the view is
 * drawn, scrolled and clicked in. Every edge is rounded from its absolute place counted from the
 * window's edge, and Origin is then subtracted. This lets neighbouring rectangles share edges, so
 * the pixels drawn match the pixels picked. LogicalCover undoes the mapping with floor and ceiling
 * division, and kEdgeSlack absorbs float error both ways.
 */
#include "canvas/device_grid.h"

#include <cmath>

#include "canvas/editor_geometry.h"

namespace {

// A pointer position divided by the ratio and multiplied back may come out a hair below the
// device pixel edge it was; a real position between pixels is never that close to an edge.
constexpr double kEdgeSlack = 1e-6;

// For example, 2.9999999 counts as edge 3, where truncation would give 2; 2.5 still truncates to
// 2.
int32_t TruncNearEdge(double v) {
    const double edge = std::round(v);
    return std::abs(v - edge) <= kEdgeSlack ? static_cast<int32_t>(edge) : editing::Trunc(v);
}

// Left and top edges floor and right and bottom edges ceil, so the cover grows outward. The slack
// keeps an exact multiple such as 3 / 1.5 = 2 from growing by one.
int32_t FloorDiv(int32_t device, double ratio) { return static_cast<int32_t>(std::floor(device / ratio + kEdgeSlack)); }
int32_t CeilDiv(int32_t device, double ratio) { return static_cast<int32_t>(std::ceil(device / ratio - kEdgeSlack)); }

}  // namespace

int32_t DeviceEdge(double device) { return static_cast<int32_t>(std::floor(device + 0.5)); }

Point DeviceGrid::Origin() const { return Point{DeviceEdge(place.X * ratio), DeviceEdge(place.Y * ratio)}; }

// Example with ratio 1.25, place.X 1 and logical 0..3: Origin is DeviceEdge(1.25) = 1, so the area
// runs 0..DeviceEdge(5) - 1 = 4.
Rect DeviceGrid::DeviceArea(const Rect& logical) const {
    const Point o = Origin();
    return Rect{DeviceEdge((place.X + logical.Left) * ratio) - o.X, DeviceEdge((place.Y + logical.Top) * ratio) - o.Y,
                DeviceEdge((place.X + logical.Right) * ratio) - o.X,
                DeviceEdge((place.Y + logical.Bottom) * ratio) - o.Y};
}

Point DeviceGrid::DeviceSize(int32_t logicalWidth, int32_t logicalHeight) const {
    const Rect r = DeviceArea(Rect{0, 0, logicalWidth, logicalHeight});
    return Point{r.width(), r.height()};
}

Point DeviceGrid::PointerPixel(double x, double y, Point scroll) const {
    const Point o = Origin();
    return Point{TruncNearEdge((place.X + x) * ratio - o.X + scroll.X),
                 TruncNearEdge((place.Y + y) * ratio - o.Y + scroll.Y)};
}

// A finer value within half a logical pixel (plus slack) is the same position unrounded. Otherwise
// the whole value stands.
double DeviceGrid::PointerCoordinate(double inClient, double fromWindow, double fromScreen) {
    if (inClient != std::floor(inClient)) return inClient;  // not rounded
    for (const double finer : {fromWindow, fromScreen})
        if (std::abs(finer - inClient) <= 0.5 + kEdgeSlack) return finer;
    return inClient;
}

Rect DeviceGrid::LogicalCover(const Rect& area, Point scroll) const {
    const Point o = Origin();
    // Adds back the origin and removes the scroll, giving device positions counted from the
    // window's edge before dividing by the ratio.
    const int32_t dx = o.X - scroll.X, dy = o.Y - scroll.Y;
    return Rect{FloorDiv(area.Left + dx, ratio) - place.X, FloorDiv(area.Top + dy, ratio) - place.Y,
                CeilDiv(area.Right + dx, ratio) - place.X, CeilDiv(area.Bottom + dy, ratio) - place.Y};
}
