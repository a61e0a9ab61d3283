// One detached thread serves --logging and --screenshot: it writes a CSV row every
// interval, captures the window once it has settled, and ends the process itself. It
// sleeps in poll on a self-pipe, so a termination signal wakes it at once. A second one
// only waits on that pipe, so that a signal also ends a run whose sampler is held up,
// above all by a capture waiting on an X server that does not answer.
#include "app/background.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/message.h"
#include "engine/sampling.h"
#include "shell/csv_log.h"
#include "shell/options.h"
#include "shell/png.h"
#include "shell/screenshot.h"

namespace {

// Set by a handler on whichever thread the signal lands; the byte it then writes to the
// pipe is what wakes the sampler, which tests the flag right after. Lock-free, so both the
// handler and the thread may touch it.
std::atomic<int> stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
int wake_pipe[2] = {-1, -1};
void (*exit_hook)() = nullptr;

const char* const CSV_APP_NAME = "pidpulse";
const char WAKE_BYTE = 1;
constexpr double MAX_SLEEP_SECONDS = 100.0 * 365 * 24 * 3600;

// What the thread needs of the options, copied at start so that nothing it reads can be
// destroyed under it while exit processing runs on the main thread.
struct SamplerConfig {
    Display* display = nullptr;
    Window window = 0;
    std::string logging_path;
    std::string screenshot_path;
    double interval_seconds = 5.0;
    bool quiet = false;
    SignalEnd signal_end = SignalEnd::thread;
};

// Whole milliseconds since start, as seconds.
double elapsed_since(const timespec& start) {
    const timespec now = monotonic_now();
    const long long nanoseconds =
        (static_cast<long long>(now.tv_sec) - start.tv_sec) * 1000000000LL +
        (now.tv_nsec - start.tv_nsec);
    return static_cast<double>(nanoseconds / 1000000) / 1000.0;
}

void on_terminate_signal(int) {
    const int saved_errno = errno;  // the interrupted code may be about to read it
    stop_requested.store(1);
    if (wake_pipe[1] != -1) {
        // Nothing useful can be done about a failed write inside a handler.
        [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &WAKE_BYTE, 1);
    }
    errno = saved_errno;
}

// log_mutex as every use of the log here takes it, noting which thread holds it: one
// that fails while it does cannot take it again for the shutdown row.
thread_local bool holding_log = false;
struct LogLock {
    std::lock_guard<std::mutex> lock{log_mutex()};
    LogLock() { holding_log = true; }
    ~LogLock() { holding_log = false; }
};

// Under log_mutex. Every row is tried, as space may come back, but the failure is said
// once a run.
bool log_failure_said = false;
void say_log_failure_once(bool written) {
    if (written || log_failure_said) return;
    write_message(
        {"error: ", csv_log().write_error, "; rows that cannot be written are left out"});
    log_failure_said = true;
}

void close_log_at_exit() {
    LogLock lock;
    say_log_failure_once(csv_log().close_with_shutdown());
}

// Taken by whoever ends the run from here on and never given back: the screenshot once
// its pixels are in, or a signal. A signal thus waits for a file being written, and a
// capture that comes back after a signal writes none. Never destroyed, like the log.
std::mutex& finish_mutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

[[noreturn]] void end_process(int status) {
    if (exit_hook != nullptr) exit_hook();
    _exit(status);
}

[[noreturn]] void end_on_signal() {
    finish_mutex().lock();
    close_log_at_exit();
    end_process(0);
}

// The sampler's wake-ups see a signal only between its steps; this sees it at once.
void* watch_for_signal(void*) {
    for (;;) {
        pollfd wake{wake_pipe[0], POLLIN, 0};
        const int ready = poll(&wake, 1, -1);
        if (ready > 0) end_on_signal();
        if (ready < 0 && errno != EINTR) return nullptr;  // the sampler still sees the flag
    }
}

// The watcher never calls deep: a small stack, so that it takes next to nothing of an
// address-space limit (the default stack is the stack limit, often 8 MiB).
constexpr std::size_t WATCHER_STACK_BYTES = 256 * 1024;

void start_watcher() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, WATCHER_STACK_BYTES);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, watch_for_signal, nullptr);
    pthread_attr_destroy(&attributes);
    if (failed != 0) throw std::system_error(failed, std::generic_category());
}

// What the exception being handled says, if one is.
std::string failure_text() {
    try {
        if (const std::exception_ptr failure = std::current_exception())
            std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Nothing that says what it is.
    }
    return "unexpected failure";
}

// The main thread closes the display once the window is closed, while exit processing
// still lets this thread run: a capture falling due then must not touch the freed
// connection. Never destroyed, like the log's mutex.
std::mutex& display_use_mutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
bool display_released = false;

void write_sample_row() {
    LogLock lock;
    // append_row does nothing once the exit hook has written the shutdown row.
    say_log_failure_once(csv_log().append_row(collect_log_values(), "sample"));
}

[[noreturn]] void take_screenshot(const SamplerConfig& config) {
    std::unique_lock<std::mutex> display_use(display_use_mutex());
    if (display_released) {
        // The process is ending normally; its exit hook writes the shutdown row.
        display_use.unlock();
        for (;;) pause();
    }
    std::string error;
    CapturedImage image;
    XLockDisplay(config.display);
    bool ok = capture_pixels(config.display, config.window, 0, 0, image, error);
    XUnlockDisplay(config.display);
    finish_mutex().lock();
    // The file after the unlock: however long it takes, the window goes on meanwhile.
    ok = ok && write_png(config.screenshot_path, image.width, image.height, image.rgb, error);
    if (ok) {
        if (!config.quiet) write_message({"screenshot written to ", config.screenshot_path});
    } else {
        write_message({"error: ", error});
    }
    close_log_at_exit();
    end_process(ok ? 0 : 1);
}

