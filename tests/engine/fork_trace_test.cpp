// The fork tracepoint's program on the real kernel, as root: workloads whose forks are
// known, each under names of its own, are counted under those names and no other, however
// their processes rename, exec, exit or hand their pids on; what their children run first
// is shown beside the names that made them.
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fork_trace.h"
#include "engine/sampling.h"
#include "engine/who.h"

extern char** environ;

namespace {

constexpr int FORKS = 400;
constexpr double TOLERANCE = 0.01;

void rename_to(const char* name) { prctl(PR_SET_NAME, name, 0, 0, 0); }

// Waits for every child, then ends this workload's process.
[[noreturn]] void reap_and_exit() {
    while (wait(nullptr) > 0 || errno == EINTR) {
    }
    _exit(0);
}

pid_t fork_exiting() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    return child;
}

// A double-forking daemoniser: each middle child forks the daemon and exits at once; the
// daemon never forks.
void daemoniser() {
    for (int i = 0; i < FORKS; ++i) {
        if (fork() == 0) {
            rename_to("ftw-dmz-mid");
            if (fork() == 0) {
                rename_to("ftw-daemon");
                usleep(2000);
                _exit(0);
            }
            _exit(0);
        }
        wait(nullptr);
    }
}

// Children that fork once and exit, under the name they were born with.
void children_fork_once() {
    for (int i = 0; i < FORKS; ++i) {
        if (fork() == 0) {
            fork_exiting();
            reap_and_exit();
        }
    }
}

// Each child runs a program of another name that forks once.
void exec_chain() {
    std::string dir = std::filesystem::temp_directory_path() / "ftw-exec.XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) _exit(3);
    const std::string shell = dir + "/ftw-exec-sh";
    std::filesystem::create_symlink("/bin/sh", shell);
    for (int i = 0; i < FORKS; ++i) {
        if (fork() == 0) {
            execl(shell.c_str(), shell.c_str(), "-c", ": & wait", nullptr);
            _exit(127);
        }
        wait(nullptr);
    }
    std::filesystem::remove(shell);
    std::filesystem::remove(dir);
}

// A name of its own before each fork, in turn.
void renamer() {
    const char* const names[] = {"ftw-ren-0", "ftw-ren-1", "ftw-ren-2", "ftw-ren-3"};
    for (int i = 0; i < FORKS; ++i) {
        rename_to(names[i % 4]);
        fork_exiting();
    }
}

// The caller forks, its parent gets the children.
void clone_parent() {
    if (fork() == 0) {
        rename_to("ftw-cp");
        for (int i = 0; i < FORKS; ++i) {
            if (syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0) == 0) _exit(0);
        }
        _exit(0);
    }
}

void spawn_and_vfork() {
    char program[] = "/bin/true";
    char* const argv[] = {program, nullptr};
    for (int i = 0; i < FORKS / 2; ++i) {
        pid_t child;
        if (posix_spawn(&child, program, nullptr, nullptr, argv, environ) == 0)
            waitpid(child, nullptr, 0);
        if ((child = vfork()) == 0) _exit(0);
        waitpid(child, nullptr, 0);
    }
}

void thread_storm() {
    for (int i = 0; i < FORKS; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; },
                           nullptr) == 0)
            pthread_join(thread, nullptr);
    }
}

// A child at pid, as root may ask (clone3's set_tid); -1 when the kernel refuses.
pid_t fork_at(pid_t pid) {
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<uint64_t>(&pid);
    args.set_tid_size = 1;
    return static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
}

