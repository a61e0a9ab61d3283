#include "app/actions.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/background.h"
#include "app/console.h"
#include "app/display_refresh.h"
#include "app/metrics_output.h"
#include "app/window.h"
#include "engine/message.h"
#include "engine/sampling.h"
#include "engine/who.h"
#include "toolkit/frame.h"

namespace {

constexpr double HIGH_RATE = 100.0;

void print_peak_line(const KeptSamples& kept) {
    console_print("peak %.2f forks/s, %llu new processes during run\n", kept.peak_rate,
                  static_cast<unsigned long long>(kept.new_processes));
}

void print_boot_line(uint64_t counter) {
    console_print("pidpulse: %llu processes forked since boot\n",
                  static_cast<unsigned long long>(counter));
    flush_console();
}

int (*default_io_error_handler)(Display*) = nullptr;

// Xlib ends the process once this returns, after saying why.
int leave_who_when_x_is_gone(Display* display) {
    leave_who(app_who());
    return default_io_error_handler(display);
}

}  // namespace

WhoEngine& app_who() {
    // Reached from the loop until exit; never destroyed, so nothing outlives it.
    static WhoEngine* const engine = new WhoEngine;
    return *engine;
}

RateHistory& rate_history() {
    static RateHistory history;
    return history;
}

WhoSetup who_setup_from_environment() {
    WhoSetup setup;
    const char* source = std::getenv("PIDPULSE_WHO_SOURCE");
    if (source && std::strcmp(source, "scan") == 0) setup.connector = false;
    if (source && std::strcmp(source, "events") == 0) setup.tracepoint = false;
    return setup;
}

void start_who() {
    WhoEngine& who = app_who();
    open_who(who, who_setup_from_environment());
    std::string error;
    if (!keep_who_privileges(who, error)) write_message({"pidpulse: ", error});
    console_print("%s\n", origin_source_line(who.source).c_str());
    flush_console();
    set_exit_hook([] { leave_who(app_who()); });
}

void leave_who_when_display_is_lost() {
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
    if (rate > HIGH_RATE) console_print("  <-- high fork rate!");
    console_print("\n");
}

bool begin_live_watch(const std::string& proc_root) {
    std::optional<uint64_t> counter = begin_watch(rate_history(), proc_root);
    begin_who(app_who(), counter.has_value());
    if (!counter) {
        write_message({"pidpulse: cannot read processes counter from /proc/stat"});
        return false;
    }
    print_boot_line(*counter);
    return true;
}

std::optional<SampleRow> take_printed_sample() {
    RateHistory& history = rate_history();
    std::optional<SampleRow> sample = take_live_sample(history);
    if (!sample) {
        write_message({"pidpulse: cannot read /proc/stat"});
        return std::nullopt;
    }
    print_sample_line(sample->index, sample->rate, sample->counter, history.kept.bar_scale);
    const std::optional<OriginSample> origins = report_who(app_who(), *sample);
    print_origin_lines(origins);
    flush_console();
    write_sample_metrics(*sample, origins);
    return sample;
}

std::optional<std::string> end_watch() {
    RateHistory& history = rate_history();
    if (!history.watch.watching) return std::nullopt;
    history.watch.watching = false;
    const KeptSamples& kept = history.kept;
    print_peak_line(kept);
    char summary[512];
    std::snprintf(summary, sizeof summary,
                  "pidpulse: stopped after %ld samples; peak %.2f forks/s, %llu new processes",
                  static_cast<long>(kept.sample_count), kept.peak_rate,
                  static_cast<unsigned long long>(kept.new_processes));
    console_print("%s\n", summary);
    flush_console();
    return summary;
}

void start_watch(const std::string& proc_root) {
    if (!begin_live_watch(proc_root)) return;
    set_text(*app().status_label, "watching live...");
    refresh_display();
    render_frame(app().draw);
}

void stop_watch() {
    const std::optional<std::string> summary = end_watch();
    if (!summary) return;
    set_text(*app().status_label, "stopped");
    set_text(*app().summary_label, *summary);
    render_frame(app().draw);
}

void show_example() {
    RateHistory& history = rate_history();
    history.watch.watching = false;
    history.watch.live = false;
    clear_history(history);
    print_boot_line(EXAMPLE_BASE_COUNTER);
    uint64_t counter = EXAMPLE_BASE_COUNTER;
    for (int i = 0; i < static_cast<int>(EXAMPLE_RATES.size()); ++i) {
        const SampleRow sample = example_step(history.kept, i, counter);
        print_sample_line(sample.index, sample.rate, sample.counter, history.kept.bar_scale);
        print_origin_lines(report_example_who(app_who(), i));
        flush_console();
    }
    print_peak_line(history.kept);
    console_print("example: ok (8 samples, synthetic rate sequence)\n");
    flush_console();
    set_text(*app().status_label, "pidpulse (mock data)");
    refresh_display();
    render_frame(app().draw);
}
