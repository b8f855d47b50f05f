// Rendering a 20,000-polygon scene into four 400 x 300 windows, and textured
// into one window with three sub-windows (frames per second of the whole
// universe).
#include "wt.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A grid of 100 x 100 quads, each two triangles, as a rolling terrain.
WTnode* Terrain() {
    WTgeometry* g = WTgeometry_new();
    // 101 vertices a side enclose 100 quads a side, hence 100 * 100 * 2 = 20,000 triangles.
    constexpr int side = 101;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The terrain spans -10 to 10 in x and 2 to 22 in z, with y as the height, within -1
            // to 1.
            const WTp3 p = {x * 0.2f - 10, std::sin(x * 0.3f) * std::cos(y * 0.2f), y * 0.2f + 2};
            WTgeometry_addvertex(g, p);
        }
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            // Vertices were added row by row, so x = 3, y = 2 gives a = 205 and the triangles 205,
            // 206, 307 and 205, 307, 306.
            const int a = y * side + x;
            const int t1[] = {a, a + 1, a + side + 1}, t2[] = {a, a + side + 1, a + side};
            WTgeometry_addpoly(g, t1, 3, 0);
            WTgeometry_addpoly(g, t2, 3, 0);
        }
    WTmtable* t = WTmtable_new(WTMAT_DIFFUSE, 1, nullptr);
    WTgeometry_setmtable(g, t);
    WTmtable_delete(t);
    return WTgeometrynode_new(WTuniverse_getrootnodes(), g);
}

void BM_RenderFourWindows(benchmark::State& state) {
    WTuniverse_new();
    // Without a renderer the benchmark is skipped, but the universe is still deleted, as each
    // benchmark creates its own.
    if (!WTrender_available()) {
        state.SkipWithError("no OpenGL renderer");
        WTuniverse_delete();
        return;
    }
    Terrain();
    WTlightnode_newdirected(WTuniverse_getrootnodes());
    WTviewpoint* vp = WTviewpoint_new();
    WTwindow* windows[4];
    for (int i = 0; i < 4; ++i) {
        windows[i] = WTwindow_new(0, 0, 400, 300);
        // All four windows share one viewpoint, so each draws the same view.
        WTwindow_setviewpoint(windows[i], vp);
    }
    // One call is one frame of the whole universe, so fps counts a pass over all four windows
    // once, not four times.
    for (auto _ : state)
        WTuniverse_go1();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Has to be read before WTuniverse_delete ends the universe the windows belong to.
    state.counters["polygons"] = static_cast<double>(WTwindow_numpolys(windows[0]));
    WTuniverse_delete();
}

BENCHMARK(BM_RenderFourWindows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The terrain textured with a 64 x 64 PNG (a window's own snapshot), seen by
// a window and three sub-windows of a quarter of its size each.
void BM_RenderTexturedWithSubWindows(benchmark::State& state) {
    WTuniverse_new();
    if (!WTrender_available()) {
        state.SkipWithError("no OpenGL renderer");
        WTuniverse_delete();
        return;
    }
    const std::string image = "/tmp/bench_render_" + std::to_string(::getpid()) + ".png";
    WTwindow* source = WTwindow_new(0, 0, 64, 64);
    WTwindow_setbgcolor(source, 0.8f, 0.5f, 0.2f);
    // The source window is drawn once before its snapshot is saved. Terrain has not run yet, so
    // the picture holds none of the terrain.
    WTuniverse_go1();
    WTwindow_savepng(source, image.c_str());
    // Removed before timing so that this window adds nothing to the measured frames.
    WTwindow_delete(source);
    WTgeometry* g = WTnode_getgeometry(Terrain());
    for (WTpoly* poly = WTgeometry_getpolys(g); poly; poly = WTpoly_next(poly))
        WTpoly_settexture(poly, image.c_str(), WTTEXTURE_FIRST);
    WTlightnode_newdirected(WTuniverse_getrootnodes());
    WTviewpoint* vp = WTviewpoint_new();
    WTwindow* window = WTwindow_new(0, 0, 400, 300);
    WTwindow_setviewpoint(window, vp);
    // The sub-windows start at (0, 0), (200, 0) and (0, 150), leaving the quarter at (200, 150)
    // without one.
    for (int i = 0; i < 3; ++i)
        WTsubwindow_new(window, (i % 2) * 200, (i / 2) * 150, 200, 150);
    for (auto _ : state)
        WTuniverse_go1();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["texture_bytes"] = static_cast<double>(WTuniverse_gettexturememory());
    WTuniverse_delete();
    // The image stays on disk until the universe using it has been deleted.
    std::remove(image.c_str());
}

// Frames are rated against wall time, which includes waiting that processor time would miss.
BENCHMARK(BM_RenderTexturedWithSubWindows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
