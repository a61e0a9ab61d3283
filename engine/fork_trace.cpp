#include "engine/fork_trace.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/process_context.h"
#include "engine/proc_files.h"
#include "fork_trace.skel.h"

namespace {

// Makers read per call of the batch read, so that an interval's read needs little memory.
constexpr uint32_t READ_BATCH = 256;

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

ForkMaker maker_of(const fork_maker_key& key, const char (&service)[FORK_TRACE_SERVICE_BYTES]) {
    ForkMaker maker = maker_named(text_of(key.comm, sizeof key.comm));
    maker.uid = key.uid;
    maker.service = service_of_cgroup(text_of(service, sizeof service));
    return maker;
}

void add_maker(OriginTally& tally, const fork_maker_key& key, const fork_maker_count& count) {
    const ForkMaker maker = maker_of(key, count.service);
    add_forks(tally, maker, static_cast<int32_t>(key.tgid), count.forks);
    std::vector<std::string> ancestors;
    for (const char* ancestor : count.ancestors) {
        if (ancestor[0] == '\0') break;
        ancestors.push_back(text_of(ancestor, FORK_TRACE_COMM_BYTES));
    }
    add_ancestry(tally, maker, std::move(ancestors));
}

void add_run(OriginTally& tally, const fork_run_key& key, const fork_run_count& count) {
    add_children_run(tally, maker_of(key.maker, count.service),
                     text_of(key.program, sizeof key.program), count.runs);
}

// Reads and empties the map counted, READ_BATCH entries at a time, into tally by add.
template <typename Key, typename Count>
bool drain(bpf_map* counted, OriginTally& tally,
           void (*add)(OriginTally&, const Key&, const Count&), std::string& error) {
    const int fd = bpf_map__fd(counted);
    std::vector<Key> keys(READ_BATCH);
    std::vector<Count> counts(READ_BATCH);
    Key next{};
    bool first = true;
    for (;;) {
        uint32_t taken = READ_BATCH;
        const int result = bpf_map_lookup_and_delete_batch(
            fd, first ? nullptr : &next, &next, keys.data(), counts.data(), &taken, nullptr);
        first = false;
        const int failure = result < 0 ? errno : 0;
        for (uint32_t i = 0; i < taken && (failure == 0 || failure == ENOENT); ++i)
            add(tally, keys[i], counts[i]);
        if (failure == ENOENT) return true;
        if (failure != 0) {
            error = std::string("cannot read the fork tracepoint's counts: ") +
                    std::strerror(failure);
            return false;
        }
    }
}

}  // namespace

ForkTraceOpen open_fork_trace(ForkTrace& trace, std::string& error) {
    close_fork_trace(trace);
    std::string said;
    libbpf_said = &said;
    const libbpf_print_fn_t before = libbpf_set_print(collect_libbpf_message);
    trace.program = fork_trace_bpf__open_and_load();
    int failure = trace.program == nullptr ? errno : 0;
    if (failure == 0) failure = -fork_trace_bpf__attach(trace.program);
    libbpf_set_print(before);
    libbpf_said = nullptr;
    if (failure == 0) return ForkTraceOpen::ok;
    close_fork_trace(trace);
    if (failure == EPERM || failure == EACCES) return ForkTraceOpen::denied;
    error = std::string("the fork tracepoint's program cannot be used: ") +
            std::strerror(failure);
    if (!said.empty()) error += "\n" + said;
    return ForkTraceOpen::failed;
}

void close_fork_trace(ForkTrace& trace) {
    if (trace.program != nullptr) fork_trace_bpf__destroy(trace.program);
    trace = ForkTrace{};
}

bool read_fork_trace(ForkTrace& trace, OriginTally& tally, uint64_t& lost, std::string& error) {
    const uint32_t ended = trace.generation & 1;
    ++trace.generation;
    trace.program->bss->generation = trace.generation;
    wait_for_counting_programs();
    const auto& maps = trace.program->maps;
    if (!drain(ended ? maps.makers_odd : maps.makers_even, tally, add_maker, error)) return false;
    if (!drain(ended ? maps.runs_odd : maps.runs_even, tally, add_run, error)) return false;
    lost += trace.program->bss->lost[ended];
    trace.program->bss->lost[ended] = 0;
    return true;
}
