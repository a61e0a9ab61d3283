// SPDX-License-Identifier: MIT OR GPL-2.0
// Counts every new task on the scheduler's fork tracepoint under the row of the thread that
// made it, as that thread is at this instant: its command, user and cgroup. The tracepoint
// fires in the caller (current), also for CLONE_PARENT, whose child's parent is someone
// else, and for new threads, as the kernel's own counter of forks counts them. Each process
// also counts its own forks per row, so that the row knows which process made the most of
// them. On the exec tracepoint, a process's first program since its fork is counted under
// its parent's row.
//
// Two maps of each take turns: the programs count into the ones the generation names; the
// reader turns the generation, waits until no program can still be counting into the
// others (RCU, which the tracepoints' programs run under), and then takes the rows the
// programs listed out of them, one by one, so that reading costs what was counted.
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

#define ROW_MAP COUNT_MAP(FORK_TRACE_ROWS, struct fork_row_key, struct fork_row_count)
#define RUN_MAP COUNT_MAP(FORK_TRACE_RUNS, struct fork_run_key, struct fork_run_count)

ROW_MAP rows_even SEC(".maps");
ROW_MAP rows_odd SEC(".maps");
RUN_MAP runs_even SEC(".maps");
RUN_MAP runs_odd SEC(".maps");

// A process: its thread group leader's pid and start time, which tell a pid's later owner
// from the process that had it before.
struct process_key {
    __u64 start_time;
    __u32 tgid;
    __u32 zero;
};

// A process's forks in its rows of one interval.
struct process_forks {
    __u32 generation;
    struct {
        struct fork_row_key row;
        __u64 forks;
    } rows[FORK_TRACE_PROCESS_ROWS];
};

// The processes that forked, the least recently forking given up for new ones: a process
// keeps its count while no more than about this many others fork after its last fork (the
// kernel frees room per CPU); the row keeps the most any process had.
struct {
    __uint(type, BPF_MAP_TYPE_LRU_HASH);
    __uint(max_entries, FORK_TRACE_PROCESSES);
    __type(key, struct process_key);
    __type(value, struct process_forks);
} process_forks SEC(".maps");

// What a process's count begins as: nothing, of no interval.
const volatile char no_forks[sizeof(struct process_forks)];

volatile __u32 generation;
// Per map: the forks whose row did not fit, and the keys put in, in order, for the reader.
__u64 lost[2];
__u32 rows_listed[2];
struct fork_row_key row_keys[2][FORK_TRACE_ROWS];
__u32 runs_listed[2];
struct fork_run_key run_keys[2][FORK_TRACE_RUNS];

// The row a task's forks count under: what the current task's helpers would give, read
// from the task.
static __always_inline void row_of(struct task_struct *task, struct fork_row_key *key) {
    __builtin_memset(key, 0, sizeof *key);
    // Loads through the task's own pointers, which the verifier lets a program follow and
    // which cost far less than a read helper's call each.
    key->cgroup_id = task->cgroups->dfl_cgrp->kn->id;
    key->uid = task->cred->uid.val;
    BPF_CORE_READ_STR_INTO(&key->comm, task, comm);
}

static __always_inline bool same_row(const struct fork_row_key *a, const struct fork_row_key *b) {
    const __u64 *x = (const __u64 *)a;
    const __u64 *y = (const __u64 *)b;
    for (int i = 0; i < sizeof *a / sizeof *x; i++)
        if (x[i] != y[i]) return false;
    return true;
}

static __always_inline void service_of(struct task_struct *task,
                                       char service[FORK_TRACE_SERVICE_BYTES]) {
    const char *leaf = BPF_CORE_READ(task, cgroups, dfl_cgrp, kn, name);
    if (leaf) bpf_probe_read_kernel_str(service, FORK_TRACE_SERVICE_BYTES, leaf);
}

static __always_inline void ancestors_of(struct task_struct *task,
                                         char ancestors[FORK_TRACE_ANCESTORS]
                                                       [FORK_TRACE_COMM_BYTES]) {
    struct task_struct *up = BPF_CORE_READ(task, real_parent);
    for (int i = 0; i < FORK_TRACE_ANCESTORS; i++) {
        // Up to, not including, the idle task the first process hangs from.
        if (!up || BPF_CORE_READ(up, pid) == 0) break;
        BPF_CORE_READ_STR_INTO(&ancestors[i], up, comm);
        up = BPF_CORE_READ(up, real_parent);
    }
}

// The key's count, put in unless another CPU was first; null when the map is full.
static __always_inline void *put(void *map, const void *key, const void *value) {
    bpf_map_update_elem(map, key, value, BPF_NOEXIST);
    return bpf_map_lookup_elem(map, key);
}

// The row's count of forks, new with the context of its first fork; null when it does not
// fit.
static __always_inline struct fork_row_count *row_count(void *rows, __u32 turn,
                                                        struct task_struct *task,
                                                        const struct fork_row_key *key) {
    struct fork_row_count *count = bpf_map_lookup_elem(rows, key);
    if (count) return count;
    // Listed for the reader before it is put in, so that the reader, which reads only what
    // is listed, finds every key put in; one listed twice (two CPUs put it at once) is
    // found once.
    const __u32 at = __sync_fetch_and_add(&rows_listed[turn], 1);
    if (at >= FORK_TRACE_ROWS) return 0;
    row_keys[turn][at] = *key;
    struct fork_row_count fresh = {};
    service_of(task, fresh.service);
    return put(rows, key, &fresh);
}

