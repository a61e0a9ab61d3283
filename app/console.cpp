#include "app/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/message.h"

namespace {

// Taken bytes are cut from the front of the backlog only now and then, not per write.
constexpr std::size_t BACKLOG_COMPACT_BYTES = 64 * 1024;

std::size_t pending(const ConsoleWriter& writer) {
    return writer.backlog.size() - writer.written;
}

void discard_backlog(ConsoleWriter& writer) {
    writer.backlog.clear();
    writer.written = 0;
}

void keep_line(ConsoleWriter& writer, const char* text, std::size_t size) {
    if (pending(writer) + size > writer.limit) {
        if (!writer.drop_said) {
            write_message({"pidpulse: standard output has not taken the last ",
                           std::to_string(writer.limit / 1024),
                           " KiB of console lines; newer lines are dropped until it does"});
            writer.drop_said = true;
        }
        return;
    }
    writer.backlog.append(text, size);
}

void console_vprint(ConsoleWriter& writer, const char* format, va_list args) {
    char small[256];
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(small, sizeof small, format, args);
    if (size < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(size) < sizeof small) {
        writer.line.append(small, static_cast<std::size_t>(size));
    } else {
        const std::size_t start = writer.line.size();
        writer.line.resize(start + static_cast<std::size_t>(size) + 1);
        std::vsnprintf(writer.line.data() + start, static_cast<std::size_t>(size) + 1, format,
                       again);
        writer.line.pop_back();  // the terminating NUL
    }
    va_end(again);
    // Whole lines only, so that a line is kept or dropped entirely.
    std::size_t begin = 0;
    for (std::size_t end; (end = writer.line.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
        keep_line(writer, writer.line.data() + begin, end + 1 - begin);
    }
    writer.line.erase(0, begin);
}

// What is left of the wait until deadline, never negative.
timeval remaining_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration::zero());
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    return timeval{static_cast<time_t>(microseconds / 1000000),
                   static_cast<suseconds_t>(microseconds % 1000000)};
}

}  // namespace

ConsoleWriter& console() {
    static ConsoleWriter* const writer = new ConsoleWriter;
    return *writer;
}

void console_print(ConsoleWriter& writer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    console_vprint(writer, format, args);
    va_end(args);
}

void console_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    console_vprint(console(), format, args);
    va_end(args);
}

void flush_console(ConsoleWriter& writer) {
    while (pending(writer) > 0) {
        pollfd out{writer.fd, POLLOUT, 0};
        const int ready = poll(&out, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if ((out.revents & POLLOUT) == 0) {
            // POLLERR, POLLHUP or POLLNVAL: nobody will ever read these lines.
            discard_backlog(writer);
            break;
        }
        // Descriptor 1 is shared with the user's shell, so it stays blocking. A write is
        // safe anyway: stdout has room, and on a pipe at most PIPE_BUF bytes need no more
        // than the free buffer that POLLOUT promises.
        const std::size_t size = std::min<std::size_t>(pending(writer), PIPE_BUF);
        const ssize_t taken = write(writer.fd, writer.backlog.data() + writer.written, size);
        if (taken > 0) {
            writer.written += static_cast<std::size_t>(taken);
            continue;
        }
        if (taken < 0 && errno == EINTR) continue;
        if (taken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        discard_backlog(writer);  // EPIPE, EIO, ENOSPC and the like
        break;
    }
    if (writer.written == writer.backlog.size()) {
        discard_backlog(writer);
    } else if (writer.written >= BACKLOG_COMPACT_BYTES &&
               writer.written >= writer.backlog.size() / 2) {
        writer.backlog.erase(0, writer.written);
        writer.written = 0;
    }
}

bool console_has_backlog(const ConsoleWriter& writer) { return pending(writer) > 0; }

bool wait_quiet(int input_fd, long seconds, ConsoleWriter& writer, SideInput side, int stop_fd) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    // Cleared when stdout is reported writable but takes nothing, so that such a
    // descriptor cannot turn the wait into a busy loop; it is watched again next time.
    bool watch_output = true;
    auto side_due = Clock::now();
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(input_fd, &readable);
        if (stop_fd >= 0) FD_SET(stop_fd, &readable);
        const bool watch_side = side.fd >= 0 && Clock::now() >= side_due;
        if (watch_side) FD_SET(side.fd, &readable);
        fd_set writable;
        FD_ZERO(&writable);
        const bool output = watch_output && console_has_backlog(writer);
        if (output) FD_SET(writer.fd, &writable);
        // A paused side input is watched again when its pause ends.
        timeval timeout = remaining_until(side.fd >= 0 && !watch_side ? std::min(deadline, side_due)
                                                                      : deadline);
        const int highest =
            std::max({input_fd, stop_fd, output ? writer.fd : -1, watch_side ? side.fd : -1});
        const int ready = select(highest + 1, &readable, output ? &writable : nullptr, nullptr,
                                 &timeout);
        if (ready < 0) return false;
        if (ready == 0) {
            if (Clock::now() >= deadline) return true;
            continue;
        }
        if (watch_side && FD_ISSET(side.fd, &readable) && side.read())
            side_due = Clock::now() + std::chrono::milliseconds(SIDE_INPUT_PAUSE_MS);
        if (output && FD_ISSET(writer.fd, &writable)) {
            const std::size_t before = pending(writer);
            flush_console(writer);
            if (console_has_backlog(writer) && pending(writer) == before) watch_output = false;
        }
        if (FD_ISSET(input_fd, &readable) || (stop_fd >= 0 && FD_ISSET(stop_fd, &readable)))
            return false;
    }
}

void prepare_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: fd itself, as the ones below it are open by now.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write then fails with EFBIG, as on a full disk, and the
    // log's and the screenshot's own failure paths take it from there.
    std::signal(SIGXFSZ, SIG_IGN);
}
