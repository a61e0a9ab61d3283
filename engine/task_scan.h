#pragma once
// Who forks, without the kernel's process events: at each sample, the tasks that are new
// since the previous one, found in /proc and counted under the command of their maker
// (a process's parent, a thread's own process). A task that came and went between two
// scans is never seen; the caller sets what was found against the counter's step.
//
// New tasks are found by their pids: the kernel hands pids out in order (wrapping at
// pid_max), and /proc/loadavg names the latest, so the tasks made since the previous scan
// hold the pids after the one it named. Only those are looked at, threads included
// (/proc/TID exists for every thread), so a scan costs what was made, not what exists. A
// pid in that range may still belong to a task older than the range (the kernel skips
// pids in use when it wraps): its start time tells. A process whose parent has ended has
// been adopted by another (init, a subreaper) that did not make it: it counts under
// UNKNOWN_PARENT, never under its adopter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/fork_origins.h"

// Where the scan counts the processes whose maker it cannot tell.
constexpr const char* UNKNOWN_PARENT = "(parent unknown)";
// Pids looked at per scan, the newest first; a storm beyond it shows as low coverage.
constexpr std::size_t SCAN_PROBE_LIMIT = 8192;
// The kernel's largest pid_max, used when /proc/sys/kernel/pid_max cannot be read.
constexpr int32_t PID_MAX_LIMIT = 4194304;

struct TaskScan {
    std::string proc_root = "/proc";
    int32_t last_pid = 0;       // the newest pid at the previous scan
    uint64_t last_ticks = 0;    // the boot clock at the previous scan, in clock ticks
    int32_t pid_max = PID_MAX_LIMIT;
    long ticks_per_second = 100;
};

// The baseline of the first scan; false when <proc_root>/loadavg cannot be read.
bool begin_task_scan(TaskScan& scan);
// Adds the tasks made since the previous scan that still exist to tally; false (tally
// unchanged) when <proc_root>/loadavg cannot be read.
bool scan_new_tasks(TaskScan& scan, OriginTally& tally);