// A maker at a pid forks and exits; a squatter that never forks takes the pid; then
// another maker of the same name forks under it as well.
void reused_pid() {
    const pid_t first = fork();
    if (first == 0) {
        rename_to("ftw-reuse");
        for (int i = 0; i < FORKS / 2; ++i) fork_exiting();
        reap_and_exit();
    }
    waitpid(first, nullptr, 0);
    const pid_t squatter = fork_at(first);
    if (squatter == 0) {
        rename_to("ftw-squat");
        _exit(0);
    }
    if (squatter < 0) _exit(3);
    waitpid(squatter, nullptr, 0);
    const pid_t second = fork_at(first);
    if (second == 0) {
        rename_to("ftw-reuse");
        for (int i = 0; i < FORKS / 2; ++i) fork_exiting();
        reap_and_exit();
    }
    if (second < 0) _exit(3);
}

// Whose pid a name's row shows: the workload's own process's, none (no one process made
// more than half of the row's forks), or that of another of the workload's processes.
enum class Shown { own, none, other };

struct Made {
    uint64_t forks;
    Shown pid;
};

struct Workload {
    const char* name;  // the workload's own process's name
    void (*run)();
    std::map<std::string, Made> forks;  // what each name makes
    std::vector<std::string> idle;      // names that make none
    // What the children of each name run first, most first; the others' run none.
    std::map<std::string, std::vector<std::string>> runs{};
};

constexpr Shown OWN = Shown::own;
constexpr Shown NONE = Shown::none;

const std::vector<Workload>& workloads() {
    static const std::vector<Workload> table{
        {"ftw-dmz", daemoniser, {{"ftw-dmz", {FORKS, OWN}}, {"ftw-dmz-mid", {FORKS, NONE}}},
         {"ftw-daemon"}},
        // Half of them by the workload, half by its children: none has more.
        {"ftw-parent", children_fork_once, {{"ftw-parent", {2 * FORKS, NONE}}}, {}},
        {"ftw-exec", exec_chain, {{"ftw-exec", {FORKS, OWN}}, {"ftw-exec-sh", {FORKS, NONE}}},
         {}, {{"ftw-exec", {"ftw-exec-sh"}}}},
        {"ftw-ren", renamer,
         {{"ftw-ren-0", {FORKS / 4, OWN}}, {"ftw-ren-1", {FORKS / 4, OWN}},
          {"ftw-ren-2", {FORKS / 4, OWN}}, {"ftw-ren-3", {FORKS / 4, OWN}}},
         {"ftw-ren"}},
        {"ftw-cp-parent", clone_parent,
         {{"ftw-cp-parent", {1, OWN}}, {"ftw-cp", {FORKS, Shown::other}}}, {}},
        {"ftw-spawn", spawn_and_vfork, {{"ftw-spawn", {FORKS, OWN}}}, {"true"},
         {{"ftw-spawn", {"true"}}}},
        {"ftw-threads", thread_storm, {{"ftw-threads", {FORKS, OWN}}}, {}},
        // Two processes at one pid, half each: the pid is no one's.
        {"ftw-pids", reused_pid, {{"ftw-pids", {3, OWN}}, {"ftw-reuse", {FORKS, NONE}}},
         {"ftw-squat"}},
    };
    return table;
}

std::map<std::string, uint64_t> forks_by_name(const OriginTally& tally) {
    std::map<std::string, uint64_t> forks;
    for (const auto& [maker, entry] : tally.commands) forks[maker.command] += entry.forks;
    return forks;
}

// The pid each name's row shows, 0 for none.
std::map<std::string, int32_t> pids_by_name(const OriginTally& tally) {
    std::map<std::string, int32_t> pids;
    for (const OriginRow& row : top_origins(tally, tally.commands.size()))
        pids[row.maker.command] = row.parent;
    return pids;
}

// What the children of each of names ran, as its row shows it.
std::map<std::string, std::vector<std::string>> runs_by_name(
    const OriginTally& tally, const std::map<std::string, Made>& names) {
    std::map<std::string, std::vector<std::string>> runs;
    for (const OriginRow& row : top_origins(tally, tally.commands.size()))
        if (names.count(row.maker.command) && !row.children_run.empty())
            runs[row.maker.command] = row.children_run;
    return runs;
}

