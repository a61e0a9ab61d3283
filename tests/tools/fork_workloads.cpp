// Workloads whose forks are known, for the tests of the names --who gives: each runs COUNT
// units spread evenly over SECONDS seconds, then prints how many forks each name its
// processes had made.
//
//   fork_workloads WORKLOAD COUNT SECONDS
//
//   daemon        dmz-reaper (a subreaper, which adopts the daemons) starts dmz; per unit
//                 dmz forks a child that renames itself dmz-mid, leads a session of its own,
//                 forks the daemon and ends at once; the daemon (dmz-daemon) lives 1.5 s
//   children      kids forks children that fork once each and end, none renamed
//   exec          chain forks children that run chain-exec (this program under that name),
//                 which forks once and ends 30 ms later, as a program that does some work
//   rename        ren renames itself ren-a, ren-b, ren-c in turn before each fork
//   clone-parent  clp-top forks clp-caller, whose clones (CLONE_PARENT) are clp-top's
//   spawn         spawner makes half its children with posix_spawn (/bin/true), half with
//                 vfork
//   threads       threads starts a thread per unit and joins it
//   reuse         reuser's children (reuse-kid) fork once each and end; then a squatkid,
//                 which never forks, is made on each of their pids (ns_last_pid, as root):
//                 prints "squatting K" (the squatkids that got their pid) and ends them
//                 when its input ends
//
// Prints "made NAME FORKS" for every name, then "done"; exits 1 when a fork failed.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* EXEC_CHILD = "exec-child";
constexpr const char* EXEC_NAME = "chain-exec";
constexpr timespec DAEMON_LIFE{1, 500000000};
constexpr timespec EXEC_CHILD_LIFE{0, 30000000};

using Made = std::map<std::string, long>;

void rename_to(const char* name) { prctl(PR_SET_NAME, name, 0, 0, 0); }

void reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Every child, adopted ones included, until none is left.
void reap_all() {
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

bool exited_well(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child that ends at once; false when it could not be made.
bool fork_once() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid < 0) return false;
    reap(pid);
    return true;
}

// Runs unit(i) count times, the i-th at start + i * seconds / count.
bool paced(long count, double seconds, const std::function<bool(long)>& unit) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long i = 0; i < count; ++i) {
        const double at = seconds * double(i) / double(count);
        timespec due = start;
        due.tv_sec += time_t(at);
        due.tv_nsec += long((at - std::floor(at)) * 1e9);
        if (due.tv_nsec >= 1000000000L) {
            due.tv_nsec -= 1000000000L;
            due.tv_sec += 1;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        if (!unit(i)) return false;
    }
    return true;
}

bool daemoniser(long count, double seconds, Made& made) {
    rename_to("dmz-reaper");
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    const pid_t dmz = fork();
    if (dmz == 0) {
        rename_to("dmz");
        const bool ok = paced(count, seconds, [](long) {
            const pid_t mid = fork();
            if (mid == 0) {
                rename_to("dmz-mid");
                setsid();
                const pid_t daemon = fork();
                if (daemon == 0) {
                    rename_to("dmz-daemon");
                    nanosleep(&DAEMON_LIFE, nullptr);
                    _exit(0);
                }
                _exit(daemon > 0 ? 0 : 1);
            }
            return mid > 0 && exited_well(mid);
        });
        _exit(ok ? 0 : 1);
    }
    if (dmz < 0 || !exited_well(dmz)) return false;
    reap_all();
    made = {{"dmz-reaper", 1}, {"dmz", count}, {"dmz-mid", count}, {"dmz-daemon", 0}};
    return true;
}

bool children(long count, double seconds, Made& made) {
    rename_to("kids");
    made = {{"kids", 2 * count}};
    return paced(count, seconds, [](long) {
        const pid_t child = fork();
        if (child == 0) _exit(fork_once() ? 0 : 1);
        return child > 0 && exited_well(child);
    });
}

// The program the exec chain's children run: one fork.
int exec_child() {
    const bool forked = fork_once();
    nanosleep(&EXEC_CHILD_LIFE, nullptr);
    return forked ? 0 : 1;
}

