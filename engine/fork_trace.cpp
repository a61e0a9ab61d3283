#include "engine/fork_trace.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <linux/capability.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/privilege.h"
#include "engine/process_context.h"
#include "engine/proc_files.h"
#include "fork_trace.skel.h"

namespace {

// What libbpf says while the program is opened and loaded (the verifier's log among it),
// for the caller to show when the load fails.
std::string* libbpf_said = nullptr;

int collect_libbpf_message(libbpf_print_level level, const char* format, va_list args) {
    if (level == LIBBPF_DEBUG || libbpf_said == nullptr) return 0;
    va_list again;
    va_copy(again, args);
    const int size = vsnprintf(nullptr, 0, format, args);
    if (size > 0) {
        const std::size_t at = libbpf_said->size();
        libbpf_said->resize(at + std::size_t(size) + 1);
        vsnprintf(libbpf_said->data() + at, std::size_t(size) + 1, format, again);
        libbpf_said->resize(at + std::size_t(size));
    }
    va_end(again);
    return size;
}

std::string text_of(const char* bytes, std::size_t size) {
    return std::string(bytes, strnlen(bytes, size));
}

// Until this returns, a program that read the generation before it was turned may still
// be counting into the map it named. The tracepoint runs its programs inside RCU read-side
// sections, and this command waits for a grace period. Kernels with nohz_full CPUs refuse
// it; a program's run takes microseconds, so a pause far longer than that stands in.
void wait_for_counting_programs() {
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) == 0) return;
    const timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
}

ForkMaker maker_of(const fork_row_key& key, const char (&service)[FORK_TRACE_SERVICE_BYTES]) {
    ForkMaker maker = maker_named(text_of(key.comm, sizeof key.comm));
    maker.uid = key.uid;
    maker.service = service_of_cgroup(text_of(service, sizeof service));
    return maker;
}

// The row's maker's forks as its own, the others' as no one process's: a row that meets
// another of the same name (two cgroups of one service) keeps the process with the most.
void add_row(OriginTally& tally, const fork_row_key& key, const fork_row_count& count) {
    const ForkMaker maker = maker_of(key, count.service);
    const uint64_t own = std::min(count.maker_forks, count.forks);
    add_forks(tally, maker, static_cast<int32_t>(count.maker_tgid), own);
    std::vector<std::string> ancestors;
    for (const char* ancestor : count.ancestors) {
        if (ancestor[0] == '\0') break;
        ancestors.push_back(text_of(ancestor, FORK_TRACE_COMM_BYTES));
    }
    add_ancestry(tally, maker, std::move(ancestors));
    add_forks(tally, maker, 0, count.forks - own);
}

void add_run(OriginTally& tally, const fork_run_key& key, const fork_run_count& count) {
    add_children_run(tally, maker_of(key.row, count.service),
                     text_of(key.program, sizeof key.program), count.runs);
}

// Takes the counts of the keys listed out of the map counted, into tally by add; the list
// is emptied.
template <typename Key, typename Count, std::size_t LIMIT>
bool take(bpf_map* counted, uint32_t& listed, const Key (&keys)[LIMIT], OriginTally& tally,
          void (*add)(OriginTally&, const Key&, const Count&), std::string& error) {
    const int fd = bpf_map__fd(counted);
    const uint32_t taken = std::min<uint32_t>(listed, LIMIT);
    listed = 0;
    for (uint32_t i = 0; i < taken; ++i) {
        Count count;
        if (bpf_map_lookup_and_delete_elem(fd, &keys[i], &count) == 0) {
            add(tally, keys[i], count);
        } else if (errno != ENOENT) {
            error = std::string("cannot read the fork tracepoint's counts: ") +
                    std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

ForkTraceOpen open_fork_trace(ForkTrace& trace, std::string& error, ForkTraceLoad load) {
    close_fork_trace(trace);
    // Without them the kernel refuses, as expected; with them, a refusal is a surprise.
    if (!capability_effective(CAP_BPF) || !capability_effective(CAP_PERFMON))
        return ForkTraceOpen::denied;
    std::string said;
    libbpf_said = &said;
    const libbpf_print_fn_t before = libbpf_set_print(collect_libbpf_message);
    trace.program = fork_trace_bpf__open();
    int failure = trace.program == nullptr ? errno : 0;
    if (failure == 0 && load == ForkTraceLoad::refused) {
        bpf_map* counts = trace.program->maps.bss;
        bpf_map__set_map_flags(counts, bpf_map__map_flags(counts) | BPF_F_RDONLY_PROG);
    }
    if (failure == 0) failure = -fork_trace_bpf__load(trace.program);
    if (failure == 0) failure = -fork_trace_bpf__attach(trace.program);
    libbpf_set_print(before);
    libbpf_said = nullptr;
    if (failure == 0) return ForkTraceOpen::ok;
    close_fork_trace(trace);
    error = std::string("the fork tracepoint's program cannot be used: ") +
            std::strerror(failure);
    if (!said.empty()) error += "\n" + said;
    return ForkTraceOpen::failed;
}

void close_fork_trace(ForkTrace& trace) {
    if (trace.program != nullptr) fork_trace_bpf__destroy(trace.program);
    trace = ForkTrace{};
}

bool read_fork_trace(ForkTrace& trace, OriginTally& tally, uint64_t& lost, std::string& error,
                     bool none_forked) {
    const uint32_t ended = trace.generation & 1;
    auto& counted = *trace.program->bss;
    auto untouched = [](const auto& field) {
        return __atomic_load_n(&field, __ATOMIC_RELAXED) == 0;
    };
    if (none_forked && untouched(counted.rows_listed[ended]) &&
        untouched(counted.runs_listed[ended]) && untouched(counted.lost[ended]))
        return true;
    ++trace.generation;
    counted.generation = trace.generation;
    wait_for_counting_programs();
    const auto& maps = trace.program->maps;
    if (!take(ended ? maps.rows_odd : maps.rows_even, counted.rows_listed[ended],
              counted.row_keys[ended], tally, add_row, error) ||
        !take(ended ? maps.runs_odd : maps.runs_even, counted.runs_listed[ended],
              counted.run_keys[ended], tally, add_run, error))
        return false;
    lost += counted.lost[ended];
    counted.lost[ended] = 0;
    return true;
}
