#pragma once
// The sampler thread behind --logging and --screenshot, the signals and the exit hook.
#include <X11/Xlib.h>

#include <initializer_list>
#include <string_view>

// Who ends the run on SIGTERM or SIGINT: the sampler thread, or the caller's loop, which
// waits on termination_fd (the console run, which prints Stop's report first).
enum class SignalEnd { thread, loop };

// Opens the log (exit(2) when it cannot), installs the SIGTERM and SIGINT handlers and
// starts the detached sampler thread, which ends the process itself after a screenshot
// and, unless the loop does, on a signal.
void start_background_work(Display* display, Window window,
                           SignalEnd signal_end = SignalEnd::thread);

// The SIGTERM and SIGINT handlers, which only set a flag and write a byte to a
// non-blocking pipe. start_background_work installs them, its thread ending the run; a
// run without that thread installs them for its loop to end (--who, which must unsubscribe
// from the process events on the way out).
void catch_termination_signals();
// The pipe's end that becomes readable on a signal; -1 without the handlers.
int termination_fd();
bool termination_requested();
// Run before the process ends from here without returning from main (a signal, the
// screenshot taken, a failure): set once at start-up, and safe in a signal handler.
void set_exit_hook(void (*hook)());

// Ends the run after a failure it cannot go on from: the message on stderr, the log's
// shutdown row when it is open (and this thread is not the one writing to it), status 1.
[[noreturn]] void end_after_failure(std::initializer_list<std::string_view> message);
// For std::set_terminate and a catch-all: what escaped (out of memory, mostly) ends the
// run that way, from whichever thread, instead of an abort that leaves the log without its
// last row.
[[noreturn]] void end_on_uncaught_exception();

// Called before the main thread closes the display: waits for a capture in progress and
// keeps the thread from starting one on the closed connection.
void release_display_for_exit();

// The sampler's timetable, in seconds after its thread started.
struct SamplerSchedule {
    bool screenshot = false;
    bool logging = false;
    double interval = 5.0;
    double next_row = 0.0;
};

constexpr double SCREENSHOT_SETTLE_SECONDS = 2.0;

// After a row written at elapsed: one interval on, but never a deadline already passed,
// so a thread that fell behind writes no burst of late rows.
void advance_next_row(SamplerSchedule& schedule, double elapsed);
// Seconds until the earliest pending deadline; not greater than 0 when one is due now.
double wait_seconds(const SamplerSchedule& schedule, double elapsed);
// Sleeps up to seconds, less when read_fd becomes readable (a signal's wake byte).
// Interrupted waits are resumed for the time that is left.
void sleep_on_pipe(double seconds, int read_fd);
