// SPDX-License-Identifier: MIT OR GPL-2.0
// Counts every new task on the scheduler's fork tracepoint under the process that made
// it, as that process is at this instant. The tracepoint fires in the caller (current),
// also for CLONE_PARENT, whose child's parent is someone else, and for new threads, as the
// kernel's own counter of forks counts them.
//
// Two maps take turns: the program counts into the one the generation names; the reader
// turns the generation, waits until no program can still be counting into the other
// (RCU, which the tracepoint's programs run under), and then reads and empties it.
#include "vmlinux.h"
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "engine/fork_trace.h"

#define MAKER_MAP                                      \
    struct {                                           \
        __uint(type, BPF_MAP_TYPE_HASH);               \
        __uint(max_entries, FORK_TRACE_MAKERS);        \
        __type(key, struct fork_maker_key);            \
        __type(value, struct fork_maker_count);        \
    }

MAKER_MAP makers_even SEC(".maps");
MAKER_MAP makers_odd SEC(".maps");

volatile __u32 generation;
__u64 lost[2];  // forks whose maker did not fit, per map

// The first fork of a maker in the interval: what user space shows beside its count.
static __always_inline void note_context(struct task_struct *task,
                                         struct fork_maker_count *count) {
    const char *leaf = BPF_CORE_READ(task, cgroups, dfl_cgrp, kn, name);
    if (leaf) bpf_probe_read_kernel_str(count->service, sizeof count->service, leaf);
    struct task_struct *up = BPF_CORE_READ(task, real_parent);
    for (int i = 0; i < FORK_TRACE_ANCESTORS; i++) {
        // Up to, not including, the idle task the first process hangs from.
        if (!up || BPF_CORE_READ(up, pid) == 0) break;
        BPF_CORE_READ_STR_INTO(&count->ancestors[i], up, comm);
        up = BPF_CORE_READ(up, real_parent);
    }
}

static __always_inline void count_fork(void *makers, __u32 turn) {
    struct task_struct *task = (struct task_struct *)bpf_get_current_task();
    struct fork_maker_key key = {};
    key.start_time = BPF_CORE_READ(task, group_leader, start_time);
    key.cgroup_id = bpf_get_current_cgroup_id();
    key.tgid = bpf_get_current_pid_tgid() >> 32;
    key.uid = (__u32)bpf_get_current_uid_gid();
    bpf_get_current_comm(key.comm, sizeof key.comm);

    struct fork_maker_count *count = bpf_map_lookup_elem(makers, &key);
    if (!count) {
        struct fork_maker_count fresh = {};
        note_context(task, &fresh);
        // Another CPU may have put it there meanwhile: then it is counted there.
        bpf_map_update_elem(makers, &key, &fresh, BPF_NOEXIST);
        count = bpf_map_lookup_elem(makers, &key);
        if (!count) {
            __sync_fetch_and_add(&lost[turn], 1);
            return;
        }
    }
    __sync_fetch_and_add(&count->forks, 1);
}

SEC("tp_btf/sched_process_fork")
int BPF_PROG(count_new_task, struct task_struct *parent, struct task_struct *child) {
    const __u32 turn = generation & 1;
    if (turn)
        count_fork(&makers_odd, 1);
    else
        count_fork(&makers_even, 0);
    return 0;
}

char LICENSE[] SEC("license") = "Dual MIT/GPL";
