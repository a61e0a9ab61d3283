#pragma once
// The application's state, and the one list of what stays process-wide.
//
// App is everything the actions, the event loop, the display refresh and the widgets'
// handlers read and change. main() makes one and passes it; the widgets' callbacks and the
// frame's steps are bound to it, so it never moves or copies. Only the thread that runs
// the loop touches it. The console run uses its watch half and opens no window.
//
// What stays process-wide, and why it cannot be passed:
// - The termination signals' flag and wake pipe, and the exit hook (app/background.cpp):
//   a signal handler is given nothing but the signal's number.
// - Which who engine the exit hook and Xlib's I/O error handler leave, and the handler
//   Xlib had before (app/actions.cpp): neither callback takes an argument of ours. The
//   engine itself is App's, which main() never destroys, so that a signal that ends the
//   run while main returns still finds it.
// - The sampler thread's locks and its note that the display is given up, the CSV log,
//   its mutex and the note that its failure was said (app/background.cpp,
//   shell/csv_log.h): two threads share them, and whichever ends the run writes the log's
//   last row, from a signal or a failure as well.
// - Where libbpf's messages go while the fork tracer loads (engine/fork_trace.cpp): its
//   print callback is given nothing of ours; the load happens once, before any thread.
// - The console writer (app/console.cpp): descriptor 1 is the process's, and its one
//   backlog keeps the lines in order, whoever prints them.
// - The options parsed at start-up (shell/options.h) and the look settled with them:
//   written before the window opens, only read afterwards. The toolkit's own (its look,
//   and caches that empty themselves at a bound) are listed in toolkit/widgets.h.
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/metrics_output.h"
#include "engine/sampling.h"
#include "engine/who.h"
#include "toolkit/frame.h"
#include "toolkit/widgets.h"

struct Theme;

// What a row of the sample table was formatted from: equal sources give equal cells.
struct TableRowSource {
    int32_t index = 0;
    double rate = 0.0;
    uint64_t counter = 0;
    std::string bar;
};

struct App {
    // The watch: its history, --who's engine and the --metrics file.
    RateHistory history;
    WhoEngine who;
    MetricsOutput metrics;

    // The window; no display in the console run. The widgets are made by
    // finish_app_window; an absent one stays null.
    Display* display = nullptr;
    Window window = 0;
    const Theme* theme = nullptr;   // the parsed theme, or null
    StyleSet* styles = nullptr;     // freed by close_app_window
    Atom delete_atom = 0;           // "WM_DELETE_WINDOW"; the close request carries it
    std::unique_ptr<Label> title_label;
    std::unique_ptr<Label> status_label;
    std::unique_ptr<Graph> rate_graph;
    std::unique_ptr<ListView> sample_table;
    std::unique_ptr<Button> refresh_button;
    std::unique_ptr<Button> stop_button;
    std::unique_ptr<Button> example_button;
    std::unique_ptr<Label> summary_label;
    std::unique_ptr<Label> origin_heading;    // with --who: the panel beside the table
    std::unique_ptr<ListView> origin_table;
    std::unique_ptr<Label> origin_hint;
    // The sources of the sample table's rows, in their order: a sample formats its own
    // row and no other.
    std::vector<TableRowSource> table_sources;
    DrawContext draw;               // the back buffer and what frames keep; freed at close

    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
};
