// The console run is the window's loop without the window: the idle second is waited for
// on the termination signals' self-pipe instead of the X connection, and the one thing that
// can end it is such a signal. --logging keeps its background thread, which only writes
// rows here: the loop ends the run, through Stop's report and exit, whose hook writes the
// log's last row.
#include "app/console_run.h"

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "app/background.h"
#include "app/console.h"
#include "engine/who.h"
#include "shell/options.h"

namespace {

constexpr long SAMPLE_SECONDS = 1;

}  // namespace

bool console_requested(const std::vector<std::string>& extra_args) {
    return std::find(extra_args.begin(), extra_args.end(), CONSOLE_OPTION) != extra_args.end();
}

int run_console(App& app) {
    const AppOptions& options = app_options();
    if (!options.logging_path.empty()) {
        start_background_work(nullptr, 0, SignalEnd::loop);
    } else {
        catch_termination_signals();
    }
    // Without the pipe nothing could wake the loop for a signal.
    if (termination_fd() < 0) end_after_failure({"pidpulse: cannot create a pipe"});
    if (!begin_live_watch(app)) {
        flush_console();
        return 1;
    }
    while (!termination_requested()) {
        const SideInput events = who_side_input(app.who, true);
        if (wait_quiet(termination_fd(), SAMPLE_SECONDS, console(), events) &&
            !termination_requested())
            take_printed_sample(app);
    }
    end_watch(app);
    close_who(app.who);
    return 0;
}
