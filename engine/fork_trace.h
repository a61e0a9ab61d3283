#pragma once
// What the fork tracer (engine/fork_trace.bpf.c) and its reader (engine/fork_trace.cpp)
// share: the maps' keys and values, and their sizes. C, for clang's BPF target and for C++.
#ifndef __bpf__
#include <linux/bpf.h>
#include <linux/types.h>
#endif

// Rows counted per interval, as many as the rows --who tallies; a fork whose row does not
// fit is counted as lost.
#define FORK_TRACE_ROWS 4096
#define FORK_TRACE_COMM_BYTES 16      // TASK_COMM_LEN
#define FORK_TRACE_SERVICE_BYTES 96   // a systemd unit or a container's scope, as named
#define FORK_TRACE_ANCESTORS 3
// Row and program pairs of the children's first programs counted per interval; what does
// not fit goes unshown.
#define FORK_TRACE_RUNS 4096
// The processes whose own forks are counted, for the process that made the most of a row's.
#define FORK_TRACE_PROCESSES 16384
// The rows of one process whose forks it counts apart per interval (a process that renames
// itself, or whose threads have names of their own); past them, its fewest go.
#define FORK_TRACE_PROCESS_ROWS 4

// What a row is: the command of the thread that forked, as it was at the fork, its user
// and its cgroup.
struct fork_row_key {
    __u64 cgroup_id;
    __u32 uid;  // real
    char comm[FORK_TRACE_COMM_BYTES];
    __u32 zero;  // the padding, named so that every key is written whole
};

// A row's forks in the interval, and the process that made the most of them: its pid for
// the row when it made more than half, its ancestors for the row's. Its start time tells a
// pid's later owner from the process that had it before.
struct fork_row_count {
    __u64 forks;
    __u64 maker_forks;
    __u64 maker_start_time;  // of its thread group leader, in ns after boot
    __u32 maker_tgid;
    struct bpf_spin_lock lock;  // over the maker's fields, which change together
    char service[FORK_TRACE_SERVICE_BYTES];  // the leaf of the row's cgroup path
    char ancestors[FORK_TRACE_ANCESTORS][FORK_TRACE_COMM_BYTES];  // nearest first
};

// A program the children of a row's processes ran first after their fork, named as after
// the exec.
struct fork_run_key {
    struct fork_row_key row;
    char program[FORK_TRACE_COMM_BYTES];
};

struct fork_run_count {
    __u64 runs;
    char service[FORK_TRACE_SERVICE_BYTES];  // the leaf of the row's cgroup path
};

#ifdef __cplusplus
#include <cstdint>
#include <string>

#include "engine/origin_tally.h"

struct fork_trace_bpf;

// The program, loaded and attached; nothing without it.
struct ForkTrace {
    fork_trace_bpf* program = nullptr;
    uint32_t generation = 0;
};

// How the program is loaded: as built; or, for the tests of a refusal, with the memory it
// counts in made read-only to it, which the verifier refuses.
enum class ForkTraceLoad { as_built, refused };

// denied: a capability is missing (CAP_BPF or CAP_PERFMON is not effective); absent: this
// build has no tracer; failed: anything else, with the reason and what libbpf and the
// verifier said in error.
enum class ForkTraceOpen { ok, denied, absent, failed };
ForkTraceOpen open_fork_trace(ForkTrace& trace, std::string& error,
                              ForkTraceLoad load = ForkTraceLoad::as_built);
void close_fork_trace(ForkTrace& trace);

// Ends the interval: its forks into tally, one row at a time, and what the rows' children
// ran first; the forks of rows that did not fit are added to lost. False, with the reason,
// when the counts cannot be read. With none_forked (the kernel's counter did not move over
// the interval) and nothing counted, the interval goes on into the next one, which spares
// the wait for programs still counting.
bool read_fork_trace(ForkTrace& trace, OriginTally& tally, uint64_t& lost, std::string& error,
                     bool none_forked = false);
#endif
