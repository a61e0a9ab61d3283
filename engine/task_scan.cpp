#include "engine/task_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/proc_files.h"

namespace {

// The last field of loadavg: "0.26 1.48 1.11 2/251 4219".
std::optional<int32_t> newest_pid(const std::string& proc_root) {
    std::optional<std::string> text = read_small_file(proc_root + "/loadavg", 256);
    if (!text) return std::nullopt;
    const std::size_t space = text->find_last_of(' ');
    if (space == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const long pid = std::strtol(text->c_str() + space + 1, &end, 10);
    if (end == text->c_str() + space + 1 || pid < 0) return std::nullopt;
    return static_cast<int32_t>(pid);
}

std::optional<uint64_t> boot_ticks(const TaskScan& scan) {
    std::optional<std::string> text = read_small_file(scan.proc_root + "/uptime", 256);
    if (!text) return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || !(seconds >= 0)) return std::nullopt;
    return static_cast<uint64_t>(std::floor(seconds * static_cast<double>(scan.ticks_per_second)));
}

int32_t read_pid_max(const std::string& proc_root) {
    std::optional<std::string> text = read_small_file(proc_root + "/sys/kernel/pid_max", 64);
    const long value = text ? std::strtol(text->c_str(), nullptr, 10) : 0;
    return value > 1 && value <= PID_MAX_LIMIT ? static_cast<int32_t>(value) : PID_MAX_LIMIT;
}

// A task made since the previous scan, and by whom as far as /proc tells.
struct NewTask {
    int32_t maker = 0;    // its own process for a thread, its parent for a process
    bool thread = false;
    int32_t session = 0;  // of a process
};

std::optional<NewTask> new_task(const TaskScan& scan, int32_t pid, uint64_t since_ticks) {
    std::optional<TaskStat> stat = read_task_stat(scan.proc_root, pid);
    // A tick of slack for the rounding of the two clocks: only tasks far older than the
    // range, kept by pids the kernel skipped, are to be left out.
    if (!stat || stat->start_ticks + 1 < since_ticks) return std::nullopt;
    std::optional<int32_t> group = read_task_group(scan.proc_root, pid);
    if (!group) return std::nullopt;
    if (*group != pid) return NewTask{*group, true, 0};
    return NewTask{stat->parent, false, stat->session};
}

// What /proc says of a parent, read once per scan.
struct ParentFacts {
    int32_t session = -1;         // -1: gone
    bool adopts_orphans = false;  // its namespace's init
};

ParentFacts facts_of(const TaskScan& scan, int32_t pid) {
    ParentFacts facts;
    if (std::optional<TaskStat> stat = read_task_stat(scan.proc_root, pid)) {
        facts.session = stat->session;
        facts.adopts_orphans = reads_as_namespace_init(scan.proc_root, pid);
    }
    return facts;
}

// Whether the parent /proc names now made the process. An orphan is adopted by its
// namespace's init or a subreaper, which did not make it. A child starts in its maker's
// session and leaves it only by leading one of its own; an orphan that neither shares its
// adopter's session nor leads one was made by someone else. init adopts within its own
// session too: only its children that lead a session, as it starts them, are its own.
bool made_by_parent(int32_t pid, const NewTask& task, const ParentFacts& parent) {
    // A parent gone meanwhile is not known at all, and said so under its pid.
    if (parent.session < 0) return true;
    const bool leads_session = task.session == pid;
    if (parent.adopts_orphans) return leads_session;
    return leads_session || task.session == parent.session;
}

}  // namespace

bool begin_task_scan(TaskScan& scan) {
    scan.ticks_per_second = sysconf(_SC_CLK_TCK);
    scan.pid_max = read_pid_max(scan.proc_root);
    std::optional<int32_t> pid = newest_pid(scan.proc_root);
    if (!pid) return false;
    scan.last_pid = *pid;
    scan.last_ticks = boot_ticks(scan).value_or(0);
    return true;
}

bool scan_new_tasks(TaskScan& scan, OriginTally& tally) {
    std::optional<int32_t> newest = newest_pid(scan.proc_root);
    if (!newest) return false;
    const int32_t now = *newest;
    if (now == scan.last_pid) return true;
    // The pids handed out since the previous scan: (last_pid, now], wrapping at pid_max.
    const int64_t handed_out = now > scan.last_pid
                                   ? int64_t(now) - scan.last_pid
                                   : int64_t(scan.pid_max) - 1 - scan.last_pid + now;
    const int64_t probes = std::min<int64_t>(handed_out, SCAN_PROBE_LIMIT);
    const uint64_t since = scan.last_ticks;
    if (std::optional<uint64_t> ticks = boot_ticks(scan)) scan.last_ticks = *ticks;
    scan.last_pid = now;

    std::unordered_map<int32_t, uint64_t> made;
    std::unordered_map<int32_t, std::unordered_map<std::string, uint64_t>> programs;
    std::unordered_map<int32_t, ParentFacts> parents;
    uint64_t adopted = 0;
    int32_t pid = now;
    for (int64_t i = 0; i < probes; ++i) {
        if (std::optional<NewTask> task = new_task(scan, pid, since)) {
            auto known = parents.find(task->maker);
            if (!task->thread && known == parents.end())
                known = parents.emplace(task->maker, facts_of(scan, task->maker)).first;
            if (task->thread || made_by_parent(pid, *task, known->second)) {
                made[task->maker] += 1;
                if (!task->thread)
                    if (std::optional<std::string> program = read_command(scan.proc_root, pid))
                        programs[task->maker][*program] += 1;
            } else {
                adopted += 1;
            }
        }
        pid = pid > 1 ? pid - 1 : scan.pid_max - 1;
    }
    add_forks(tally, maker_named(UNKNOWN_PARENT), 0, adopted);
    for (const auto& [maker_pid, forks] : made) {
        const ForkMaker maker = read_fork_maker(scan.proc_root, maker_pid)
                                    .value_or(maker_named(UNKNOWN_COMMAND));
        add_forks(tally, maker, maker_pid, forks);
        std::vector<std::string> ancestors =
            read_ancestor_commands(scan.proc_root, maker_pid, ANCESTOR_LIMIT);
        if (!ancestors.empty()) add_ancestry(tally, maker, std::move(ancestors));
        for (const auto& [program, count] : programs[maker_pid])
            add_children_run(tally, maker, program, count);
    }
    return true;
}
