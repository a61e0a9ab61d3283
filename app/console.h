#pragma once
// The console lines on standard output, written so that the window never waits for them:
// a line is kept until stdout takes it, in order, and only what poll says stdout takes at
// once is written. Also the start-up care of descriptors 0 to 2.
#include <cstddef>
#include <functional>
#include <string>

// Lines kept for a reader that has stopped reading: at one sample line of about 70 bytes
// a second, some 16 hours. Past it new lines are dropped whole, and stderr says so once.
constexpr std::size_t CONSOLE_BACKLOG_LIMIT = 4u << 20;

struct ConsoleWriter {
    int fd = 1;
    std::size_t limit = CONSOLE_BACKLOG_LIMIT;
    std::string line;         // the line being put together, until its "\n"
    std::string backlog;      // whole lines that stdout has not taken yet
    std::size_t written = 0;  // bytes at the front of backlog already taken
    bool drop_said = false;
};

// The process-wide writer on descriptor 1; only the main thread uses it.
ConsoleWriter& console();

// Adds text to the current line; each completed line joins the backlog, or is dropped
// when the backlog is full. Nothing is written before flush_console.
void console_print(ConsoleWriter& writer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes as much of the backlog as stdout takes without blocking. A write error (the
// reader has gone) discards the backlog: errors on stdout are ignored.
void flush_console(ConsoleWriter& writer = console());
bool console_has_backlog(const ConsoleWriter& writer = console());

// A descriptor that is read while the loop waits, as stdout is written: its input neither
// counts as input nor starts the wait again. A read that says the source is busy leaves
// it alone for SIDE_INPUT_PAUSE_MS, so that a flood is read in batches, not event by
// event, while a trickle costs one wake-up per event.
struct SideInput {
    int fd = -1;
    std::function<bool()> read;  // true: busy
};
constexpr int SIDE_INPUT_PAUSE_MS = 25;

// Waits up to seconds for input_fd to become readable, writing the console's backlog
// whenever stdout can take some meanwhile, and reading side. True after the whole time
// without input; false at once when input arrived, stop_fd became readable or the wait was
// interrupted by a signal.
bool wait_quiet(int input_fd, long seconds, ConsoleWriter& writer = console(),
                SideInput side = {}, int stop_fd = -1);

// Before anything else at start-up: /dev/null on each of descriptors 0 to 2 that is
// closed, so that nothing opened later (the X connection) takes its number; SIGPIPE
// ignored, so that a reader of stdout that goes away does not end the window; and SIGXFSZ
// ignored, so that a file-size limit is a failed write, not the end of the run.
void prepare_standard_streams();
