// One pointer step of a whole-contents move of a 256 x 256 selection: its cost must not grow with
// the picture. The full repaint of the same picture is measured beside it for comparison.
#include <benchmark/benchmark.h>

#include <cstring>

#include "../tests/fake_host.h"
#include "settings/settings.h"
#include "canvas/editor.h"

namespace {

struct Scene {
    FakeHost host;
    Editor editor{host};
    explicit Scene(int side) {
        Bitmap picture(side, side, pf24bit);
        for (int y = 0; y < side; ++y) std::memset(picture.scanLine(y), y & 0xFF, picture.stride());
        settings.val_fldmode = 2;
        editor.LoadPicture(std::move(picture));
        editor.WindowShown(false);
        editor.ApplyMoveMode();
        editor.ViewMouseDown(MouseButton::Left, 100, 100);
        editor.ViewMouseMove(356, 356);
        editor.ViewMouseUp(MouseButton::Left, 356, 356);
        editor.ViewMouseMove(200, 200);
        editor.ViewMouseDown(MouseButton::Left, 200, 200);  // lifts the area
    }
};

void BM_WholeMoveStep(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    int dx = 1;
    int x = 200;
    for (auto _ : state) {
        // Back and forth within the picture.
        if (x > 400 || x < 150) dx = -dx;
        x += dx;
        scene.editor.ViewMouseMove(x, 200);
        scene.host.changedAreas.clear();
    }
}
BENCHMARK(BM_WholeMoveStep)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);

void BM_FullRepaint(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.editor.RepaintView();
        scene.host.changedAreas.clear();
    }
}
BENCHMARK(BM_FullRepaint)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);

}  // namespace
