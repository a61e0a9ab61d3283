#pragma once
// The measuring core: the kernel's fork counter, rates and the kept history.
#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

constexpr int HISTORY_LIMIT = 120;
constexpr int BAR_WIDTH = 30;
constexpr int STAT_LINE_MAX = 256;
constexpr std::array<double, 8> EXAMPLE_RATES{2.5, 8.0, 45.0, 120.5, 210.0, 85.0, 12.0, 3.0};
constexpr uint64_t EXAMPLE_BASE_COUNTER = 3318000;

struct SampleRow {
    int32_t index = 0;
    double rate = 0.0;
    uint64_t counter = 0;
    std::string bar;
    uint64_t step = 0;     // new processes since the reading before
    double seconds = 0.0;  // and the time between the two: rate is step over seconds
    uint64_t read_ns = 0;  // CLOCK_MONOTONIC just before the counter was read; 0: not known
};

// The live watch, and the reading the next live sample is measured from.
struct Watch {
    bool watching = false;  // the idle tick takes a sample
    bool live = false;      // the kept samples are live readings, not the example
    uint64_t last_counter = 0;
    double last_time = 0.0;
};

// The samples kept since the last clear, and what every sample since then adds up to.
struct KeptSamples {
    std::vector<SampleRow> rows;  // oldest first, at most HISTORY_LIMIT
    int32_t sample_count = 0;     // not bounded by what is kept
    double peak_rate = 0.0;
    uint64_t new_processes = 0;
    double bar_scale = 1.0;  // the largest rate since the clear, at least 1
};

struct RateHistory {
    Watch watch;
    KeptSamples kept;
};

using MonotonicClock = double (*)();

// CLOCK_MONOTONIC, as the clock reads it and in seconds.
timespec monotonic_now();
double monotonic_seconds();

// On failure counter keeps what the caller put there.
bool read_fork_total(uint64_t& counter, const std::string& proc_root = "/proc");
// The runnable processes of /proc/stat, nothing when it cannot be read.
std::optional<long> read_procs_running(const std::string& proc_root = "/proc");
// Exactly two decimal strings: processes that exist now, runnable processes.
std::vector<std::string> collect_log_values(const std::string& proc_root = "/proc");

// The kept samples emptied and the watch's baseline with them: a live sample after it and
// before begin_watch would span the whole uptime.
void clear_history(RateHistory& history);
// The kept samples emptied while the baseline stays: the next live sample still spans one
// interval.
void clear_samples(KeptSamples& kept);
std::string format_rate_bar(double rate, double scale);
void append_sample(KeptSamples& kept, double rate, uint64_t counter, uint64_t step,
                   double seconds);

// The model half of Refresh: the counter read, or nothing.
std::optional<uint64_t> begin_watch(RateHistory& history, const std::string& proc_root = "/proc",
                                    MonotonicClock clock = monotonic_seconds);
// One live sample, the row it added; nothing when the counter cannot be read (history
// unchanged). The bar scale after it is the history's.
std::optional<SampleRow> take_live_sample(RateHistory& history,
                                          const std::string& proc_root = "/proc",
                                          MonotonicClock clock = monotonic_seconds);
// The arithmetic of a live sample for a given reading and time.
SampleRow record_live_reading(RateHistory& history, uint64_t counter, double now);
// Step i of the synthetic run; counter advances by the step's rounded rate.
SampleRow example_step(KeptSamples& kept, int i, uint64_t& counter);
