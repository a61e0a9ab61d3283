// A known load for the accuracy tests and the benchmarks: RATE new processes per second
// for SECONDS seconds, each forked at its own absolute deadline so a late start does not
// shift the rest of the schedule.
//
//   fork_pacer [--name NAME] [--linger SECONDS] [--vfork | --relay] RATE SECONDS
//
// --name renames the pacer (its command, as /proc/PID/comm and the process events show
// it) before the first fork. --linger keeps each child alive for that long, so that a
// scan of /proc can find it; the pacer reaps them as they end. --vfork makes the children
// with vfork, which costs a fraction of a fork: enough for a storm of tens of thousands a
// second from a few pacers (it does not go with --linger). --relay makes each child a
// short-lived parent that makes one child of its own and ends with it: RATE new parents a
// second and twice as many forks, the load of a machine running short scripts.
//
// Prints "start T" when the first child is due and "done N T" after the last one was
// reaped, T being CLOCK_MONOTONIC seconds (the clock Python's time.monotonic reads); with
// --relay N counts the parents, each of which forked once more.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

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

bool parse_positive(const char* text, double& value, bool zero_allowed = false) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) &&
           (value > 0 || (zero_allowed && value == 0));
}

void sleep_until(const timespec& due) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

// The child ends at once, before the parent (stopped until then) goes on.
__attribute__((noinline)) pid_t spawn_vforked() {
    const pid_t pid = vfork();
    if (pid == 0) _exit(0);
    return pid;
}

pid_t spawn_forked(const timespec& linger) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (linger.tv_sec > 0 || linger.tv_nsec > 0) nanosleep(&linger, nullptr);
        _exit(0);
    }
    return pid;
}

// A parent of one, gone as soon as its child is.
pid_t spawn_relay() {
    const pid_t pid = fork();
    if (pid == 0) {
        const pid_t child = spawn_vforked();
        if (child > 0) waitpid(child, nullptr, 0);
        _exit(child > 0 ? 0 : 1);
    }
    return pid;
}

int usage() {
    std::fprintf(stderr,
                 "usage: fork_pacer [--name NAME] [--linger SECONDS] [--vfork | --relay] RATE "
                 "SECONDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = nullptr;
    double linger = 0;
    bool use_vfork = false;
    bool relay = false;
    int at = 1;
    for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
        const std::string option = argv[at];
        if (option == "--name" && at + 1 < argc) {
            name = argv[++at];
        } else if (option == "--linger" && at + 1 < argc &&
                   parse_positive(argv[at + 1], linger, true)) {
            ++at;
        } else if (option == "--vfork") {
            use_vfork = true;
        } else if (option == "--relay") {
            relay = true;
        } else {
            return usage();
        }
    }
    double rate = 0, seconds = 0;
    // A vforked child that lingered would hold its parent up all that time; a relay's
    // children do not linger.
    if (argc - at != 2 || !parse_positive(argv[at], rate) ||
        !parse_positive(argv[at + 1], seconds) || ((use_vfork || relay) && linger > 0) ||
        (use_vfork && relay))
        return usage();
    if (name) prctl(PR_SET_NAME, name, 0, 0, 0);
    const long total = std::lround(rate * seconds);
    const timespec pause{static_cast<time_t>(linger),
                         static_cast<long>((linger - std::floor(linger)) * 1e9)};
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::printf("start %.6f\n", to_seconds(start));
    std::fflush(stdout);

    long made = 0;
    long alive = 0;
    for (long i = 0; i < total; ++i) {
        sleep_until(after(start, i / rate));
        const pid_t pid = relay ? spawn_relay() : use_vfork ? spawn_vforked() : spawn_forked(pause);
        if (pid < 0) {
            std::perror("fork_pacer: fork");
            return 1;
        }
        ++made;
        if (linger > 0 || relay) {
            // Lingering children and relays are reaped as they end, without waiting for them.
            ++alive;
            while (alive > 0 && waitpid(-1, nullptr, WNOHANG) > 0) --alive;
        } else {
            // Reaping at once keeps the process table flat and the next deadline honest.
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    while (alive > 0) {
        if (waitpid(-1, nullptr, 0) > 0) {
            --alive;
        } else if (errno != EINTR) {
            break;
        }
    }
    // The schedule covers the whole span, not just up to the last fork.
    sleep_until(after(start, seconds));
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("done %ld %.6f\n", made, to_seconds(now));
    return 0;
}
