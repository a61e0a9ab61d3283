// The console writer against real pipes: lines kept in order while the reader stalls,
// whole lines dropped past the bound, a reader that has gone, and the quiet wait.
#include <gtest/gtest.h>

#include "app/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>

namespace {

constexpr int ONE_PAGE = 4096;

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    explicit Pipe(int size = 0) {
        int ends[2];
        if (pipe(ends) != 0) return;
        read_end = ends[0];
        write_end = ends[1];
        if (size > 0) fcntl(write_end, F_SETPIPE_SZ, size);
    }
    ~Pipe() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
    // Everything the pipe holds now, without waiting for more.
    std::string drain() const {
        std::string out;
        const int flags = fcntl(read_end, F_GETFL);
        fcntl(read_end, F_SETFL, flags | O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = read(read_end, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
        fcntl(read_end, F_SETFL, flags);
        return out;
    }
};

std::string numbered(int i) { return "line " + std::to_string(i) + "\n"; }

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A hang is what these tests guard against: let it fail the test instead of the run.
struct Watchdog {
    Watchdog() { alarm(20); }
    ~Watchdog() { alarm(0); }
};

TEST(ConsoleWriter, PiecesBecomeLinesWrittenOnlyByAFlush) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string before_flush;  // what the reader sees before flush_console
        std::string after_flush;
    };
    const Case cases[] = {
        {"one line", {"[0] 1.00\n"}, "", "[0] 1.00\n"},
        {"a line in pieces", {"[3] ", "120.50", "  <-- high fork rate!", "\n"}, "",
         "[3] 120.50  <-- high fork rate!\n"},
        {"an unfinished line waits for its end", {"done\n", "half"}, "", "done\n"},
        {"several lines at once", {"a\nb\nc\n"}, "", "a\nb\nc\n"},
        {"a line longer than the format buffer", {std::string(5000, 'x') + "\n"}, "",
         std::string(5000, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        Pipe pipe;
        ConsoleWriter writer;
        writer.fd = pipe.write_end;
        for (const std::string& piece : c.pieces) console_print(writer, "%s", piece.c_str());
        EXPECT_EQ(pipe.drain(), c.before_flush) << c.name;
        flush_console(writer);
        EXPECT_EQ(pipe.drain(), c.after_flush) << c.name;
        EXPECT_FALSE(console_has_backlog(writer)) << c.name;
    }
}

TEST(ConsoleWriter, AStalledReaderGetsEveryKeptLineLaterAndTheDropIsSaidOnce) {
    Watchdog watchdog;
    Pipe pipe(ONE_PAGE);
    ConsoleWriter writer;
    writer.fd = pipe.write_end;
    writer.limit = 2048;
    testing::internal::CaptureStderr();
    const int lines = 1000;  // some 9 KB: 2 KiB kept besides the pipe's page, the rest dropped
    for (int i = 0; i < lines; ++i) {
        console_print(writer, "%s", numbered(i).c_str());
        flush_console(writer);  // never blocks: the test would hang here
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pidpulse: standard output has not taken the last 2 KiB of console lines; newer "
              "lines are dropped until it does\n");
    EXPECT_TRUE(console_has_backlog(writer));

    // The reader comes back: the kept lines follow in order, whole, then new ones again.
    std::string seen;
    while (console_has_backlog(writer)) {
        seen += pipe.drain();
        flush_console(writer);
    }
    seen += pipe.drain();
    std::string expected;
    int kept = 0;
    while (expected.size() < seen.size()) expected += numbered(kept++);
    EXPECT_EQ(seen, expected);
    // The bound's worth of lines, short of at most one, besides what the pipe held.
    EXPECT_GE(seen.size(), static_cast<std::size_t>(2048 - 9));
    EXPECT_LE(seen.size(), static_cast<std::size_t>(ONE_PAGE + 2048));
    EXPECT_LT(kept, lines);

    testing::internal::CaptureStderr();
    console_print(writer, "after\n");
    flush_console(writer);
    EXPECT_EQ(pipe.drain(), "after\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // said once only
}

TEST(ConsoleWriter, AReaderThatHasGoneDiscardsTheLines) {
    std::signal(SIGPIPE, SIG_IGN);  // as prepare_standard_streams leaves it
    Pipe pipe;
    close(pipe.read_end);
    pipe.read_end = -1;
    ConsoleWriter writer;
    writer.fd = pipe.write_end;
    for (int i = 0; i < 3; ++i) {
        console_print(writer, "%s", numbered(i).c_str());
        flush_console(writer);
        EXPECT_FALSE(console_has_backlog(writer)) << i;
    }
}

// The quiet wait, with stdout a pipe whose reader takes a page every 20 ms: stdout is
// writable fifty times a second, which must neither count as input nor restart the wait.
TEST(ConsoleWriter, WaitQuietEndsAfterTheWholeTimeOrAtInput) {
    Watchdog watchdog;
    struct Case {
        const char* name;
        bool backlog;
        int input_after_ms;  // -1: no input
        bool quiet;
        double min_seconds, max_seconds;
    };
    const Case cases[] = {
        // Headroom for a loaded machine; a wait that restarted would take seconds more.
        {"quiet, nothing waiting", false, -1, true, 1.0, 1.5},
        {"quiet, stdout taking the backlog", true, -1, true, 1.0, 1.5},
        {"input while stdout takes the backlog", true, 200, false, 0.2, 0.6},
    };
    for (const Case& c : cases) {
        Pipe input;
        Pipe output;
        ConsoleWriter writer;
        writer.fd = output.write_end;
        if (c.backlog) {
            for (int i = 0; i < 40000; ++i) console_print(writer, "%s", numbered(i).c_str());
        }
        std::atomic<bool> done{false};
        std::thread reader([&] {
            char page[ONE_PAGE];
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const int flags = fcntl(output.read_end, F_GETFL);
                fcntl(output.read_end, F_SETFL, flags | O_NONBLOCK);
                [[maybe_unused]] ssize_t n = read(output.read_end, page, sizeof page);
            }
        });
        const std::size_t backlog_before = writer.backlog.size() - writer.written;
        const double cpu_before = thread_cpu_seconds();
        // Before the typist starts its clock: on a loaded machine this thread may be
        // delayed after starting it, and the input would seem to come early.
        const auto begin = std::chrono::steady_clock::now();
        std::thread typist([&] {
            if (c.input_after_ms < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.input_after_ms));
            ASSERT_EQ(write(input.write_end, "x", 1), 1);
        });
        const bool quiet = wait_quiet(input.read_end, 1, writer);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double cpu = thread_cpu_seconds() - cpu_before;
        done = true;
        reader.join();
        typist.join();
        EXPECT_EQ(quiet, c.quiet) << c.name;
        EXPECT_GE(seconds, c.min_seconds) << c.name;
        EXPECT_LT(seconds, c.max_seconds) << c.name;
        EXPECT_LT(cpu, 0.05) << c.name;
        if (c.backlog) {
            EXPECT_LT(writer.backlog.size() - writer.written, backlog_before) << c.name;
        }
    }
}

// A side input that keeps coming: read in batches while the wait goes on, and never
// taken for input.
int side_fd = -1;
int side_reads = 0;
bool side_busy = false;
bool read_side() {
    ++side_reads;
    char buffer[4096];
    while (read(side_fd, buffer, sizeof buffer) > 0) {
    }
    return side_busy;
}

TEST(ConsoleWriter, WaitQuietReadsASideInputWithoutEndingTheWaitABusyOneInBatches) {
    for (const bool busy : {true, false}) {
        Pipe input;
        Pipe side;
        fcntl(side.read_end, F_SETFL, fcntl(side.read_end, F_GETFL) | O_NONBLOCK);
        side_fd = side.read_end;
        side_reads = 0;
        side_busy = busy;
        std::atomic<bool> done{false};
        std::thread source([&] {
            while (!done) {
                [[maybe_unused]] ssize_t n = write(side.write_end, "e", 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        ConsoleWriter writer;
        const auto begin = std::chrono::steady_clock::now();
        const bool quiet =
            wait_quiet(input.read_end, 1, writer, SideInput{side.read_end, read_side});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        done = true;
        source.join();
        EXPECT_TRUE(quiet) << busy;
        EXPECT_GE(seconds, 1.0) << busy;
        EXPECT_LT(seconds, 1.5) << busy;
        if (busy) {
            // About one read per pause of SIDE_INPUT_PAUSE_MS, not one per event.
            EXPECT_GE(side_reads, 20);
            EXPECT_LE(side_reads, 1000 / SIDE_INPUT_PAUSE_MS + 5);
        } else {
            // Each of the some 500 events as it comes.
            EXPECT_GT(side_reads, 1000 / SIDE_INPUT_PAUSE_MS + 5);
        }
    }
}

}  // namespace
