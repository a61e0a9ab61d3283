#pragma once
// Who forks: each new process or thread counted under the command of the process that
// made it, per interval between two samples, and the commands with the most of them.
//
// Two kinds of source feed it. The kernel's process events (app/proc_connector.cpp) give
// every fork with its parent, so ParentTable counts exactly, remembering each parent's
// command from its first fork until it execs, renames itself or exits. The scan
// (app/task_scan.cpp) finds the tasks that are new at a sample and adds them to a tally
// directly.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct KernelCounts;

constexpr int ORIGIN_ROWS = 5;
// A storm of short-lived parents, each with a name of its own, must not grow memory
// without end: at most this many parents are remembered and commands tallied per interval.
constexpr std::size_t PARENT_LIMIT = 4096;
constexpr std::size_t COMMAND_LIMIT = 4096;
// The command of a parent that was gone before its name could be read.
constexpr const char* UNKNOWN_COMMAND = "(unknown)";
// Where the forks of commands beyond COMMAND_LIMIT go.
constexpr const char* OTHER_COMMANDS = "(other)";

// One command's forks in an interval.
struct OriginRow {
    std::string command;
    uint64_t forks = 0;
    int32_t parent = 0;  // the process that made more than half of them, else 0
};

struct CommandTally {
    uint64_t forks = 0;
    int32_t top_parent = 0;  // the parent that made the most of them
    uint64_t top_forks = 0;
};

// An interval's forks by command.
struct OriginTally {
    std::unordered_map<std::string, CommandTally> commands;
    uint64_t forks = 0;
};

// forks made by one parent; a parent counted twice (its pid reused) counts as two.
void add_forks(OriginTally& tally, const std::string& command, int32_t parent, uint64_t forks);
// The ORIGIN_ROWS commands with the most forks, most first, equal counts by name.
std::vector<OriginRow> top_origins(const OriginTally& tally);

// A parent remembered between its forks.
struct ParentRecord {
    std::string command;
    uint64_t forks = 0;      // counted here in this interval
    int32_t slot = -1;       // its counter in the kernel (KernelCounts), when it has one
    uint64_t slot_base = 0;  // that counter at the start of the interval
};

struct DepartedParent {
    int32_t pid = 0;
    ParentRecord record;
};

struct ParentTable {
    std::string proc_root = "/proc";
    KernelCounts* kernel = nullptr;  // counts the forks of known parents in the kernel
    std::unordered_map<int32_t, ParentRecord> parents;
    // Parents gone in this interval whose kernel counter is read at its end, when the
    // last increments that were under way have landed.
    std::vector<DepartedParent> departed;
    OriginTally tally;  // the forks of parents already gone in this interval
};

// A new task: a process (child_pid == child_tgid) was made by parent_tgid, a thread by its
// own process. A record still under the new process's pid belonged to one that is gone.
void note_fork(ParentTable& table, int32_t parent_tgid, int32_t child_pid, int32_t child_tgid);
// A process that ran a new program: its name is read again at its next fork.
void note_exec(ParentTable& table, int32_t tgid);
// A task that renamed itself; only the main thread's name is the process's.
void note_comm(ParentTable& table, int32_t pid, int32_t tgid, const std::string& command);
// A task that ended; only the main thread's end is the process's.
void note_exit(ParentTable& table, int32_t pid, int32_t tgid);
// Everything counted since the last close; the table goes on with a new interval.
OriginTally close_parents(ParentTable& table);
// Forgets every parent and what was counted (a new watch).
void clear_parents(ParentTable& table);
