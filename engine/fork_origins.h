#pragma once
// Exact counting from the kernel's process events (engine/proc_connector.cpp), which give
// every fork with its parent, in order. ParentTable follows the processes it has met: a
// child starts with its parent's name, user and service and keeps them until it runs a
// program or renames itself, so that a fork counts under the name its maker had at that
// event, whenever the event is read. Only a process met by neither its fork nor a rename is
// named from /proc, and only when the process found there was already alive at the event
// (its start time), so that a pid taken by someone else since is not credited.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/origin_tally.h"

using MakerRef = std::shared_ptr<const ForkMaker>;

// A process the table has met.
struct ParentRecord {
    MakerRef maker;  // as it is now; never null
    // Its parent, grandparent and great-grandparent as they were when each forked the next,
    // nearest first; null where not known.
    std::array<MakerRef, ANCESTOR_LIMIT> ancestors;
    uint64_t forks = 0;        // made in this interval
    bool ran_program = false;  // has run a program since its fork
    bool gone = false;         // was gone before its program's name could be read
    uint64_t active = 0;       // the table's count of records made when it was or last forked
};

struct ParentTable {
    std::string proc_root = "/proc";
    long ticks_per_second = 100;  // of the start times in /proc
    // CLOCK_BOOTTIME less CLOCK_MONOTONIC: the events' clock against the start times'.
    int64_t boot_offset_ns = 0;
    std::unordered_map<int32_t, ParentRecord> parents;
    uint64_t remembered = 0;  // records made so far
    OriginTally tally;  // the forks of processes already gone in this interval
};

// What a process is called whose own name could not be read, but whose parent is known.
std::string child_of(const std::string& parent_command);

// Each event with the kernel's time of it (CLOCK_MONOTONIC, in nanoseconds).
// A new task: a process (child_pid == child_tgid) was made by parent_tgid, a thread by its
// own process. A record still under the new process's pid belonged to one that is gone.
void note_fork(ParentTable& table, int32_t parent_tgid, int32_t child_pid, int32_t child_tgid,
               uint64_t at_ns);
// A process that ran a new program: its name is read now, the earliest it can be.
void note_exec(ParentTable& table, int32_t tgid, uint64_t at_ns);
// A task that renamed itself; only the main thread's name is the process's.
void note_comm(ParentTable& table, int32_t pid, int32_t tgid, const std::string& command,
               uint64_t at_ns);
// A task that ended; only the main thread's end is the process's. A kernel that narrows
// the events sends none: the table holds the dead until it needs their room, and a pid taken
// again is known by its fork.
void note_exit(ParentTable& table, int32_t pid, int32_t tgid);
// Everything counted since the last close; the table goes on with a new interval.
OriginTally close_parents(ParentTable& table);
// Forgets every process and what was counted (a new watch).
void clear_parents(ParentTable& table);