// A row as the console shows it, but for the ancestors, user and service, which are the
// test's own.
struct RunRow {
    std::string command;
    uint64_t forks;
    int32_t parent;
    std::vector<std::string> children_run;
    bool operator==(const RunRow&) const = default;
};

void PrintTo(const RunRow& row, std::ostream* os) {
    *os << "{" << row.command << ", " << row.forks << ", " << row.parent << ", {";
    for (const std::string& program : row.children_run) *os << program << " ";
    *os << "}}";
}

class ForkTraceTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "loading the fork tracer needs root";
        std::string error;
        switch (open_fork_trace(trace, error)) {
        case ForkTraceOpen::ok: break;
        case ForkTraceOpen::absent: GTEST_SKIP() << "built without the fork tracer";
        case ForkTraceOpen::denied: GTEST_SKIP() << "this kernel refuses BPF programs here";
        case ForkTraceOpen::failed: FAIL() << error;
        }
    }
    void TearDown() override { close_fork_trace(trace); }

    // The interval of one run of workload: every fork counted since the last read.
    OriginTally counted(const std::function<void()>& work, uint64_t& lost) {
        OriginTally before;
        std::string error;
        EXPECT_TRUE(read_fork_trace(trace, before, lost, error)) << error;
        lost = 0;
        work();
        OriginTally tally;
        EXPECT_TRUE(read_fork_trace(trace, tally, lost, error)) << error;
        return tally;
    }

    ForkTrace trace;
};

// pid, when given, is set to the workload's process.
void run_workload(const Workload& workload, pid_t* pid = nullptr) {
    const pid_t child = fork();
    if (child == 0) {
        rename_to(workload.name);
        workload.run();
        reap_and_exit();
    }
    if (pid != nullptr) *pid = child;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << workload.name << " " << status;
}

TEST_F(ForkTraceTest, EveryWorkloadsForksCarryItsOwnNames) {
    for (const Workload& workload : workloads()) {
        SCOPED_TRACE(workload.name);
        uint64_t lost = 0;
        pid_t own = 0;
        const OriginTally tally = counted([&] { run_workload(workload, &own); }, lost);
        const auto forks = forks_by_name(tally);
        auto pids = pids_by_name(tally);
        EXPECT_EQ(lost, 0u);
        EXPECT_EQ(runs_by_name(tally, workload.forks), workload.runs);
        for (const auto& [name, want] : workload.forks) {
            const uint64_t got = forks.count(name) ? forks.at(name) : 0;
            EXPECT_LE(std::abs(double(got) - double(want.forks)), TOLERANCE * double(want.forks))
                << name << ": " << got << " of " << want.forks;
            if (want.pid == Shown::other)
                EXPECT_NE(pids[name], 0) << name;
            else
                EXPECT_EQ(pids[name], want.pid == OWN ? own : 0) << name;
        }
        for (const std::string& name : workload.idle)
            EXPECT_EQ(forks.count(name), 0u) << name << " made no fork";
    }
}

// Every child of the chain's maker runs the shell: its row shows it, and the shells' row,
// whose children run nothing, shows none.
TEST_F(ForkTraceTest, TheExecChainsMakerShowsWhatItsChildrenRun) {
    uint64_t lost = 0;
    pid_t maker = 0;
    const OriginTally tally = counted([&] { run_workload(workloads()[2], &maker); }, lost);
    std::vector<RunRow> rows;
    for (const OriginRow& row : top_origins(tally, tally.commands.size()))
        if (row.maker.command.starts_with("ftw-exec"))
            rows.push_back({row.maker.command, row.forks, row.parent, row.children_run});
    EXPECT_EQ(rows, (std::vector<RunRow>{{"ftw-exec", FORKS, maker, {"ftw-exec-sh"}},
                                         {"ftw-exec-sh", FORKS, 0, {}}}));
}

constexpr int MANY = FORK_TRACE_ROWS + 600;

void one_name(int) { rename_to("ftw-many"); }

void names_apart(int i) { rename_to(("ftw-m-" + std::to_string(i)).c_str()); }

