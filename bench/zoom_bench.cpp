// The view at a display scale, against memcpy yardsticks timed in the same run:
//   Fit:        an 8000 x 6000 picture fitted (smoothed) into a 1280 x 900 client area, against a
//               memcpy of the document's bytes (BM_MemcpyDocument);
//   ScrollStep: 64 view pixels of scrolling at a scale, against copying the exposed strip's display
//               bytes plus the source pixels it shows (BM_StripYardstick, same arguments);
//   ScreenColour: converting what is drawn of a tagged picture to the screen's profile, a scroll
//               step's strip and a full client area;
//   DragStep:   one pointer step moving a lifted 256 x 256 selection at 1/4, 1 and 8 on 1024² and
//               16384² pictures (the ratio between the two sizes is the figure).
// Fit and ScrollStep run at device pixel ratios 1 and 2 (the last argument): the client area is
// 1280 x 900 logical pixels, so at 2 the view fills 2560 x 1800 device pixels, and the strip
// yardstick is measured over as many device pixel rows. Each also reports the display's bytes
// (with its backdrop) against the visible area's bytes at 32 bpp. Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true: the machine
// is shared, and the medians are the figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "../tests/fake_host.h"
#include "settings/settings.h"
#include "bench_support.h"
#include "canvas/editor.h"
#include "canvas/zoom_steps.h"
#include "formats/colour_descriptions.h"
#include "formats/colour_transform.h"
#include "platform/worker_threads.h"
#include "photo_picture.h"

