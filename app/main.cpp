// pidpulse: a monitor of the process-creation rate in one X11 window.
//
// How it is driven. main() runs the start-up on the main thread, strictly in this
// order: the common options (shell/options.cpp) and the app's own (--console,
// --metrics), which make no X call; the source of --who (engine/who.cpp: the fork
// tracepoint, else the kernel's process events, else a scan of /proc) with every
// capability it no longer needs given up, before any thread starts (capabilities are per
// thread) and before anything is read from an X server; with --console the run then goes
// to app/console_run.cpp and never touches X; else XInitThreads (the background thread
// shares the connection), open_app_window (app/window.cpp: display and window), the
// background thread only for --logging or --screenshot (app/background.cpp; it may end
// the process with status 2 before the window is mapped), else with --who the signal
// handlers that let the loop end the run (so the process events are left),
// finish_app_window (title, close protocol, styles and the widgets of the widget table
// with their actions), and one Refresh. Then run_event_loop (app/event_loop.cpp) is the
// only place where anything changes: it hands each X event through a table of small
// handlers to the widgets in the order the widget table gives, and after every quiet
// second while watching takes a live sample (engine/sampling.cpp), prints it
// (app/actions.cpp; with --who the commands behind it under it) and refreshes the widgets
// (app/display_refresh.cpp). With --who the loop also reads the process events while it
// waits. Every change is followed by a frame (toolkit/frame.cpp): the draw steps of the
// widget table in app/window.cpp are recorded, and only the cells of the back buffer where
// what they paint changed are painted again and copied to the window; the buffer repairs
// exposures. The frames of one event are drawn once.
//
// Who owns what. main() makes the application's state (app/app.h): the rate history, the
// who engine, the widgets, the styles and the drawing context with the back buffer, passed
// to everything that changes it and touched by the main thread alone, unlocked; the
// window's part is freed by close_app_window before the display closes. What stays
// process-wide is listed there too. The background thread, when there is one, only
// writes the CSV log and captures the window under XLockDisplay, and ends the process
// itself on a screenshot or a signal.
//
// Standard output. Before anything else main() puts /dev/null on any closed descriptor 0
// to 2 and ignores SIGPIPE and SIGXFSZ; console lines then go through app/console.cpp,
// which keeps them until stdout takes them, so a reader that stalls or goes away never
// stops the window. Messages on stderr (engine/message.cpp) are never waited for either,
// and a failure that escapes as an exception ends the run through end_after_failure.
//
// To understand everything else, start reading main().
#include <X11/Xlib.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/app.h"
#include "app/background.h"
#include "app/console.h"
#include "app/console_run.h"
#include "app/event_loop.h"
#include "app/metrics_output.h"
#include "app/window.h"
#include "engine/message.h"
#include "engine/who.h"
#include "shell/options.h"
#include "toolkit/styles.h"

namespace {

const char* const APP_NAME = "pidpulse";
const char* const APP_OPTIONS_HELP =
    "app options: --who (name the commands that fork, per sample; GUI app; common options "
    "above)\n"
    "  --console              no window and no X: the watch on stdout (not with --screenshot)\n"
    "  --metrics FILE         Prometheus text file, replaced after every sample";
const std::vector<std::string> LOGGING_COLUMNS{"process_count", "procs_running"};

// What the common parser cannot know of the app options; the exit status, or nothing to
// go on.
std::optional<int> check_app_options(App& app, const AppOptions& options) {
    const std::string usage = build_usage(APP_NAME, APP_OPTIONS_HELP, LOGGING_COLUMNS);
    if (console_requested(options.extra_args) && !options.screenshot_path.empty()) {
        report_option_error("--screenshot cannot be used with --console (there is no window)",
                            usage);
        return 2;
    }
    const std::optional<std::string> metrics = metrics_path(options.extra_args);
    if (!metrics) return std::nullopt;
    if (metrics->empty()) {
        report_option_error("--metrics needs a file", usage);
        return 2;
    }
    if (const std::string refusal = refuse_metrics_path(*metrics); !refusal.empty()) {
        write_message({"error: ", refusal});
        return 2;
    }
    open_metrics_output(app.metrics, *metrics);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_standard_streams();
    std::set_terminate(end_on_uncaught_exception);
    // The parser makes no X call, so the console run can be chosen before the first one.
    switch (parse_common_options(argc, argv, APP_NAME, "1.1.0", APP_OPTIONS_HELP,
                                 {WHO_OPTION, CONSOLE_OPTION, METRICS_OPTION,
                                  METRICS_OPTION_JOINED},
                                 LOGGING_COLUMNS, app_options())) {
    case ParseOutcome::exit_ok: return 0;
    case ParseOutcome::exit_error: return 2;
    case ParseOutcome::run: break;
    }
    // Never destroyed: a signal may end the run from another thread while main returns,
    // and the exit hook then still leaves the who engine in it.
    static App* const state = new App;
    App& app = *state;
    const AppOptions& options = app_options();
    if (const std::optional<int> status = check_app_options(app, options)) return *status;
    const bool who = who_requested(options.extra_args);
    // Before the display: nothing privileged parses what an X server sends.
    if (who) start_who(app);
    if (console_requested(options.extra_args)) return run_console(app);
    XInitThreads();
    if (who) leave_who_when_display_is_lost();
    if (!open_app_window(app)) return 1;
    const bool background = !options.logging_path.empty() || !options.screenshot_path.empty();
    if (background) {
        start_background_work(app.display, app.window);
    } else if (who) {
        catch_termination_signals();
    }
    finish_app_window(app);
    start_watch(app);
    run_event_loop(app, background ? -1 : termination_fd());
    if (who) close_who(app.who);
    // What stdout takes now; a reader that has stopped reading does not hold up the exit.
    flush_console();
    release_display_for_exit();
    close_app_window(app);
    XCloseDisplay(app.display);
    return 0;
}
