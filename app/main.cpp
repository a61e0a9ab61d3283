// pidpulse: a monitor of the process-creation rate in one X11 window.
//
// How it is driven. main() runs the start-up on the main thread, strictly in this order:
// XInitThreads (the background thread shares the connection), the common options
// (shell/options.cpp), open_app_window (app/window.cpp: display and window), the
// background thread only for --logging or --screenshot (app/background.cpp; it may end
// the process with status 2 before the window is mapped), the source of --who
// (engine/who.cpp: the kernel's process events, else a scan of /proc), finish_app_window
// (title, close protocol, styles and the eight widgets), the three button actions, and
// one Refresh. Then run_event_loop (app/event_loop.cpp) is the only place where anything
// changes: it hands each X event through a table of small handlers to the widgets in a
// fixed order, and after every quiet second while watching takes a live sample
// (engine/sampling.cpp), prints it (app/actions.cpp; with --who the commands behind it
// under it) and refreshes the widgets (app/display_refresh.cpp). With --who the loop also
// reads the process events while it waits. Every change is followed by a frame
// (toolkit/frame.cpp): the draw steps of the widget table in app/window.cpp are recorded,
// and only the cells of the back buffer where what they paint changed are painted again
// and copied to the window; the buffer repairs exposures. The frames of one event are
// drawn once.
//
// Who owns what. The main thread owns the rate history, the widgets, the styles and the
// drawing context with the back buffer, none of them locked; the state block in
// app/window.h is set at start-up and freed by close_app_window before the display closes.
// The background thread, when there is one, only writes the CSV log and captures the
// window under XLockDisplay, and ends the process itself on a screenshot or a signal.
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

#include "app/actions.h"
#include "app/background.h"
#include "app/console.h"
#include "app/event_loop.h"
#include "app/window.h"
#include "engine/who.h"
#include "shell/options.h"
#include "toolkit/styles.h"

int main(int argc, char** argv) {
    prepare_standard_streams();
    std::set_terminate(end_on_uncaught_exception);
    XInitThreads();
    switch (parse_common_options(argc, argv, "pidpulse", "1.0.0",
                                 "app options: --who (name the commands that fork, per sample; "
                                 "GUI app; common options above)",
                                 {WHO_OPTION}, {"process_count", "procs_running"},
                                 app_options())) {
    case ParseOutcome::exit_ok: return 0;
    case ParseOutcome::exit_error: return 2;
    case ParseOutcome::run: break;
    }
    if (!open_app_window()) return 1;
    const AppOptions& options = app_options();
    if (!options.logging_path.empty() || !options.screenshot_path.empty()) {
        start_background_work(app().display, app().window);
    }
    if (who_requested(options.extra_args)) open_who(app_who(), who_setup_from_environment());
    finish_app_window();
    set_action(*app().refresh_button, [] { start_watch(); });
    set_action(*app().stop_button, stop_watch);
    set_action(*app().example_button, show_example);
    start_watch();
    run_event_loop();
    // What stdout takes now; a reader that has stopped reading does not hold up the exit.
    flush_console();
    release_display_for_exit();
    close_app_window();
    XCloseDisplay(app().display);
    return 0;
}
