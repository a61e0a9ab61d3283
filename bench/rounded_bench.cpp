// The rounded compositor on the X server named by DISPLAY: a warm (cached) composite of the
// graph panel (920 x 220) and of a button (120 x 34), each against the floor of the same
// run, a bare XGetImage + XPutImage of the very rectangle the composite reads back; and the
// render of the panel's image on a cache miss.
//
// Every X step ends with XSync, so the server's share is in the figure. The composite and
// its floor alternate within one loop; the counters hold each mean and the ratio (goal: at
// most 1.3).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "shell/themes.h"
#include "toolkit/box_raster.h"
#include "toolkit/look.h"
#include "toolkit/rounded.h"

namespace {

struct Box {
    const char* name;
    int x0, y0, x1, y1, radius;
};

constexpr Box PANEL{"panel 920x220", 40, 40, 960, 260, 18};
constexpr Box BUTTON{"button 120x34", 40, 320, 160, 354, 8};
constexpr Rgb TOP{24, 29, 36};
constexpr Rgb BOTTOM{21, 26, 32};
constexpr Rgb BORDER{230, 237, 243};

Display* display = nullptr;
Window window = 0;
GC gc = nullptr;

void open_window() {
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "rounded_bench: cannot open display\n");
        std::exit(1);
    }
    int screen = DefaultScreen(display);
    window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1000, 420, 0, 0, 0x0D1117);
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XWindowEvent(display, window, ExposureMask, &event);
        if (event.type == Expose) break;
    }
    gc = DefaultGC(display, screen);
    apply_rounded_style(find_theme("github-dark"));
}

using Clock = std::chrono::steady_clock;

template <typename Step>
double seconds_of(Step step) {
    auto start = Clock::now();
    step();
    XSync(display, False);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration runs the warm composite and then the floor, so both see the same server
// and machine load; the counters give each one's mean and their ratio.
void composite_against_floor(benchmark::State& state, const Box& box) {
    const RoundedLook& look = rounded_look();
    const int margin = look.shadow_offset + look.shadow_blur + 2;
    const int x = box.x0 - margin, y = box.y0 - margin;
    const unsigned w = static_cast<unsigned>(box.x1 - box.x0 + 2 * margin);
    const unsigned h = static_cast<unsigned>(box.y1 - box.y0 + 2 * margin);
    Painter painter{display, window, gc};
    auto composite = [&] {
        composite_rounded_box(painter, box.x0, box.y0, box.x1, box.y1, box.radius, TOP, BOTTOM,
                              BORDER, 1.0);
    };
    // The rectangle the composite reads back and writes: the box and its shadow margin.
    auto bare = [&] {
        XImage* image = XGetImage(display, window, x, y, w, h, AllPlanes, ZPixmap);
        XPutImage(display, window, gc, image, 0, 0, x, y, w, h);
        XDestroyImage(image);
    };
    composite();  // warm the cache
    double composite_s = 0, floor_s = 0;
    for (auto _ : state) {
        composite_s += seconds_of(composite);
        floor_s += seconds_of(bare);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["composite_us"] = composite_s / n * 1e6;
    state.counters["floor_us"] = floor_s / n * 1e6;
    state.counters["ratio"] = composite_s / floor_s;
}

void BM_panel_920x220(benchmark::State& state) { composite_against_floor(state, PANEL); }
void BM_button_120x34(benchmark::State& state) { composite_against_floor(state, BUTTON); }

// The geometry query every composite starts with: a round trip the floor does not make.
void BM_geometry_query(benchmark::State& state) {
    for (auto _ : state) {
        Window root;
        int x, y;
        unsigned w, h, border, depth;
        XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth);
    }
}

void BM_render_panel_miss(benchmark::State& state) {
    const RoundedLook& look = rounded_look();
    ShapeKey key;
    key.width = PANEL.x1 - PANEL.x0;
    key.height = PANEL.y1 - PANEL.y0;
    key.radius = PANEL.radius;
    key.border_width = look.border_width;
    key.shadow_offset = look.shadow_offset;
    key.shadow_blur = look.shadow_blur;
    key.shadow_alpha = look.shadow_opacity;
    key.top_color = TOP;
    key.bottom_color = BOTTOM;
    key.border_color = BORDER;
    key.backdrop = look.backdrop;
    for (auto _ : state) benchmark::DoNotOptimize(render_box_argb(key));
}

BENCHMARK(BM_panel_920x220)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_button_120x34)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_geometry_query)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_render_panel_miss)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    open_window();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(display);
    return 0;
}
