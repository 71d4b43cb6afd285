// The view at the device pixel ratio the test runs at (QT_SCALE_FACTOR, set by CTest): whatever
// the ratio, a view pixel is one screen pixel and the pointer picks the screen pixel under it.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "../fake_host.h"
#include "canvas/device_grid.h"
#include "canvas/view_window.h"
#include "canvas/ui/view_image.h"
#include "mainwindow/ui/main_form.h"
#include "settings/settings.h"

namespace {

constexpr int kWidth = 60, kHeight = 40;

// Channels a multiple of four, so that the average of two by two pixels is exact: 0xRRGGBB =
// (4x, 4y, 7).
uint32_t PatternRgb(int x, int y) { return static_cast<uint32_t>((4 * x) << 16 | (4 * y) << 8 | 7); }

Bitmap Pattern() {
    Bitmap b(kWidth, kHeight, pf24bit);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) b.setPixelRgb(x, y, PatternRgb(x, y));
    return b;
}

// A pointer step: a move, a press or a release of the left button.
struct Step {
    QEvent::Type type;
    Point at;
};

class ScaledView : public ::testing::Test {
protected:
    void SetUp() override {
        settings = Settings{};
        w.resize(500, 400);
        w.show();
        w.document.LoadPictureIntoDocument(Pattern());
        client = w.findChild<QWidget*>("view_image");
        ASSERT_NE(client, nullptr);
        const char* wanted = std::getenv("QT_SCALE_FACTOR");
        ASSERT_DOUBLE_EQ(client->devicePixelRatioF(), wanted ? std::atof(wanted) : 1.0);
    }
    ~ScaledView() override { w.editor.state.modified = false; }

    DeviceGrid Grid() const {
        const QPoint place = client->mapTo(&w, QPoint(0, 0));
        return DeviceGrid{client->devicePixelRatioF(), Point{place.x(), place.y()}};
    }
    // The pointer `within` a device pixel of the client area from that pixel's top left, as the
    // window system reports it: a logical position in the window, fractional in general, that
    // Qt hands on to the widget under it.
    void Send(QEvent::Type type, Point device, Qt::MouseButton button, Qt::MouseButtons held, double within = 0.5) {
        const DeviceGrid g = Grid();
        const Point o = g.Origin();
        const QPointF at((o.X + device.X + within) / g.ratio, (o.Y + device.Y + within) / g.ratio);
        timestamp_ += 1000;  // never a double click
        qt_handleMouseEvent(w.windowHandle(), at, w.mapToGlobal(at), held, button, type, Qt::NoModifier, timestamp_);
        QCoreApplication::processEvents();
    }
    // Steps at client area positions in device pixels, as the user makes them.
    void Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            const bool held = step.type == QEvent::MouseButtonPress ||
                              (step.type == QEvent::MouseMove && w.editor.sel.dragActive);
            Send(step.type, step.at, step.type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                 held ? Qt::LeftButton : Qt::NoButton);
        }
    }
    // The window as the screen shows it, one device pixel a pixel.
    QImage Screen() { return w.grab().toImage(); }
    uint32_t ScreenRgb(const QImage& screen, Point device) const {
        const Point o = Grid().Origin();
        return screen.pixel(o.X + device.X, o.Y + device.Y) & 0xFFFFFF;
    }

    Tmainf_f1 w;
    QWidget* client = nullptr;
    int timestamp_ = 0;
};

