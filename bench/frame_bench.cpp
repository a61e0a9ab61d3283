// What a frame of the real window costs on the X server named by DISPLAY: a whole frame
// (every cell painted again) with 120 samples, plain and themed (rounded), in each render
// mode, against each other; and the repair of an exposure from the back buffer, against a
// plain frame.
//
// Every iteration ends with XSync, so the server's share of the work is in the figure.
// The ratios are printed after the table. Use a server of its own, where nothing covers
// the windows (an Xvfb started with -displayfd, no window manager):
//   DISPLAY=:N frame_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/display_refresh.h"
#include "app/window.h"
#include "engine/sampling.h"
#include "shell/options.h"
#include "shell/themes.h"
#include "toolkit/frame.h"
#include "toolkit/look.h"
#include "toolkit/widgets.h"

namespace {

constexpr const char* BENCH_THEME = "github-dark";
constexpr int SAMPLES = 120;
constexpr int SMALL_RECT = 100;

struct Rect {
    int x, y, w, h;
};

// One window's state, and the look the toolkit keeps process-wide for it, so two windows
// (plain and themed) can take turns in one run.
struct Scene {
    bool built = false;
    App app;
    RoundedLook look;
    Display* display = nullptr;
    Window window = 0;
    int width = 0;
    int height = 0;
};

Scene plain_scene, themed_scene;

void save(Scene& s) {
    s.look = rounded_look();
    s.display = s.app.display;
    s.window = s.app.window;
}

void restore(const Scene& s) {
    rounded_look() = s.look;
    app_options().theme = s.app.theme;
    current_theme = s.app.theme;
}

// A live history of 120 samples with varied rates, as the idle tick would leave it.
void fill_history(App& app) {
    RateHistory& history = app.history;
    clear_history(history);
    history.watch.watching = true;
    history.watch.live = true;
    uint64_t counter = 4200000;
    double now = 1000.0;
    history.watch.last_counter = counter;
    history.watch.last_time = now;
    SampleRow last;
    for (int i = 0; i < SAMPLES; ++i) {
        counter += 20 + static_cast<uint64_t>((i * 37) % 190);
        now += 1.0;
        last = record_live_reading(history, counter, now);
    }
    char status[256];
    std::snprintf(status, sizeof status, "watching live (sample %ld: %.2f forks/s)",
                  static_cast<long>(last.index), last.rate);
    set_text(*app.status_label, status);
    refresh_display(app);
}

bool build(Scene& s, bool themed) {
    AppOptions& options = app_options();
    options = AppOptions{};
    const Theme* theme = themed ? find_theme(BENCH_THEME) : nullptr;
    options.theme = theme;
    current_theme = theme;
    rounded_look() = RoundedLook{};
    // What the option parser does once the theme is settled.
    if (theme) apply_rounded_style(theme);
    if (!open_app_window(s.app)) return false;
    finish_app_window(s.app);
    XEvent event;
    XWindowEvent(s.app.display, s.app.window, ExposureMask, &event);
    fill_history(s.app);
    save(s);
    XWindowAttributes attributes;
    XGetWindowAttributes(s.display, s.window, &attributes);
    s.width = attributes.width;
    s.height = attributes.height;
    s.built = true;
    return true;
}

Scene* use(bool themed, RenderMode mode) {
    Scene& s = themed ? themed_scene : plain_scene;
    if (!s.built && !build(s, themed)) return nullptr;
    restore(s);
    current_render_mode() = mode;
    // A window taken up again gets a new back buffer; the first frames over it read back
    // what the compositor does not know yet.
    for (int i = 0; i < 3; ++i) render_frame(s.app.draw);
    XSync(s.display, False);
    return &s;
}

// Seconds per iteration of the last (longest) run of each benchmark, for the ratios.
std::map<std::string, double>& per_iteration() {
    static std::map<std::string, double> times;
    return times;
}

template <typename Body>
void timed(benchmark::State& state, const std::string& name, Body body) {
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    if (state.iterations() > 0) per_iteration()[name] = spent.count() / state.iterations();
}

const char* look_name(bool themed) { return themed ? "themed" : "plain"; }

const char* mode_name(RenderMode mode) {
    switch (mode) {
        case RenderMode::immediate:
            return "immediate";
        case RenderMode::dirty:
            return "dirty";
        case RenderMode::retained:
            return "retained";
    }
    return "?";
}

void full_frame(benchmark::State& state, bool themed, RenderMode mode) {
    Scene* s = use(themed, mode);
    if (!s) {
        state.SkipWithError("cannot open the display");
        return;
    }
    // A whole frame: every cell of the buffer painted again, as after an exposure the
    // buffer cannot repair (kept boxes are copied, not composed again).
    timed(state, std::string("frame/") + look_name(themed) + "/" + mode_name(mode), [s] {
        s->app.draw.valid = false;
        render_frame(s->app.draw);
        XSync(s->display, False);
    });
}

void repair(benchmark::State& state, RenderMode mode, bool whole) {
    Scene* s = use(true, mode);
    if (!s) {
        state.SkipWithError("cannot open the display");
        return;
    }
    Rect r = whole ? Rect{0, 0, s->width, s->height} : Rect{400, 300, SMALL_RECT, SMALL_RECT};
    if (!repair_exposure(s->app.draw, r.x, r.y, r.w, r.h)) {
        state.SkipWithError("no valid snapshot to repair from");
        return;
    }
    timed(state, std::string("repair/") + mode_name(mode) + (whole ? "/whole" : "/100x100"),
          [s, r] {
              repair_exposure(s->app.draw, r.x, r.y, r.w, r.h);
              XSync(s->display, False);
          });
}

void ratio(const char* what, const std::string& top, const std::string& bottom, double goal,
           bool below) {
    auto& t = per_iteration();
    if (!t.count(top) || !t.count(bottom)) return;
    double r = t[top] / t[bottom];
    bool met = below ? r < goal : r <= goal;
    std::printf("%-44s %8.3f  (goal %s %g: %s)\n", what, r, below ? "<" : "<=", goal,
                met ? "met" : "MISSED");
}

void print_ratios() {
    std::printf("\nratios (per iteration, same run)\n");
    for (RenderMode mode : {RenderMode::immediate, RenderMode::dirty, RenderMode::retained}) {
        std::string m = mode_name(mode);
        ratio(("themed frame / plain frame, " + m).c_str(), "frame/themed/" + m,
              "frame/plain/" + m, 1.3, false);
    }
    for (RenderMode mode : {RenderMode::dirty, RenderMode::retained}) {
        std::string m = mode_name(mode);
        for (const char* rect : {"whole", "100x100"}) {
            ratio(("repair " + std::string(rect) + " / plain frame, " + m).c_str(),
                  "repair/" + m + "/" + rect, "frame/plain/" + m, 0.1, true);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    XInitThreads();
    benchmark::Initialize(&argc, argv);
    for (bool themed : {false, true}) {
        for (RenderMode mode : {RenderMode::immediate, RenderMode::dirty, RenderMode::retained}) {
            std::string name = std::string("BM_full_frame/") + look_name(themed) + "/" + mode_name(mode);
            benchmark::RegisterBenchmark(name.c_str(), full_frame, themed, mode)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    for (RenderMode mode : {RenderMode::dirty, RenderMode::retained}) {
        for (bool whole : {true, false}) {
            std::string name = std::string("BM_repair_exposure/") + mode_name(mode) +
                               (whole ? "/whole" : "/100x100");
            benchmark::RegisterBenchmark(name.c_str(), repair, mode, whole)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    return 0;
}