namespace {

constexpr int kClientW = 1280, kClientH = 900;  // logical pixels

// The scale of a benchmark argument: positive numbers enlarge, negative ones shrink (-4 = 1/4).
long double ScaleOf(int64_t a) { return a > 0 ? static_cast<long double>(a) : 1.0L / static_cast<long double>(-a); }

// The client area in device pixels at a device pixel ratio.
Point ClientAt(int64_t ratio) { return Point{static_cast<int32_t>(kClientW * ratio), static_cast<int32_t>(kClientH * ratio)}; }

void ReportDisplay(benchmark::State& state, const Editor& e, Point client) {
    const double visible = static_cast<double>(client.X) * client.Y * 4;
    state.counters["display/visible32"] = static_cast<double>(e.DisplayBytes()) / visible;
}

struct Scene {
    FakeHost host;
    Editor editor{host};
    explicit Scene(Bitmap picture, Point client = ClientAt(1)) {
        host.client = client;
        editor.LoadPicture(std::move(picture));
        editor.WindowShown(false);
    }
};

Bitmap& Photo8000() {
    static Bitmap photo = PhotoLikePicture(8000, 6000, 32, 24, 56);
    return photo;
}

void BM_MemcpyDocument(benchmark::State& state) {
    MemcpyYardstick(state, Photo8000().stride() * static_cast<size_t>(Photo8000().height()));
}
BENCHMARK(BM_MemcpyDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fit(benchmark::State& state) {
    Scene scene(Photo8000(), ClientAt(state.range(0)));
    for (auto _ : state) {
        // Each round starts from full size, so "fit" draws the whole picture anew.
        state.PauseTiming();
        scene.editor.ZoomTo(1.0L, Point{0, 0});
        state.ResumeTiming();
        scene.editor.ZoomFit();
        scene.host.changedAreas.clear();
    }
    state.counters["scale%"] = static_cast<double>(scene.editor.scaleX * 100);
    ReportDisplay(state, scene.editor, scene.host.client);
}
BENCHMARK(BM_Fit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolls right by 64 view pixels a step; back at the left edge when the end is near (untimed).
void BM_ScrollStep(benchmark::State& state) {
    const long double scale = ScaleOf(state.range(0));
    const Point client = ClientAt(state.range(1));
    Scene scene(Photo8000(), client);
    scene.editor.ZoomTo(scale, Point{0, 0});
    Editor& e = scene.editor;
    if (e.viewWidth <= client.X + 64) {
        state.SkipWithError("the view fits the client area: there is nothing to scroll");
        return;
    }
    for (auto _ : state) {
        if (scene.host.scroll.X + client.X + 64 > e.viewWidth) {
            state.PauseTiming();
            scene.host.scroll.X = 0;
            e.ViewScrolled();
            state.ResumeTiming();
        }
        scene.host.scroll.X += 64;
        e.ViewScrolled();
        scene.host.changedAreas.clear();
    }
    ReportDisplay(state, e, client);
}
BENCHMARK(BM_ScrollStep)->ArgsProduct({{-4, -2, 1, 2, 8, 16}, {1, 2}})->Unit(benchmark::kMicrosecond);

// What a 64-column strip of the window costs at the least: its display bytes copied into the
// display's rows, and the source pixels it shows copied out of the picture's rows. Like the
// scroll, each round takes the next strip, so neither side is found in the cache.
void BM_StripYardstick(benchmark::State& state) {
    const long double scale = ScaleOf(state.range(0));
    const Point client = ClientAt(state.range(1));
    const Bitmap& source = Photo8000();
    const int32_t rows = std::min(client.Y + 2 * ViewWindowMargin(Rect{0, 0, client.X, client.Y}),
                                  static_cast<int32_t>(source.height() * scale));
    const int32_t sourceRows = std::min(source.height(), static_cast<int32_t>(rows / scale));
    const int32_t sourceColumns = std::max(1, static_cast<int32_t>(64 / scale));
    Bitmap display(DisplayBitmapWidth(client.X + 64, rows), rows, pf24bit);
    std::vector<uint8_t> strip(64 * 3, 1), copied(3 * static_cast<size_t>(sourceColumns));
    int32_t displayX = 0, sourceX = 0;
    for (auto _ : state) {
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(display.scanLine(y) + 3 * static_cast<size_t>(displayX), strip.data(), strip.size());
        for (int32_t y = 0; y < sourceRows; ++y) {
            std::memcpy(copied.data(), source.scanLine(y) + 3 * static_cast<size_t>(sourceX), copied.size());
            benchmark::DoNotOptimize(copied.data());
        }
        benchmark::ClobberMemory();
        displayX = displayX + 128 > display.width() ? 0 : displayX + 64;
        sourceX = sourceX + 2 * sourceColumns > source.width() ? 0 : sourceX + sourceColumns;
    }
}
BENCHMARK(BM_StripYardstick)->ArgsProduct({{-4, -2, 1, 2, 8, 16}, {1, 2}})->Unit(benchmark::kMicrosecond);

// What a tagged picture adds to drawing: the view converts the pixels it draws from the
// document's profile to the screen's. Arg 64: the strip a scroll step exposes; arg 0: the whole
// client area, as a full repaint draws it. BM_StripYardstick/1 and BM_MemcpyDocument are the
// yardsticks.
void BM_ScreenColour(benchmark::State& state) {
    const int32_t columns = state.range(0) == 0 ? kClientW : static_cast<int32_t>(state.range(0));
    const uint32_t adobeRgb[8] = {31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000};
    const ColourTransform shown(
        ColourProfile::FromIcc(IccFromGammaAndChromaticities(45471, adobeRgb)), ColourProfile());
    const Bitmap& source = Photo8000();
    int32_t x = 0;
    std::vector<uint8_t> out(3 * static_cast<size_t>(columns) * kClientH);
    for (auto _ : state) {
        // In bands over the cores, as the view converts a piece it draws.
        ForEachBand(kClientH, std::max(1, 65536 / columns), [&](int first, int last) {
            for (int32_t y = first; y < last; ++y)
                shown.ConvertBgr(source.scanLine(y) + 3 * static_cast<size_t>(x),
                                 out.data() + 3 * static_cast<size_t>(columns) * y,
                                 static_cast<size_t>(columns));
        });
        benchmark::DoNotOptimize(out.data());
        x = x + 2 * columns > source.width() ? 0 : x + columns;
    }
}
BENCHMARK(BM_ScreenColour)->Arg(64)->Arg(0)->Unit(benchmark::kMicrosecond);

// A lifted 256 x 256 selection moved back and forth by one image pixel a step.
void BM_DragStep(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const long double scale = ScaleOf(state.range(1));
    Bitmap picture(side, side, pf24bit);
    for (int y = 0; y < side; ++y) std::memset(picture.scanLine(y), y & 0xFF, picture.stride());
    settings.val_fldmode = 2;
    Scene scene(std::move(picture));
    Editor& e = scene.editor;
    e.ApplyMoveMode();
    e.ZoomTo(scale, Point{0, 0});
    auto at = [&](int v) { return static_cast<int32_t>(v * scale); };
    e.ViewMouseDown(MouseButton::Left, at(100), at(100));
    e.ViewMouseMove(at(356), at(356));
    e.ViewMouseUp(MouseButton::Left, at(356), at(356));
    e.ViewMouseMove(at(200), at(200));
    e.ViewMouseDown(MouseButton::Left, at(200), at(200));  // lifts the area
    int x = 200, dx = 4;
    for (auto _ : state) {
        if (x > 260 || x < 150) dx = -dx;
        x += dx;
        e.ViewMouseMove(at(x), at(200));
        scene.host.changedAreas.clear();
    }
    ReportDisplay(state, e, scene.host.client);
}
BENCHMARK(BM_DragStep)
    ->ArgsProduct({{1024, 16384}, {-4, 1, 8}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
