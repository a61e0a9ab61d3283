#pragma once
// The small per-task files of /proc that --who reads: a task's command, its stat line and
// its status, each read whole in one go.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/origin_tally.h"

// A task's command name as the kernel keeps it (at most 15 bytes, any bytes but NUL),
// from <proc_root>/<pid>/comm; nothing when the task is gone.
std::optional<std::string> read_command(const std::string& proc_root, int32_t pid);

// The process under pid as a maker of forks: its command, its real user (the first Uid
// of its status) and its service (service_of_cgroup of its cgroup); nothing when it is gone.
std::optional<ForkMaker> read_fork_maker(const std::string& proc_root, int32_t pid);

// The fields of <proc_root>/<pid>/stat that the scan needs.
struct TaskStat {
    int32_t parent = 0;       // ppid: for a thread, the parent of its process
    int32_t session = 0;      // the session's leader's pid
    uint64_t start_ticks = 0; // start time after boot, in clock ticks
};
// The line's command sits in parentheses and may hold blanks and parentheses itself, so
// the fields are counted from the last ')'.
std::optional<TaskStat> parse_task_stat(const std::string& line);
std::optional<TaskStat> read_task_stat(const std::string& proc_root, int32_t pid);
// The Tgid of <proc_root>/<pid>/status: the process a thread belongs to.
std::optional<int32_t> read_task_group(const std::string& proc_root, int32_t pid);
// Whether the process is the first of its pid namespace (the last of its NSpid is 1), which
// adopts the orphans in it.
bool reads_as_namespace_init(const std::string& proc_root, int32_t pid);
// The commands of up to limit ancestors of pid as /proc shows them now, nearest first.
std::vector<std::string> read_ancestor_commands(const std::string& proc_root, int32_t pid,
                                                std::size_t limit);

// The whole of a small file (at most limit bytes); nothing when it cannot be opened.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit = 4096);