TEST_F(ScaledView, EveryPicturePixelCoversWholeScreenPixelsAtEachScale) {
    struct Case {
        const char* action;
        const char* text;
        int num, den;  // device pixels per picture pixel
    } cases[] = {{"mm1_view_actual", "100%", 1, 1}, {"mm1_view_zoomin", "200%", 2, 1}, {"mm1_view_zoomout", "100%", 1, 1},
                 {"mm1_view_zoomout", "67%", 2, 3}, {"mm1_view_zoomout", "50%", 1, 2}};
    for (const Case& c : cases) {
        w.Action(c.action)->trigger();
        EXPECT_EQ(w.StatusPanel(1)->text(), c.text);
        const Point view{kWidth * c.num / c.den, kHeight * c.num / c.den};
        EXPECT_EQ(Point(w.editor.viewWidth, w.editor.viewHeight), view) << c.text;
        const QImage screen = Screen();
        int wrong = 0;
        for (int y = 0; y < view.Y; ++y)
            for (int x = 0; x < view.X; ++x) {
                uint32_t expected;
                if (c.num == 1 && c.den == 2) {  // two by two picture pixels averaged
                    const uint32_t a = PatternRgb(2 * x, 2 * y), b = PatternRgb(2 * x + 1, 2 * y + 1);
                    expected = (((a >> 16) + (b >> 16)) / 2) << 16 | ((((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) / 2) << 8 | 7;
                } else if (c.den == 1) {
                    expected = PatternRgb(x / c.num, y / c.num);
                } else {
                    continue;  // 2/3 mixes boxes of one and two pixels: only its extent is checked
                }
                wrong += ScreenRgb(screen, Point{x, y}) != expected;
            }
        EXPECT_EQ(wrong, 0) << c.text;
        // The view ends where it should: the screen pixel past it is the background.
        EXPECT_EQ(ScreenRgb(screen, Point{view.X, 0}), w.palette().window().color().rgb() & 0xFFFFFF) << c.text;
    }
}

TEST_F(ScaledView, PointerPicksThePicturePixelUnderItsScreenPixel) {
    for (const char* action : {"mm1_view_actual", "mm1_view_zoomin"}) {
        w.Action(action)->trigger();
        const int scale = w.editor.scaleX == 2 ? 2 : 1;
        for (const Point d : {Point{0, 0}, Point{1, 1}, Point{21, 13}, Point{33, 2}, Point{58, 39}})
            for (const double within : {0.0, 0.3, 0.5, 0.9}) {
                Send(QEvent::MouseMove, d, Qt::NoButton, Qt::NoButton, within);
                EXPECT_EQ(w.StatusPanel(0)->text(),
                          QString("  (%1,%2)").arg(d.X / scale).arg(d.Y / scale))
                    << action << " device " << d.X << "," << d.Y << " + " << within;
            }
    }
}

TEST_F(ScaledView, FitFillsTheClientAreasScreenPixels) {
    w.document.LoadPictureIntoDocument(Bitmap(2400, 1800, pf24bit));  // black, larger than the window
    w.Action("mm1_view_actual")->trigger();
    ASSERT_TRUE(w.View()->verticalScrollBar()->isVisible());
    w.Action("mm1_view_fit")->trigger();
    // The scroll bars went with the fit, and the client area they leave is filled.
    EXPECT_FALSE(w.View()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(w.View()->verticalScrollBar()->isVisible());
    const Point area = w.ClientSize();
    EXPECT_EQ(area, Grid().DeviceSize(client->width(), client->height()));
    EXPECT_LE(w.editor.viewWidth, area.X);
    EXPECT_LE(w.editor.viewHeight, area.Y);
    EXPECT_TRUE(w.editor.viewWidth == area.X || w.editor.viewHeight == area.Y)
        << w.editor.viewWidth << "x" << w.editor.viewHeight << " in " << area.X << "x" << area.Y;
    const QImage screen = Screen();
    EXPECT_EQ(ScreenRgb(screen, Point{w.editor.viewWidth - 1, w.editor.viewHeight - 1}), 0u);
}

// The same steps on an editor without a window, in view pixels: what ratio 1 gives.
struct Outcome {
    Bitmap document;
    Rect selection;
    Point scroll;
};

Outcome Reference(const Bitmap& picture, const std::vector<Step>& steps, long double scale, Point client,
                  bool cutAtEnd) {
    FakeHost host;
    host.client = client;
    Editor e(host);
    e.LoadPicture(picture);
    e.WindowShown(false);
    e.ApplyMoveMode();
    e.ZoomTo(scale, Point{0, 0});
    for (const Step& s : steps) {
        const int32_t x = s.at.X + host.scroll.X, y = s.at.Y + host.scroll.Y;  // client to view
        if (s.type == QEvent::MouseMove) e.ViewMouseMove(x, y);
        if (s.type == QEvent::MouseButtonPress) e.ViewMouseDown(MouseButton::Left, x, y);
        if (s.type == QEvent::MouseButtonRelease) e.ViewMouseUp(MouseButton::Left, x, y);
    }
    if (cutAtEnd) e.Cut();
    return Outcome{e.document, e.sel.rect, host.scroll};
}

// A picture larger than the window, every pixel its own colour.
uint32_t LargeRgb(int x, int y) { return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | (x >> 8) << 4 | (y >> 8)); }

Bitmap LargePattern() {
    Bitmap b(2000, 1500, pf24bit);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.setPixelRgb(x, y, LargeRgb(x, y));
    return b;
}

TEST_F(ScaledView, ScrolledViewShowsThePictureFromTheScrollPositionInDevicePixels) {
    w.document.LoadPictureIntoDocument(LargePattern());
    w.Action("mm1_view_actual")->trigger();
    // Odd device steps too: at a fractional ratio they are no whole logical step.
    for (const Point at : {Point{37, 51}, Point{43, 55}, Point{100, 3}, Point{1, 0}}) {
        w.SetScrollPosition(at);
        ASSERT_EQ(w.ScrollPosition(), at);
        const QImage screen = Screen();
        const Point area = w.ClientSize();
        int wrong = 0;
        for (int y = 0; y < area.Y; ++y)
            for (int x = 0; x < area.X; ++x) wrong += ScreenRgb(screen, Point{x, y}) != LargeRgb(x + at.X, y + at.Y);
        EXPECT_EQ(wrong, 0) << at.X << "," << at.Y;
        // The display holds the visible device pixels and the margin, no more.
        const int32_t margin = ViewWindowMargin(Rect{0, 0, area.X, area.Y});
        EXPECT_LE(w.editor.window.wrapWidth, area.X + 2 * margin);
        EXPECT_LE(w.editor.window.wrapHeight, area.Y + 2 * margin);
    }
}

TEST_F(ScaledView, AutoscrollFollowsAFrameDraggedPastTheClientAreaAsInViewPixels) {
    w.document.LoadPictureIntoDocument(LargePattern());
    w.Action("mm1_view_actual")->trigger();
    const Point area = w.ClientSize();
    std::vector<Step> steps = {{QEvent::MouseMove, {10, 10}}, {QEvent::MouseButtonPress, {10, 10}}};
    for (const int beyond : {7, 30, 31, 45}) steps.push_back({QEvent::MouseMove, {area.X + beyond, area.Y + beyond / 2}});
    // Back inside, so that the frame's corner shows.
    steps.push_back({QEvent::MouseMove, {area.X - 20, area.Y - 20}});
    steps.push_back({QEvent::MouseButtonRelease, {area.X - 20, area.Y - 20}});
    Run(steps);
    const Outcome expected = Reference(LargePattern(), steps, 1.0L, area, false);
    EXPECT_GT(expected.scroll.X, 0);
    EXPECT_EQ(w.ScrollPosition(), expected.scroll);
    EXPECT_EQ(w.editor.sel.rect, expected.selection);
    // The screen after the scroll: the picture from the scroll position, the frame dotted and
    // one screen pixel wide over it.
    const QImage screen = Screen();
    const Point at = w.ScrollPosition();
    const Rect r = w.editor.sel.rect;
    int wrong = 0, outline = 0;
    for (int y = 0; y < area.Y; ++y)
        for (int x = 0; x < area.X; ++x) {
            const int vx = x + at.X, vy = y + at.Y;
            const bool across = vx >= r.Left && vx < r.Right, down = vy >= r.Top && vy < r.Bottom;
            const bool onOutline = (across && (vy == r.Top || vy == r.Bottom - 1)) || (down && (vx == r.Left || vx == r.Right - 1));
            outline += onOutline;
            const uint32_t picture = LargeRgb(vx, vy);
            wrong += ScreenRgb(screen, Point{x, y}) != (onOutline && (vx + vy) % 2 == 0 ? picture ^ 0xFFFFFF : picture);
        }
    EXPECT_GT(outline, 100);
    EXPECT_EQ(wrong, 0);
}

TEST_F(ScaledView, WheelZoomKeepsThePicturePixelUnderThePointer) {
    w.document.LoadPictureIntoDocument(LargePattern());
    w.Action("mm1_view_actual")->trigger();
    const Point device{101, 63};
    Send(QEvent::MouseMove, device, Qt::NoButton, Qt::NoButton);
    const QString before = w.StatusPanel(0)->text();
    const DeviceGrid g = Grid();
    const QPointF at((g.Origin().X + device.X + 0.5) / g.ratio - g.place.X, (g.Origin().Y + device.Y + 0.5) / g.ratio - g.place.Y);
    for (const int notch : {120, 120, -120}) {
        QWheelEvent e(at, client->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(client, &e);
        // Away and back: a move to where the pointer already is does not reach the window.
        Send(QEvent::MouseMove, Point{device.X + 9, device.Y}, Qt::NoButton, Qt::NoButton);
        Send(QEvent::MouseMove, device, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(w.StatusPanel(0)->text(), before) << w.StatusPanel(1)->text().toStdString() << " scroll " << w.ScrollPosition().X;
    }
    EXPECT_EQ(w.StatusPanel(1)->text(), "200%");
}

TEST_F(ScaledView, SelectionDrawnMovedAndCutChangesThePixelsUnderThePointer) {
    settings.val_fldmode = 3;  // a moved selection takes its contents along and leaves black
    w.editor.ApplyMoveMode();
    for (const char* action : {"mm1_view_actual", "mm1_view_zoomin"}) {
        w.document.LoadPictureIntoDocument(Pattern());
        w.Action(action)->trigger();
        const int s = w.editor.scaleX == 2 ? 2 : 1;
        const std::vector<Step> draw = {
            {QEvent::MouseMove, {9 * s, 7 * s}},   {QEvent::MouseButtonPress, {9 * s, 7 * s}},
            {QEvent::MouseMove, {30 * s, 21 * s}}, {QEvent::MouseButtonRelease, {30 * s, 21 * s}}};
        const std::vector<Step> move = {
            {QEvent::MouseMove, {15 * s, 12 * s}},     {QEvent::MouseButtonPress, {15 * s, 12 * s}},
            {QEvent::MouseMove, {27 * s + 1, 16 * s}}, {QEvent::MouseButtonRelease, {27 * s + 1, 16 * s}}};
        Run(draw);
        ASSERT_TRUE(w.editor.sel.shown) << action;
        const Rect drawn = w.editor.sel.rect;
        EXPECT_EQ(drawn, (Rect{9, 7, 30, 21})) << action;
        // The frame: a dotted line one screen pixel wide, inverted over the picture, also where
        // a picture pixel is two screen pixels tall.
        const QImage screen = Screen();
        const int top = drawn.Top * s;
        int dots = 0;
        for (int x = drawn.Left * s; x < drawn.Right * s; ++x) {
            const uint32_t picture = PatternRgb(x / s, top / s);
            dots += ScreenRgb(screen, Point{x, top}) != ((x + top) % 2 == 0 ? picture ^ 0xFFFFFF : picture);
            if (x > drawn.Left * s && x < drawn.Right * s - 1)
                dots += ScreenRgb(screen, Point{x, top + 1}) != PatternRgb(x / s, (top + 1) / s);
        }
        EXPECT_EQ(dots, 0) << action;

        Run(move);
        std::vector<Step> steps = draw;
        steps.insert(steps.end(), move.begin(), move.end());
        const Rect moved = w.editor.sel.rect;
        EXPECT_GT(moved.Left, drawn.Left) << action;
        w.Action("mm1_edit_cut")->trigger();
        Outcome reference = Reference(Pattern(), steps, w.editor.scaleX, w.ClientSize(), true);
        const Bitmap& expected = reference.document;
        ASSERT_EQ(w.editor.document.width(), expected.width());
        int differ = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) differ += w.editor.document.pixelRgb(x, y) != expected.pixelRgb(x, y);
        EXPECT_EQ(differ, 0) << action;
        // Black where the selection was lifted from; the contents moved away were cut, and the
        // picture under them is as it was.
        auto in = [](const Rect& r, int x, int y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; };
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                wrong += w.editor.document.pixelRgb(x, y) != (in(drawn, x, y) ? 0u : PatternRgb(x, y));
        EXPECT_EQ(wrong, 0) << action;
    }
}

}  // namespace
