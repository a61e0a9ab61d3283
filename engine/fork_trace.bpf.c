// SPDX-License-Identifier: MIT OR GPL-2.0
// Counts every new task on the scheduler's fork tracepoint under the process that made
// it, as that process is at this instant. The tracepoint fires in the caller (current),
// also for CLONE_PARENT, whose child's parent is someone else, and for new threads, as the
// kernel's own counter of forks counts them. On the exec tracepoint, a process's first
// program since its fork is counted under its parent, keyed as that parent's forks are.
//
// Two maps of each take turns: the programs count into the ones the generation names; the
// reader turns the generation, waits until no program can still be counting into the
// others (RCU, which the tracepoints' programs run under), and then reads and empties them.
#include "vmlinux.h"
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "engine/fork_trace.h"

#define COUNT_MAP(entries, key_type, value_type)        \
    struct {                                           \
        __uint(type, BPF_MAP_TYPE_HASH);               \
        __uint(max_entries, entries);                  \
        __type(key, key_type);                         \
        __type(value, value_type);                     \
    }

#define MAKER_MAP COUNT_MAP(FORK_TRACE_MAKERS, struct fork_maker_key, struct fork_maker_count)
#define RUN_MAP COUNT_MAP(FORK_TRACE_RUNS, struct fork_run_key, struct fork_run_count)

MAKER_MAP makers_even SEC(".maps");
MAKER_MAP makers_odd SEC(".maps");
RUN_MAP runs_even SEC(".maps");
RUN_MAP runs_odd SEC(".maps");

volatile __u32 generation;
__u64 lost[2];  // forks whose maker did not fit, per map

// The maker a task is: what the current task's helpers would give, read from the task.
static __always_inline void maker_of(struct task_struct *task, struct fork_maker_key *key) {
    key->start_time = BPF_CORE_READ(task, group_leader, start_time);
    key->cgroup_id = BPF_CORE_READ(task, cgroups, dfl_cgrp, kn, id);
    key->tgid = BPF_CORE_READ(task, tgid);
    key->uid = BPF_CORE_READ(task, cred, uid.val);
    BPF_CORE_READ_STR_INTO(&key->comm, task, comm);
}

static __always_inline void service_of(struct task_struct *task,
                                       char service[FORK_TRACE_SERVICE_BYTES]) {
    const char *leaf = BPF_CORE_READ(task, cgroups, dfl_cgrp, kn, name);
    if (leaf) bpf_probe_read_kernel_str(service, FORK_TRACE_SERVICE_BYTES, leaf);
}

// The first fork of a maker in the interval: what user space shows beside its count.
static __always_inline void note_context(struct task_struct *task,
                                         struct fork_maker_count *count) {
    service_of(task, count->service);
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
    maker_of(task, &key);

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

// Past the limit the run goes uncounted: what children run is shown beside forks, not counted.
static __always_inline void count_run(void *runs, struct task_struct *task) {
    struct task_struct *parent = BPF_CORE_READ(task, real_parent);
    if (!parent) return;
    struct fork_run_key key = {};
    maker_of(parent, &key.maker);
    BPF_CORE_READ_STR_INTO(&key.program, task, comm);
    struct fork_run_count *count = bpf_map_lookup_elem(runs, &key);
    if (!count) {
        struct fork_run_count fresh = {};
        service_of(parent, fresh.service);
        bpf_map_update_elem(runs, &key, &fresh, BPF_NOEXIST);
        count = bpf_map_lookup_elem(runs, &key);
        if (!count) return;
    }
    __sync_fetch_and_add(&count->runs, 1);
}

SEC("tp_btf/sched_process_exec")
int BPF_PROG(count_first_program, struct task_struct *task, pid_t old_pid,
             struct linux_binprm *binary) {
    // A fork copies its maker's count of execs and keeps it as its parent's; an exec adds
    // one. So one more is the forked process's first program (a thread's exec included);
    // missed: a CLONE_PARENT child of a caller that had run a program of its own.
    if (BPF_CORE_READ(task, self_exec_id) != BPF_CORE_READ(task, parent_exec_id) + 1) return 0;
    if (generation & 1)
        count_run(&runs_odd, task);
    else
        count_run(&runs_even, task);
    return 0;
}

char LICENSE[] SEC("license") = "Dual MIT/GPL";
