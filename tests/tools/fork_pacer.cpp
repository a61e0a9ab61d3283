// A known load for the accuracy test: RATE short-lived processes per second for SECONDS
// seconds, each forked at its own absolute deadline so a late start does not shift the
// rest of the schedule.
//
//   fork_pacer RATE SECONDS
//
// Prints "start T" when the first child is due and "done N T" after the last one was
// reaped, T being CLOCK_MONOTONIC seconds (the clock Python's time.monotonic reads).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double to_seconds(const timespec& t) { return t.tv_sec + t.tv_nsec / 1e9; }

timespec after(const timespec& start, double seconds) {
    double whole = std::floor(seconds);
    timespec t = start;
    t.tv_sec += static_cast<time_t>(whole);
    t.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        t.tv_sec += 1;
    }
    return t;
}

bool parse_positive(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
    double rate = 0, seconds = 0;
    if (argc != 3 || !parse_positive(argv[1], rate) || !parse_positive(argv[2], seconds)) {
        std::fprintf(stderr, "usage: fork_pacer RATE SECONDS\n");
        return 2;
    }
    const long total = std::lround(rate * seconds);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::printf("start %.6f\n", to_seconds(start));
    std::fflush(stdout);

    long made = 0;
    for (long i = 0; i < total; ++i) {
        timespec due = after(start, i / rate);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork_pacer: fork");
            return 1;
        }
        if (pid == 0) _exit(0);
        // Reaping at once keeps the process table flat and the next deadline honest.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ++made;
    }
    // The schedule covers the whole span, not just up to the last fork.
    timespec end = after(start, seconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("done %ld %.6f\n", made, to_seconds(now));
    return 0;
}