// MANY children of the workload, each renamed by NAME and forking once; reaped a few at a
// time, so that the pids stay within pid_max.
template <void (*NAME)(int)>
void many_children() {
    for (int i = 0; i < MANY; ++i) {
        if (fork() == 0) {
            NAME(i);
            fork_exiting();
            reap_and_exit();
        }
        if (i % 64 == 63)
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
    }
}

// More processes of one name in one interval than the table holds rows: one row, all named.
TEST_F(ForkTraceTest, ProcessesOfOneNameShareTheirRow) {
    const Workload many{"ftw-many-root", many_children<one_name>, {}, {}};
    uint64_t lost = 0;
    const auto forks = forks_by_name(counted([&] { run_workload(many); }, lost));
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(forks.at("ftw-many-root"), uint64_t(MANY));
    EXPECT_EQ(forks.at("ftw-many"), uint64_t(MANY));
}

// More rows in one interval than the table holds: the forks of those that found no room
// are counted as lost, none twice, and the rows already in keep counting.
TEST_F(ForkTraceTest, RowsBeyondTheTableAreCountedAsLost) {
    const Workload many{"ftw-many-root", many_children<names_apart>, {}, {}};
    uint64_t lost = 0;
    const auto forks = forks_by_name(counted([&] { run_workload(many); }, lost));
    EXPECT_EQ(forks.at("ftw-many-root"), uint64_t(MANY));
    uint64_t named = 0;
    for (const auto& [name, made] : forks)
        if (name.starts_with("ftw-m-")) {
            EXPECT_EQ(made, 1u) << name;
            named += made;
        }
    EXPECT_LE(named, uint64_t(MANY));
    EXPECT_GE(lost, uint64_t(MANY - FORK_TRACE_ROWS));
    EXPECT_GE(named + lost, uint64_t(MANY)) << named << " named, " << lost << " lost";
}

// A read told that the kernel's counter did not move still takes what was counted, and
// one that finds nothing counted leaves the interval open: the next read takes all of it.
TEST_F(ForkTraceTest, AReadToldNoneForkedLosesNothing) {
    const Workload storm{"ftw-told", thread_storm, {}, {}};
    std::string error;
    uint64_t lost = 0;
    OriginTally before, told, next;
    ASSERT_TRUE(read_fork_trace(trace, before, lost, error)) << error;
    run_workload(storm);
    ASSERT_TRUE(read_fork_trace(trace, told, lost, error, true)) << error;
    EXPECT_EQ(forks_by_name(told).at("ftw-told"), uint64_t(FORKS));
    ASSERT_TRUE(read_fork_trace(trace, before, lost, error, true)) << error;
    run_workload(storm);
    ASSERT_TRUE(read_fork_trace(trace, next, lost, error)) << error;
    EXPECT_EQ(forks_by_name(next).at("ftw-told"), uint64_t(FORKS));
    EXPECT_EQ(lost, 0u);
}

// Everything the kernel's counter counts, the program counts: the same step.
TEST_F(ForkTraceTest, CountsWhatTheKernelsCounterCounts) {
    uint64_t lost = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    const OriginTally tally = counted(
        [&] {
            ASSERT_TRUE(read_fork_total(start));
            for (int round = 0; round < 10; ++round) run_workload(workloads()[1]);
            ASSERT_TRUE(read_fork_total(end));
        },
        lost);
    // Every fork of the machine counts here, so other work that makes more processes than
    // the table holds in these seconds leaves some unnamed: then nothing exact can be said.
    if (lost > 0)
        GTEST_SKIP() << lost << " forks not named: the machine made more than "
                     << "the table's makers beside this test";
    const double step = double(end - start);
    EXPECT_LE(std::abs(double(tally.forks) - step), TOLERANCE * step)
        << tally.forks << " counted, the counter's step " << step;
}

}  // namespace

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What open says of the program refused: nothing when this build or user cannot load it.
std::optional<std::string> refusal() {
    ForkTrace trace;
    std::string error;
    const ForkTraceOpen opened = open_fork_trace(trace, error, ForkTraceLoad::refused);
    if (opened == ForkTraceOpen::absent || opened == ForkTraceOpen::denied) return std::nullopt;
    EXPECT_EQ(opened, ForkTraceOpen::failed);
    return error;
}

