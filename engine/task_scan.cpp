#include "engine/task_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_map>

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

// Who made the task under pid, if it is new: its own process for a thread, its parent for
// a process.
std::optional<int32_t> maker_of_new_task(const TaskScan& scan, int32_t pid, uint64_t since_ticks) {
    std::optional<TaskStat> stat = read_task_stat(scan.proc_root, pid);
    // A tick of slack for the rounding of the two clocks: only tasks far older than the
    // range, kept by pids the kernel skipped, are to be left out.
    if (!stat || stat->start_ticks + 1 < since_ticks) return std::nullopt;
    std::optional<int32_t> group = read_task_group(scan.proc_root, pid);
    if (!group) return std::nullopt;
    return *group != pid ? *group : stat->parent;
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
    int32_t pid = now;
    for (int64_t i = 0; i < probes; ++i) {
        if (std::optional<int32_t> maker = maker_of_new_task(scan, pid, since)) made[*maker] += 1;
        pid = pid > 1 ? pid - 1 : scan.pid_max - 1;
    }
    for (const auto& [maker, forks] : made) {
        add_forks(tally, read_fork_maker(scan.proc_root, maker).value_or(maker_named(UNKNOWN_COMMAND)),
                  maker, forks);
    }
    return true;
}
