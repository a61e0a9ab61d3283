// Text widths: a hit in the width cache against XTextWidth on the same font and string, for
// a short caption and a status line, on the X server named by DISPLAY (for the font).
//
// Each iteration measures a batch of cache hits and then a batch of XTextWidth calls, so
// both see the same machine load; the counters hold the mean of each and their ratio.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/styles.h"

namespace {

constexpr int BATCH = 1000;

Display* display = nullptr;
XFontStruct* font = nullptr;

using Clock = std::chrono::steady_clock;

void hit_against_xtextwidth(benchmark::State& state, const std::string& text) {
    text_width(font, text);  // the entry the hits find
    double hit_s = 0, x_s = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < BATCH; ++i) benchmark::DoNotOptimize(text_width(font, text));
        auto middle = Clock::now();
        for (int i = 0; i < BATCH; ++i) {
            benchmark::DoNotOptimize(XTextWidth(font, text.data(), static_cast<int>(text.size())));
        }
        auto end = Clock::now();
        hit_s += std::chrono::duration<double>(middle - start).count();
        x_s += std::chrono::duration<double>(end - middle).count();
    }
    const double calls = static_cast<double>(state.iterations()) * BATCH;
    state.counters["cache_hit_ns"] = hit_s / calls * 1e9;
    state.counters["XTextWidth_ns"] = x_s / calls * 1e9;
    state.counters["ratio"] = hit_s / x_s;
}

void BM_width_caption(benchmark::State& state) { hit_against_xtextwidth(state, "Refresh"); }
void BM_width_status_line(benchmark::State& state) {
    hit_against_xtextwidth(state, "watching live (sample 118: 42.17 forks/s)");
}

BENCHMARK(BM_width_caption);
BENCHMARK(BM_width_status_line);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    display = XOpenDisplay(nullptr);
    font = display ? load_font_cached(display, "-misc-fixed-medium-r-normal--13-*") : nullptr;
    if (!font) {
        std::fprintf(stderr, "text_bench: no display or no font\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(display);
    return 0;
}
