// write_png against libpng at compression level 0 and filter NONE: both write the same
// pixels to a file in /tmp each iteration. Prints the throughput ratio at the end.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "shell/png.h"

namespace {

// Fills width * height RGB triples from a fixed seed, so both writers and repeated runs get
// identical bytes. At 960 x 680 that is 1,958,400 bytes.
std::vector<uint8_t> test_pixels(int width, int height) {
    // The cast comes first so that the whole product is computed in size_t rather than int.
    std::vector<uint8_t> rgb(std::size_t(width) * height * 3);
    uint32_t state = 7;
    for (uint8_t& byte : rgb) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        byte = uint8_t(state >> 24);
    }
    return rgb;
}

bool write_with_libpng(const char* path, int width, int height, const std::vector<uint8_t>& rgb) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given, libpng reports a failure by jumping back here, so this must
    // be set before the calls below. The branch then frees both structs and closes the file; the
    // pixels belong to the caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 0);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + std::size_t(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the file only at the close, so a late write failure shows up here
    // and counts as a failed write.
    return std::fclose(file) == 0;
}

void BM_write_png(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::vector<uint8_t> rgb = test_pixels(width, height);
    std::string error;
    for (auto _ : state) {
        if (!write_png("/tmp/png_bench_own.png", width, height, rgb, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    // Counts RGB input, not file size, so the two writers' rates compare directly: 6,220,800 bytes
    // per iteration at 1920 x 1080. This also creates the bytes_per_second counter that
    // RatioReporter reads.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}

void BM_libpng_level0(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::vector<uint8_t> rgb = test_pixels(width, height);
    for (auto _ : state) {
        if (!write_with_libpng("/tmp/png_bench_libpng.png", width, height, rgb)) {
            state.SkipWithError("libpng failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}

// Real time makes the rate include time spent waiting on the file, which CPU time would leave out.
BENCHMARK(BM_write_png)->Args({960, 680})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_libpng_level0)->Args({960, 680})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps every run's throughput so the ratio of the two writers can be printed per size.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> mb_per_second;  // "<writer>/<width>/<height>" -> MB/s

    // The base call keeps the usual console table. Aggregate rows are skipped, and with
    // repetitions the last run of a size overwrites the earlier ones.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end() && run.run_type == Run::RT_Iteration)
                mb_per_second[run.run_name.function_name + "/" + run.run_name.args] =
                    rate->second.value / 1e6;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"960/680", "1920/1080"}) {
        auto own = reporter.mb_per_second.find(std::string("BM_write_png/") + size);
        auto ref = reporter.mb_per_second.find(std::string("BM_libpng_level0/") + size);
        // A benchmark filter can leave out either writer, and then that size has no ratio to
        // print.
        if (own == reporter.mb_per_second.end() || ref == reporter.mb_per_second.end()) continue;
        std::printf("%-10s write_png %.0f MB/s, libpng level 0 %.0f MB/s (MB = 10^6 bytes of RGB), "
                    "ratio %.2f\n", size,
                    own->second, ref->second, own->second / ref->second);
    }
    std::remove("/tmp/png_bench_own.png");
    std::remove("/tmp/png_bench_libpng.png");
    benchmark::Shutdown();
    return 0;
}
