// What one live sample costs the client once the history is full: the real window, themed,
// with 120 samples kept, then idle ticks as the event loop runs them (each reads the
// counter, prints its line, refreshes the widgets and draws its frame). Count the ticks'
// instructions under callgrind; nothing else is collected:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measured_ticks*'
//       build/bench/sample_cost 20 >/dev/null   (one command line)
// Instructions per sample are the total Ir over the ticks (the first argument, 20 by
// default); a second argument keeps that many samples instead of 120 (a history filling),
// and a third, "who", runs with --who (its window, panel and source, as root the tracepoint).
// Needs DISPLAY; a server of its own keeps the figure steady. The ticks draw the machine's
// real rates, so the figure still moves by a few percent from run to run; as root, a copy
// of /proc/stat bound over it holds the counter still and the figure exact:
//   cp /proc/stat /tmp/stat && unshare -m sh -c 'mount --bind /tmp/stat /proc/stat &&
//       valgrind ... build/bench/sample_cost 20'
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/actions.h"
#include "app/app.h"
#include "app/event_loop.h"
#include "app/window.h"
#include "engine/sampling.h"
#include "engine/who.h"
#include "shell/options.h"
#include "toolkit/frame.h"

namespace {

// A live history with varied rates, then the real counter and clock as its baseline.
void fill_history(RateHistory& history, int samples) {
    uint64_t counter = 4200000;
    double now = 1000.0;
    history.watch.last_counter = counter;
    history.watch.last_time = now;
    for (int i = 0; i < samples; ++i) {
        counter += 20 + static_cast<uint64_t>((i * 37) % 190);
        now += 1.0;
        record_live_reading(history, counter, now);
    }
    read_fork_total(history.watch.last_counter);
    history.watch.last_time = monotonic_seconds();
}

// Not inlined: callgrind counts from its entry to its return.
[[gnu::noinline]] void measured_ticks(App& app, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        idle_tick(app);
        XSync(app.display, False);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 20;
    const int kept = argc > 2 ? std::atoi(argv[2]) : HISTORY_LIMIT;
    const bool who = argc > 3 && std::string_view(argv[3]) == "who";
    char name[] = "sample_cost", theme[] = "--theme", dark[] = "github-dark", who_flag[] = "--who";
    char* options[] = {name, theme, dark, who_flag, nullptr};
    XInitThreads();
    if (parse_common_options(who ? 4 : 3, options, "sample_cost", "1", "", {WHO_OPTION}, {},
                             app_options()) != ParseOutcome::run)
        return 2;
    App app;
    if (who) start_who(app);
    if (!open_app_window(app)) return 1;
    finish_app_window(app);
    start_watch(app);
    XEvent event;
    XWindowEvent(app.display, app.window, ExposureMask, &event);
    fill_history(app.history, kept);
    idle_tick(app);
    XSync(app.display, False);
    measured_ticks(app, ticks);
    std::fprintf(stderr, "sample_cost: %d ticks measured\n", ticks);
    if (who) close_who(app.who);
    close_app_window(app);
    XCloseDisplay(app.display);
    return 0;
}
