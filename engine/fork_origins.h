#pragma once
// Exact counting from the kernel's process events (engine/proc_connector.cpp), which give
// every fork with its parent: ParentTable remembers each parent from its first fork until
// it execs, renames itself or exits, and tallies its forks (engine/origin_tally.h).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/origin_tally.h"

struct KernelCounts;

// A parent remembered between its forks.
struct ParentRecord {
    ForkMaker maker;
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
