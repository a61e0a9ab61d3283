// The sampler's timetable, its sleep on the self-pipe, and the end of a run that fails.
#include <gtest/gtest.h>

#include "app/background.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "shell/csv_log.h"
#include "tests/shell/child_process.h"

namespace {

TEST(SamplerSchedule, NextRowNeverFallsDueInABurst) {
    struct Case {
        double next_row, elapsed, interval, expected;
    };
    const Case cases[] = {
        {5.0, 5.0, 5.0, 10.0},    // on time
        {5.0, 5.3, 5.0, 10.0},    // a little late: the grid is kept
        {5.0, 10.0, 5.0, 15.0},   // exactly one interval late
        {5.0, 17.0, 5.0, 22.0},   // woke 12 s late: one row, the next 5 s later
        {0.5, 0.501, 0.5, 1.0},
    };
    for (const Case& c : cases) {
        SamplerSchedule schedule{false, true, c.interval, c.next_row};
        advance_next_row(schedule, c.elapsed);
        EXPECT_DOUBLE_EQ(schedule.next_row, c.expected) << c.next_row << " at " << c.elapsed;
    }
}

TEST(SamplerSchedule, WaitsForTheEarliestPendingDeadline) {
    struct Case {
        bool screenshot, logging;
        double next_row, elapsed, expected;
    };
    const Case cases[] = {
        {true, false, 0.0, 0.0, 2.0},
        {true, false, 0.0, 1.25, 0.75},
        {false, true, 5.0, 0.0, 5.0},
        {true, true, 5.0, 0.0, 2.0},    // the capture comes before a row due later
        {true, true, 1.5, 1.0, 0.5},    // a row due before the capture
        {false, true, 5.0, 5.25, -0.25},  // overdue: no sleep at all
    };
    for (const Case& c : cases) {
        const SamplerSchedule schedule{c.screenshot, c.logging, 5.0, c.next_row};
        EXPECT_DOUBLE_EQ(wait_seconds(schedule, c.elapsed), c.expected)
            << c.screenshot << c.logging << " next " << c.next_row << " at " << c.elapsed;
    }
}

double timed_sleep(double seconds, int fd) {
    const auto begin = std::chrono::steady_clock::now();
    sleep_on_pipe(seconds, fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

struct PipeSleep : ::testing::Test {
    int ends[2] = {-1, -1};
    void SetUp() override { ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0); }
    void TearDown() override {
        close(ends[0]);
        close(ends[1]);
    }
};

TEST_F(PipeSleep, LastsTheWholeTimeWithoutAWakeByte) {
    for (int fd : {ends[0], -1}) {
        const double slept = timed_sleep(0.25, fd);
        EXPECT_GE(slept, 0.25) << "fd " << fd;
        // Generous: what this guards against is a timeout in the wrong unit.
        EXPECT_LT(slept, 1.0) << "fd " << fd;
    }
}

// Up to the wake byte, however long the interval: one too large for a deadline in whole
// seconds (1e19 and up) must still sleep, not return at once and spin.
TEST_F(PipeSleep, AWakeByteEndsItAtOnce) {
    for (double seconds : {3600.0, 1e19, 1e300}) {
        std::thread waker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const char byte = 1;
            ASSERT_EQ(write(ends[1], &byte, 1), 1);
        });
        const double slept = timed_sleep(seconds, ends[0]);
        waker.join();
        char byte;
        ASSERT_EQ(read(ends[0], &byte, 1), 1);
        EXPECT_GE(slept, 0.04) << seconds;
        EXPECT_LT(slept, 2.0) << seconds;
    }
}

void ignore_signal(int) {}

TEST_F(PipeSleep, AnInterruptedPollSleepsOnForTheRest) {
    // No SA_RESTART, so the signal really interrupts poll with EINTR.
    struct sigaction action{};
    struct sigaction previous{};
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    const pthread_t sleeper = pthread_self();
    std::thread interrupter([sleeper] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            pthread_kill(sleeper, SIGUSR1);
        }
    });
    const double slept = timed_sleep(0.4, ends[0]);
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(slept, 0.4);
    EXPECT_LT(slept, 1.0);
}

// As main() is to the runtime: without it, the test's own frames would catch the exception.
void escapes(const std::function<void()>& fail) noexcept { fail(); }

// What escapes as an exception, on any thread, ends the run with one line on stderr and
// status 1, and the open log still gets its shutdown row.
TEST(EndAfterFailure, AnEscapedExceptionEndsTheRunWithItsShutdownRow) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string stderr_text;
    };
    const std::string header = "timestamp,app,event,process_count,procs_running\n";
    const Case cases[] = {
        {"out of memory on the main thread", [] { throw std::bad_alloc(); },
         "pidpulse: out of memory\n"},
        {"out of memory on another thread",
         [] { std::thread([] { throw std::bad_alloc(); }).join(); }, "pidpulse: out of memory\n"},
        {"any other exception",
         [] {
             throw std::system_error(
                 std::make_error_code(std::errc::resource_unavailable_try_again));
         },
         "pidpulse: Resource temporarily unavailable\n"},
        {"a failure the caller names",
         [] { end_after_failure({"pidpulse: cannot start the background thread: ", "because"}); },
         "pidpulse: cannot start the background thread: because\n"},
    };
    char name[] = "/tmp/pidpulse-failure-XXXXXX";
    const std::filesystem::path dir = mkdtemp(name);
    for (const Case& c : cases) {
        const std::string path = (dir / "log.csv").string();
        std::filesystem::remove(path);
        const ChildResult result = run_in_child({}, [&]() -> std::string {
            std::set_terminate(end_on_uncaught_exception);
            std::string error;
            if (!csv_log().open(path, "pidpulse", {"process_count", "procs_running"}, error))
                return error;
            escapes(c.fail);
            return "went on";
        });
        EXPECT_EQ(result.status, 1) << c.name << ": " << result.report;
        EXPECT_EQ(result.err, c.stderr_text) << c.name;
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        const std::string log = content.str();
        ASSERT_EQ(log.substr(0, header.size()), header) << c.name;
        EXPECT_EQ(log.find(",pidpulse,shutdown,,\n", header.size()), log.size() - 21) << c.name;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