[[noreturn]] void background_sampler(SamplerConfig config) {
    const timespec start = monotonic_now();
    SamplerSchedule schedule;
    schedule.screenshot = !config.screenshot_path.empty();
    schedule.logging = !config.logging_path.empty();
    schedule.interval = config.interval_seconds;
    if (schedule.logging) {
        write_sample_row();
        schedule.next_row = schedule.interval;
    }
    // A loop that ends the run on a signal leaves the wake byte to it: the thread then
    // sleeps without the pipe, which stays readable.
    const bool ends_on_signal = config.signal_end == SignalEnd::thread;
    for (;;) {
        if (ends_on_signal && stop_requested.load()) end_on_signal();
        const double elapsed = elapsed_since(start);
        // Before the row test: with a short interval the capture is not delayed by a row.
        if (schedule.screenshot && elapsed >= SCREENSHOT_SETTLE_SECONDS) take_screenshot(config);
        if (schedule.logging && elapsed >= schedule.next_row) {
            write_sample_row();
            advance_next_row(schedule, elapsed);
        }
        const double wait = wait_seconds(schedule, elapsed);
        if (wait > 0) sleep_on_pipe(wait, ends_on_signal ? wake_pipe[0] : -1);
    }
}

// Whatever fails in the thread ends the run as a failed screenshot does, once the
// unwinding has let go of the log.
[[noreturn]] void run_sampler(SamplerConfig config) {
    try {
        background_sampler(std::move(config));
    } catch (...) {
        end_on_uncaught_exception();
    }
}

}  // namespace

void end_after_failure(std::initializer_list<std::string_view> message) {
    write_message(message);
    if (!holding_log) {
        try {
            close_log_at_exit();
        } catch (...) {
            // Not even the shutdown row fits into what memory is left.
        }
    }
    end_process(1);
}

void end_on_uncaught_exception() { end_after_failure({"pidpulse: ", failure_text()}); }

void advance_next_row(SamplerSchedule& schedule, double elapsed) {
    schedule.next_row += schedule.interval;
    if (elapsed >= schedule.next_row) schedule.next_row = elapsed + schedule.interval;
}

double wait_seconds(const SamplerSchedule& schedule, double elapsed) {
    bool any = false;
    double earliest = 0.0;
    auto consider = [&](double deadline) {
        if (!any || deadline < earliest) earliest = deadline;
        any = true;
    };
    if (schedule.screenshot) consider(SCREENSHOT_SETTLE_SECONDS);
    if (schedule.logging) consider(schedule.next_row);
    return any ? earliest - elapsed : 0.0;
}

void sleep_on_pipe(double seconds, int read_fd) {
    // An interval of 1e19 s or more is finite and valid, but would overflow the deadline's
    // seconds into the past and turn the sleep into a busy loop; a century is as good.
    seconds = std::min(seconds, MAX_SLEEP_SECONDS);
    timespec deadline = monotonic_now();
    const auto whole = static_cast<time_t>(seconds);
    deadline.tv_sec += whole;
    deadline.tv_nsec += static_cast<long>((seconds - static_cast<double>(whole)) * 1e9);
    if (deadline.tv_nsec > 999999999L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        const timespec now = monotonic_now();
        const double remaining = static_cast<double>(deadline.tv_sec - now.tv_sec) +
                                 static_cast<double>(deadline.tv_nsec - now.tv_nsec) / 1e9;
        if (remaining <= 0) return;
        // The extra millisecond makes the timeout end after the deadline, not just before.
        const int timeout = remaining > 2147483.0 ? INT_MAX
                                                  : static_cast<int>(remaining * 1000) + 1;
        // poll ignores a descriptor of -1, so without a pipe this is a plain sleep.
        pollfd wake{read_fd, POLLIN, 0};
        if (poll(&wake, 1, timeout) < 0 && errno == EINTR) continue;
        return;
    }
}

void release_display_for_exit() {
    std::lock_guard<std::mutex> lock(display_use_mutex());
    display_released = true;
}

void catch_termination_signals() {
    // Non-blocking: a handler must never block on a full pipe. Without a pipe, signals are
    // still noticed, only at the next wake-up.
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        wake_pipe[0] = -1;
        wake_pipe[1] = -1;
    }
    struct sigaction action{};
    action.sa_handler = on_terminate_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int termination_fd() { return wake_pipe[0]; }

bool termination_requested() { return stop_requested.load() != 0; }

void set_exit_hook(void (*hook)()) { exit_hook = hook; }

void start_background_work(Display* display, Window window, SignalEnd signal_end) {
    catch_termination_signals();

    const AppOptions& options = app_options();
    if (!options.logging_path.empty()) {
        std::string error;
        bool opened = false;
        {
            LogLock lock;
            opened = csv_log().open(options.logging_path, CSV_APP_NAME,
                                    {"process_count", "procs_running"}, error);
        }
        if (!opened) {
            write_message({"error: ", error});
            std::exit(2);
        }
        std::atexit(close_log_at_exit);
    }

    SamplerConfig config;
    config.display = display;
    config.window = window;
    config.logging_path = options.logging_path;
    config.screenshot_path = options.screenshot_path;
    config.interval_seconds = options.interval_seconds;
    config.quiet = options.verbosity < 0;
    config.signal_end = signal_end;
    try {
        if (wake_pipe[0] != -1 && signal_end == SignalEnd::thread) start_watcher();
        std::thread(run_sampler, std::move(config)).detach();
    } catch (const std::system_error& failure) {
        end_after_failure({"pidpulse: cannot start the background thread: ",
                           failure.code().message()});
    }
}
