// The console run is the window's loop without the window: the idle second is waited for
// on a self-pipe instead of the X connection, and the one thing that can end it is a
// termination signal, whose handler writes to that pipe. --logging keeps its background
// thread, which only writes rows here: the handlers installed after it take the signals,
// so the run ends through Stop's report and exit, whose hook writes the log's last row.
#include "app/console_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "app/actions.h"
#include "app/background.h"
#include "app/console.h"
#include "engine/who.h"
#include "shell/options.h"

namespace {

constexpr long SAMPLE_SECONDS = 1;

std::atomic<int> stop_signalled{0};
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const int saved_errno = errno;
    stop_signalled.store(1);
    if (stop_pipe[1] != -1) {
        // Nothing useful can be done about a failed write inside a handler.
        [[maybe_unused]] const ssize_t written = write(stop_pipe[1], "", 1);
    }
    errno = saved_errno;
}

void take_stop_signals() {
    if (pipe2(stop_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        end_after_failure({"pidpulse: cannot create a pipe: ", std::strerror(errno)});
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

bool console_requested(const std::vector<std::string>& extra_args) {
    return std::find(extra_args.begin(), extra_args.end(), CONSOLE_OPTION) != extra_args.end();
}

int run_console() {
    const AppOptions& options = app_options();
    if (!options.logging_path.empty()) start_background_work(nullptr, 0);
    take_stop_signals();
    if (!begin_live_watch()) {
        flush_console();
        return 1;
    }
    while (!stop_signalled.load()) {
        const SideInput events{who_event_fd(app_who()), [] { return read_who_events(app_who()); }};
        if (wait_quiet(stop_pipe[0], SAMPLE_SECONDS, console(), events) && !stop_signalled.load())
            take_printed_sample();
    }
    end_watch();
    close_who(app_who());
    return 0;
}