const std::string BEGIN_LOG = "libbpf: prog 'count_new_task': -- BEGIN PROG LOAD LOG --";
const std::string END_LOG = "-- END PROG LOAD LOG --";
// The first write of the program's, at an offset of the layout the compiler chose.
const std::string REASON = "write into map forbidden, value_size=";

// What is said of the program refused, the verifier's log but for its reason left out; and
// how many lines that log had.
std::pair<std::vector<std::string>, std::ptrdiff_t> without_log(std::vector<std::string> lines) {
    const auto begin = std::find(lines.begin(), lines.end(), BEGIN_LOG);
    const auto end = std::find(begin, lines.end(), END_LOG);
    if (end == lines.end()) return {lines, 0};
    const std::ptrdiff_t logged = end - begin - 1;
    lines.erase(std::remove_if(begin + 1, end,
                               [](const std::string& line) { return !line.starts_with(REASON); }),
                end);
    for (std::string& line : lines)
        if (line.starts_with(REASON)) line = REASON;
    return {lines, logged};
}

// A program the verifier refuses: open says why, with libbpf's words and the verifier's
// log: the instructions it went through, then its reason and what it took.
TEST(ForkTraceRefused, SaysWhyWithTheVerifiersLog) {
    const std::optional<std::string> error = refusal();
    if (!error) GTEST_SKIP() << "built without the fork tracer, or not root";
    const std::vector<std::string> lines = lines_of(*error);
    const auto [said, logged] = without_log(lines);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "the fork tracepoint's program cannot be used: Permission denied",
                        "libbpf: prog 'count_new_task': BPF program load failed: Permission denied",
                        BEGIN_LOG, REASON, END_LOG,
                        "libbpf: prog 'count_new_task': failed to load: -13",
                        "libbpf: failed to load object 'fork_trace_bpf'",
                        "libbpf: failed to load BPF skeleton 'fork_trace_bpf': -13"}));
    EXPECT_GT(logged, 10);
    const auto end = std::find(lines.begin(), lines.end(), END_LOG);
    ASSERT_NE(end, lines.end());
    EXPECT_TRUE((end - 2)->starts_with(REASON)) << *(end - 2);
    EXPECT_TRUE((end - 1)->starts_with("processed ")) << *(end - 1);
}

// --who says it once on stderr, the log line by line, and goes on with the process events.
TEST(ForkTraceRefused, WhoSaysItOnceAndGoesOn) {
    const std::optional<std::string> error = refusal();
    if (!error) GTEST_SKIP() << "built without the fork tracer, or not root";
    const std::vector<std::string> lines = lines_of(*error);

    char path[] = "/tmp/ftw-stderr.XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    WhoEngine who;
    open_who(who, {.trace_load = ForkTraceLoad::refused});
    const OriginSource source = who.source;
    report_who(who, SampleRow{0, 1.0, 1, "", 0, 1.0});
    close_who(who);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text(1 << 20, '\0');
    text.resize(static_cast<std::size_t>(pread(file, text.data(), text.size(), 0)));
    close(file);
    // The reason's first line, then each of the others under it.
    std::vector<std::string> said = lines_of(text);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), "pidpulse: " + lines.front() + "; --who goes on without it");
    said.front() = lines.front();
    for (auto line = said.begin() + 1; line != said.end(); ++line) {
        EXPECT_TRUE(line->starts_with("pidpulse:   ")) << *line;
        line->erase(0, std::string("pidpulse:   ").size());
    }
    EXPECT_EQ(without_log(said), without_log(lines));
    EXPECT_EQ(source, OriginSource::exact);
}
