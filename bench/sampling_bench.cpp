// The fork counter is read every idle second; its cost should stay close to what the
// kernel needs to produce /proc/stat at all.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/sampling.h"

namespace {

// The floor: open, one read into a stack buffer, close. The kernel formats the whole
// file on the first read, so this is the cost of any reading of the counter.
void BM_BareProcStatRead(benchmark::State& state) {
    char buffer[4096];
    for (auto _ : state) {
        const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
        ::close(fd);
    }
}
BENCHMARK(BM_BareProcStatRead);

void BM_ReadForkTotal(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t counter = 0;
        if (!read_fork_total(counter)) std::abort();
        benchmark::DoNotOptimize(counter);
    }
}
BENCHMARK(BM_ReadForkTotal);

void BM_CollectLogValues(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(collect_log_values());
}
BENCHMARK(BM_CollectLogValues);

}  // namespace

BENCHMARK_MAIN();
