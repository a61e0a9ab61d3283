#pragma once
// What the fork tracer (engine/fork_trace.bpf.c) and its reader (engine/fork_trace.cpp)
// share: the maps' keys and values, and their sizes. C, for clang's BPF target and for C++.
#ifndef __bpf__
#include <linux/types.h>
#endif

// Makers counted per interval; a fork whose maker does not fit is counted as lost.
#define FORK_TRACE_MAKERS 16384
#define FORK_TRACE_COMM_BYTES 16      // TASK_COMM_LEN
#define FORK_TRACE_SERVICE_BYTES 96   // a systemd unit or a container's scope, as named
#define FORK_TRACE_ANCESTORS 3
// Maker and program pairs of the children's first programs counted per interval; what does
// not fit goes unshown.
#define FORK_TRACE_RUNS 4096

// The process that forked, as it was at the fork. Its start time tells a pid's later
// owner from the process that had it before.
struct fork_maker_key {
    __u64 start_time;  // of its thread group leader, in ns after boot
    __u64 cgroup_id;
    __u32 tgid;
    __u32 uid;         // real
    char comm[FORK_TRACE_COMM_BYTES];  // of the thread that forked
};

// Its forks in the interval, and what was around it at its first fork.
struct fork_maker_count {
    __u64 forks;
    char service[FORK_TRACE_SERVICE_BYTES];  // the leaf of its cgroup path
    char ancestors[FORK_TRACE_ANCESTORS][FORK_TRACE_COMM_BYTES];  // nearest first
};

// A program a maker's children ran first after their fork, named as after the exec.
struct fork_run_key {
    struct fork_maker_key maker;
    char program[FORK_TRACE_COMM_BYTES];
};

struct fork_run_count {
    __u64 runs;
    char service[FORK_TRACE_SERVICE_BYTES];  // the leaf of the maker's cgroup path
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

// denied: a capability is missing (CAP_BPF and CAP_PERFMON); absent: this build has no
// tracer; failed: anything else, with the reason and what the verifier said in error.
enum class ForkTraceOpen { ok, denied, absent, failed };
ForkTraceOpen open_fork_trace(ForkTrace& trace, std::string& error);
void close_fork_trace(ForkTrace& trace);

// Ends the interval: its forks into tally, one maker at a time, and what the makers'
// children ran first; the forks of makers that did not fit are added to lost. False, with the reason, when the counts cannot be read.
bool read_fork_trace(ForkTrace& trace, OriginTally& tally, uint64_t& lost, std::string& error);
#endif
