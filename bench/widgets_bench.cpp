// Graph and ListView draws on the X server (DISPLAY), each against the draw of an empty
// widget of the same kind in the same run. Every draw ends with XSync, so the server's
// work is inside the time. The allocs counter counts operator new calls per draw once
// the caches are warm; the draw path should need none.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "toolkit/paint.h"
#include "toolkit/styles.h"
#include "toolkit/widgets.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Out of line, so that the compiler does not pair an inlined new with free.
__attribute__((noinline)) void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Screen {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    StyleSet styles;
};

Screen& bench_screen() {
    static Screen s = [] {
        Screen s;
        s.display = XOpenDisplay(nullptr);
        if (!s.display) {
            std::fprintf(stderr, "widgets_bench: cannot open display\n");
            std::exit(1);
        }
        int screen = DefaultScreen(s.display);
        s.window = XCreateSimpleWindow(s.display, RootWindow(s.display, screen), 0, 0, 1000, 700,
                                       0, 0, WhitePixel(s.display, screen));
        XSelectInput(s.display, s.window, ExposureMask);
        XMapWindow(s.display, s.window);
        XEvent event;
        do XNextEvent(s.display, &event);
        while (event.type != Expose);
        s.gc = DefaultGC(s.display, screen);
        s.styles = StyleSet{{}, s.display, screen, 0};
        add_style(s.styles, "default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60},
                  {20, 20, 20}, 6, 1, "-misc-fixed-medium-r-normal--13-*");
        return s;
    }();
    return s;
}

// Like the monitor's graph: one line series and one label per point.
Graph* make_graph(int points) {
    Screen& s = bench_screen();
    Graph* graph = new Graph(s.display, DefaultScreen(s.display), &s.styles, 10, 10, 600, 300);
    clear_series(*graph);
    graph->x_labels.clear();
    if (points == 0) return graph;
    std::vector<double> values;
    for (int i = 0; i < points; ++i) {
        values.push_back(40 + (i * 7919 % 113));
        graph->x_labels.push_back(std::to_string(i));
    }
    add_line_series(*graph, "forks/s", {52, 120, 246}, values);
    graph->hover = true;  // the crosshair and its readout as well
    graph->hover_x = 300;
    graph->hover_y = 150;
    return graph;
}

ListView* make_list(int rows) {
    Screen& s = bench_screen();
    ListView* list =
        new ListView(s.display, DefaultScreen(s.display), &s.styles, 10, 330, 600, 230);
    clear_columns(*list);
    add_column(*list, "SAMPLE", 70);
    add_column(*list, "FORKS/S", 90);
    add_column(*list, "TOTAL", 90);
    add_column(*list, "BAR", 300);
    list->rows.clear();
    for (int i = 0; i < rows; ++i) {
        list->rows.push_back({std::to_string(i), std::to_string(i % 97) + ".25",
                              std::to_string(100000 + i), std::string(i % 80, '#')});
    }
    return list;
}

template <typename Widget>
void run_draws(benchmark::State& state, Widget& widget) {
    Screen& s = bench_screen();
    Display* display = s.display;
    Painter painter{display, s.window, s.gc};
    for (int i = 0; i < 3; ++i) draw(widget, painter);  // warm the pixel, font and width caches
    XSync(display, False);
    long before = allocations.load();
    for (auto _ : state) {
        draw(widget, painter);
        XSync(display, False);
    }
    state.counters["allocs"] = benchmark::Counter(
        double(allocations.load() - before) / double(state.iterations()));
}

void BM_GraphDraw(benchmark::State& state) {
    static std::map<int, Graph*> graphs;
    int points = static_cast<int>(state.range(0));
    if (!graphs.count(points)) graphs[points] = make_graph(points);
    run_draws(state, *graphs[points]);
}
BENCHMARK(BM_GraphDraw)->Arg(0)->Arg(120)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ListViewDraw(benchmark::State& state) {
    static std::map<int, ListView*> lists;
    int rows = static_cast<int>(state.range(0));
    if (!lists.count(rows)) lists[rows] = make_list(rows);
    run_draws(state, *lists[rows]);
}
BENCHMARK(BM_ListViewDraw)->Arg(0)->Arg(120)->Unit(benchmark::kMicrosecond);

// Prints each draw's time as a multiple of the empty widget's draw (argument 0).
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> times;

    // Plain text: the figures are read from logs more often than from a terminal.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, time] : times) {
            std::string family = name.substr(0, name.find('/'));
            auto reference = times.find(family + "/0");
            if (reference == times.end() || reference->first == name) continue;
            std::printf("%-28s %.2f x the empty widget's draw\n", name.c_str(),
                        time / reference->second);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