// This fork among the process's own in the row: how many it has made there in the
// interval; 0 when it cannot be counted. Without a lock (the map allows none): two threads
// of one process that fork at the same instant under rows new to it may share a count.
static __always_inline __u64 process_forks_in(struct task_struct *leader, __u32 seen,
                                              const struct fork_row_key *key) {
    const struct process_key process = {leader->start_time, leader->tgid, 0};
    struct process_forks *mine = bpf_map_lookup_elem(&process_forks, &process);
    if (!mine) mine = put(&process_forks, &process, (const void *)no_forks);
    if (!mine) return 0;
    // A program still on the interval before counts none of its forks here.
    if ((__s32)(seen - mine->generation) < 0) return 0;
    if (mine->generation != seen) {
        for (int i = 0; i < FORK_TRACE_PROCESS_ROWS; i++) mine->rows[i].forks = 0;
        mine->generation = seen;
    }
    // Its row's, else the one with the fewest forks.
    int at = 0;
    for (int i = 0; i < FORK_TRACE_PROCESS_ROWS; i++) {
        if (mine->rows[i].forks && same_row(&mine->rows[i].row, key)) {
            at = i;
            break;
        }
        if (mine->rows[i].forks < mine->rows[at].forks) at = i;
    }
    if (!mine->rows[at].forks || !same_row(&mine->rows[at].row, key)) {
        mine->rows[at].row = *key;
        mine->rows[at].forks = 0;
    }
    return __sync_fetch_and_add(&mine->rows[at].forks, 1) + 1;
}

// The row's maker is the process with the most of its forks, the first to have them on a
// tie. Its ancestors change with it; they are read before the lock, which allows no calls.
static __always_inline void note_maker(struct fork_row_count *count, struct task_struct *task,
                                       struct task_struct *leader, __u64 made) {
    const __u32 tgid = leader->tgid;
    const __u64 start_time = leader->start_time;
    char ancestors[FORK_TRACE_ANCESTORS][FORK_TRACE_COMM_BYTES] = {};
    bool read = false;
    for (int attempt = 0; attempt < 2; attempt++) {
        if (made <= count->maker_forks) return;
        const bool same = count->maker_tgid == tgid && count->maker_start_time == start_time;
        if (!same && !read) {
            ancestors_of(task, ancestors);
            read = true;
        }
        bool done = false;
        bpf_spin_lock(&count->lock);
        if (made > count->maker_forks) {
            const bool still = count->maker_tgid == tgid && count->maker_start_time == start_time;
            if (still || read) {
                count->maker_forks = made;
                if (!still) {
                    count->maker_tgid = tgid;
                    count->maker_start_time = start_time;
                    __builtin_memcpy(count->ancestors, ancestors, sizeof ancestors);
                }
                done = true;
            }
        } else {
            done = true;
        }
        bpf_spin_unlock(&count->lock);
        if (done) return;
    }
}

static __always_inline void count_fork(void *rows, __u32 seen) {
    const __u32 turn = seen & 1;
    struct task_struct *task = bpf_get_current_task_btf();
    struct fork_row_key key;
    row_of(task, &key);
    struct fork_row_count *count = row_count(rows, turn, task, &key);
    if (!count) {
        __sync_fetch_and_add(&lost[turn], 1);
        return;
    }
    __sync_fetch_and_add(&count->forks, 1);
    struct task_struct *leader = task->group_leader;
    const __u64 made = process_forks_in(leader, seen, &key);
    if (made) note_maker(count, task, leader, made);
}

SEC("tp_btf/sched_process_fork")
int BPF_PROG(count_new_task, struct task_struct *parent, struct task_struct *child) {
    const __u32 seen = generation;
    if (seen & 1)
        count_fork(&rows_odd, seen);
    else
        count_fork(&rows_even, seen);
    return 0;
}

// Past the limit the run goes uncounted: what children run is shown beside forks, not counted.
static __always_inline void count_run(void *runs, __u32 turn, struct task_struct *task) {
    struct task_struct *parent = task->real_parent;
    if (!parent) return;
    struct fork_run_key key;
    __builtin_memset(&key, 0, sizeof key);
    row_of(parent, &key.row);
    BPF_CORE_READ_STR_INTO(&key.program, task, comm);
    struct fork_run_count *count = bpf_map_lookup_elem(runs, &key);
    if (!count) {
        const __u32 at = __sync_fetch_and_add(&runs_listed[turn], 1);
        if (at >= FORK_TRACE_RUNS) return;
        run_keys[turn][at] = key;
        struct fork_run_count fresh = {};
        service_of(parent, fresh.service);
        count = put(runs, &key, &fresh);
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
        count_run(&runs_odd, 1, task);
    else
        count_run(&runs_even, 0, task);
    return 0;
}

char LICENSE[] SEC("license") = "Dual MIT/GPL";