// Children that end in their own time, counted as they end.
struct Reaped {
    long alive = 0;
    long well = 0;
    void collect(int options) {
        int status = 0;
        while (alive > 0 && waitpid(-1, &status, options) > 0) {
            --alive;
            well += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
};

bool exec_chain(long count, double seconds, Made& made) {
    rename_to("chain");
    char self[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
    char dir[] = "/tmp/fork-workloads-XXXXXX";
    if (size <= 0 || !mkdtemp(dir)) return false;
    self[size] = '\0';
    const std::string program = std::string(dir) + "/" + EXEC_NAME;
    if (symlink(self, program.c_str()) != 0) return false;
    Reaped children;
    bool ok = paced(count, seconds, [&](long) {
        const pid_t child = fork();
        if (child == 0) {
            execl(program.c_str(), EXEC_NAME, EXEC_CHILD, static_cast<char*>(nullptr));
            _exit(1);
        }
        children.alive += child > 0;
        children.collect(WNOHANG);
        return child > 0;
    });
    children.collect(0);
    ok = ok && children.well == count;
    unlink(program.c_str());
    rmdir(dir);
    made = {{"chain", count}, {EXEC_NAME, count}};
    return ok;
}

bool renamer(long count, double seconds, Made& made) {
    const char* names[] = {"ren-a", "ren-b", "ren-c"};
    for (const char* name : names) made[name] = 0;
    return paced(count, seconds, [&](long i) {
        const char* name = names[i % 3];
        rename_to(name);
        made[name] += 1;
        return fork_once();
    });
}

bool clone_parent(long count, double seconds, Made& made) {
    rename_to("clp-top");
    const pid_t caller = fork();
    if (caller == 0) {
        rename_to("clp-caller");
        const bool ok = paced(count, seconds, [](long) {
            const long pid = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr,
                                     nullptr, nullptr);
            if (pid == 0) _exit(0);
            return pid > 0;
        });
        _exit(ok ? 0 : 1);
    }
    if (caller < 0 || !exited_well(caller)) return false;
    // The clones are this process's children.
    reap_all();
    made = {{"clp-top", 1}, {"clp-caller", count}};
    return true;
}

bool spawner(long count, double seconds, Made& made) {
    rename_to("spawner");
    made = {{"spawner", count}};
    return paced(count, seconds, [](long i) {
        pid_t pid = -1;
        if (i % 2 == 0) {
            char name[] = "true";
            char* argv[] = {name, nullptr};
            if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) return false;
        } else if ((pid = vfork()) == 0) {
            _exit(0);
        }
        return pid > 0 && exited_well(pid);
    });
}

bool threads(long count, double seconds, Made& made) {
    rename_to("threads");
    made = {{"threads", count}};
    return paced(count, seconds, [](long) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0)
            return false;
        return pthread_join(thread, nullptr) == 0;
    });
}

// The next process made gets pid, if no one takes it first.
bool aim_at(pid_t pid) {
    FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (!last) return false;
    const bool written = std::fprintf(last, "%ld", static_cast<long>(pid) - 1) > 0;
    return std::fclose(last) == 0 && written;
}

bool reuse(long count, double seconds, Made& made) {
    rename_to("reuser");
    std::vector<pid_t> kids;
    const bool ok = paced(count, seconds, [&](long) {
        const pid_t kid = fork();
        if (kid == 0) {
            rename_to("reuse-kid");
            _exit(fork_once() ? 0 : 1);
        }
        kids.push_back(kid);
        return kid > 0 && exited_well(kid);
    });
    if (!ok) return false;
    std::vector<pid_t> squats;
    long squatting = 0;
    for (const pid_t pid : kids) {
        const bool aimed = aim_at(pid);
        const pid_t squat = fork();
        if (squat == 0) {
            rename_to("squatkid");
            pause();
            _exit(0);
        }
        if (squat < 0) break;
        squats.push_back(squat);
        squatting += aimed && squat == pid;
    }
    std::printf("squatting %ld\n", squatting);
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    for (const pid_t squat : squats) kill(squat, SIGKILL);
    for (const pid_t squat : squats) reap(squat);
    made = {{"reuser", count + long(squats.size())}, {"reuse-kid", count}, {"squatkid", 0}};
    return squats.size() == kids.size();
}

int usage() {
    std::fprintf(stderr, "usage: fork_workloads daemon|children|exec|rename|clone-parent|"
                         "spawn|threads|reuse COUNT SECONDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], EXEC_CHILD) == 0) return exec_child();
    if (argc != 4) return usage();
    const std::map<std::string, bool (*)(long, double, Made&)> workloads{
        {"daemon", daemoniser}, {"children", children},         {"exec", exec_chain},
        {"rename", renamer},    {"clone-parent", clone_parent}, {"spawn", spawner},
        {"threads", threads},   {"reuse", reuse},
    };
    const auto workload = workloads.find(argv[1]);
    char* end = nullptr;
    const long count = std::strtol(argv[2], &end, 10);
    const double seconds = std::strtod(argv[3], nullptr);
    if (workload == workloads.end() || *end != '\0' || count <= 0 || !(seconds > 0))
        return usage();
    Made made;
    const bool ok = workload->second(count, seconds, made);
    for (const auto& [name, forks] : made) std::printf("made %s %ld\n", name.c_str(), forks);
    std::printf("done\n");
    return ok ? 0 : 1;
}
