/*
 * Turns the user's actions into console lines, label texts and frames, with the watch's state kept
 * in the App that is passed in. A live watch runs through begin_live_watch, then
 * take_printed_sample once per sample, then end_watch; start_watch and stop_watch wrap the first
 * and last of these with the window's updates. The example replays synthetic rates through the
 * same line printers. Console text is queued by console_print and goes out at flush_console, so
 * each report ends with a flush. The exit paths reach the who engine through a file-level pointer.
 */
#include "app/actions.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/background.h"
#include "app/console.h"
#include "app/display_refresh.h"
#include "app/metrics_output.h"
#include "engine/message.h"
#include "engine/sampling.h"
#include "engine/who.h"
#include "toolkit/frame.h"

namespace {

constexpr double HIGH_RATE = 100.0;

void print_peak_line(const RateHistory& history) {
    console_print("peak %.2f forks/s, %llu new processes during run\n", history.kept.peak_rate,
                  static_cast<unsigned long long>(history.kept.new_processes));
}

void print_boot_line(uint64_t counter) {
    console_print("pidpulse: %llu processes forked since boot\n",
                  static_cast<unsigned long long>(counter));
    flush_console();
}

// The engine that a run ending without close_who leaves, set once by start_who, and the
// handler Xlib had before ours: the exit hook and the I/O error handler take no argument.
WhoEngine* engine_to_leave = nullptr;
int (*default_io_error_handler)(Display*) = nullptr;

// Does nothing until start_who has set the pointer, so both exit paths may call it in a run
// without an engine.
void leave_engine() {
    if (engine_to_leave) leave_who(*engine_to_leave);
}

// Xlib ends the process once this returns, after saying why.
int leave_who_when_x_is_gone(Display* display) {
    // The engine must be left first: Xlib's default handler exits the process itself and does not
    // come back here.
    leave_engine();
    return default_io_error_handler(display);
}

}  // namespace

SideInput who_side_input(WhoEngine& who, bool watching) {
    // A descriptor of -1 makes wait_quiet leave this input out of its select. The callback holds a
    // reference, so the engine must outlive the returned value.
    return {watching ? who_event_fd(who) : -1, [&who] { return read_who_events(who); }};
}

WhoSetup who_setup_from_environment() {
    WhoSetup setup;
    const char* source = std::getenv("PIDPULSE_WHO_SOURCE");
    // Each name clears one flag and leaves the other at its default. An unset variable or any
    // other text changes nothing.
    if (source && std::strcmp(source, "scan") == 0) setup.connector = false;
    if (source && std::strcmp(source, "events") == 0) setup.tracepoint = false;
    return setup;
}

void start_who(App& app) {
    WhoEngine& who = app.who;
    open_who(who, who_setup_from_environment());
    std::string error;
    if (!keep_who_privileges(who, error)) write_message({"pidpulse: ", error});
    console_print("%s\n", origin_source_line(who.source).c_str());
    flush_console();
    // Set before the hook is installed, so that the hook finds the engine from its first possible
    // call.
    engine_to_leave = &who;
    set_exit_hook(leave_engine);
}

void leave_who_when_display_is_lost() {
    // Call this once only: a second call would get our own handler back as the previous one, and
    // that handler would then call itself without end.
    default_io_error_handler = XSetIOErrorHandler(leave_who_when_x_is_gone);
}

void print_origin_lines(const std::optional<OriginSample>& origins) {
    if (!origins) return;
    for (const std::string& line : origin_console_lines(*origins))
        console_print("%s\n", line.c_str());
}

void print_sample_line(int32_t index, double rate, uint64_t counter, double scale) {
    std::string bar = format_rate_bar(rate, scale);
    console_print("[%ld] %8.2f forks/s  total %llu |%s|", static_cast<long>(index), rate,
                  static_cast<unsigned long long>(counter), bar.c_str());
    // Strictly above the limit: 100.0 gets no mark, 100.01 does. The console queues text only up
    // to a newline, so the mark still joins the sample's line, which the final newline completes.
    if (rate > HIGH_RATE) console_print("  <-- high fork rate!");
    console_print("\n");
}

bool begin_live_watch(App& app, const std::string& proc_root) {
    std::optional<uint64_t> counter = begin_watch(app.history, proc_root);
    // The engine is told of a failed counter read too, before the early return.
    begin_who(app.who, counter.has_value());
    if (!counter) {
        write_message({"pidpulse: cannot read processes counter from /proc/stat"});
        return false;
    }
    print_boot_line(*counter);
    return true;
}

std::optional<SampleRow> take_printed_sample(App& app) {
    RateHistory& history = app.history;
    std::optional<SampleRow> sample = take_live_sample(history);
    if (!sample) {
        // Without a counter the sample yields no console line, no attribution and no metrics
        // write.
        write_message({"pidpulse: cannot read /proc/stat"});
        return std::nullopt;
    }
    print_sample_line(sample->index, sample->rate, sample->counter, history.kept.bar_scale);
    const std::optional<OriginSample> origins = report_who(app.who, *sample);
    print_origin_lines(origins);
    // Flushed once for the sample and its attribution lines together, and ahead of the metrics
    // output.
    flush_console();
    write_sample_metrics(app.metrics, app.who, *sample, origins);
    return sample;
}

std::optional<std::string> end_watch(App& app) {
    RateHistory& history = app.history;
    if (!history.watch.watching) return std::nullopt;
    // Cleared before reporting, so a second call returns nothing and the report is printed once
    // per watch.
    history.watch.watching = false;
    print_peak_line(history);
    // Large enough for any values: at most 313 characters for the rate, 20 for each count and 63
    // of fixed text make 416.
    char summary[512];
    std::snprintf(summary, sizeof summary,
                  "pidpulse: stopped after %ld samples; peak %.2f forks/s, %llu new processes",
                  static_cast<long>(history.kept.sample_count), history.kept.peak_rate,
                  static_cast<unsigned long long>(history.kept.new_processes));
    console_print("%s\n", summary);
    flush_console();
    return summary;
}

void start_watch(App& app, const std::string& proc_root) {
    // On failure the labels and the frame stay as they were; the reason has gone to stderr.
    if (!begin_live_watch(app, proc_root)) return;
    set_text(*app.status_label, "watching live...");
    refresh_display(app);
    render_frame(app.draw);
}

void stop_watch(App& app) {
    const std::optional<std::string> summary = end_watch(app);
    if (!summary) return;
    set_text(*app.status_label, "stopped");
    set_text(*app.summary_label, *summary);
    render_frame(app.draw);
}

void show_example(App& app) {
    RateHistory& history = app.history;
    // Ends a running watch without Stop's report. As end_watch tests this flag, Stop does nothing
    // after an example until a new watch begins.
    history.watch.watching = false;
    history.watch.live = false;
    clear_history(history);
    print_boot_line(EXAMPLE_BASE_COUNTER);
    uint64_t counter = EXAMPLE_BASE_COUNTER;
    for (int i = 0; i < static_cast<int>(EXAMPLE_RATES.size()); ++i) {
        const SampleRow sample = example_step(history.kept, i, counter);
        print_sample_line(sample.index, sample.rate, sample.counter, history.kept.bar_scale);
        print_origin_lines(report_example_who(app.who, i));
        flush_console();
    }
    print_peak_line(history);
    // The count in this text is fixed, while the loop follows the size of EXAMPLE_RATES: change
    // them together.
    console_print("example: ok (8 samples, synthetic rate sequence)\n");
    flush_console();
    set_text(*app.status_label, "pidpulse (mock data)");
    refresh_display(app);
    render_frame(app.draw);
}
