#pragma once
// --metrics: the figures of each live sample as a file in the Prometheus text exposition
// format, for node_exporter's textfile collector. The file is replaced whole by a rename
// after every sample, so a reader sees the last sample's file or the one before, never a
// part of one.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/origin_tally.h"
#include "engine/origin_texts.h"

// Label sets of pidpulse_command_forks_total, "(other)" included: a label set per command
// would grow without end under a storm of short-lived names, and Prometheus keeps every
// series it ever saw.
constexpr std::size_t METRICS_LABEL_SETS = 64;

// The forks of every command since the start: the first METRICS_LABEL_SETS - 1 makers
// seen keep their own counter, the rest share the one of "(other)". Counters never go
// down and a label set, once written, stays.
struct CommandCounters {
    std::unordered_map<ForkMaker, uint64_t, ForkMakerHash> named;
    uint64_t other = 0;
    std::unordered_map<uint32_t, std::string> users;  // the names the rows gave their uids
};
void add_origin_rows(CommandCounters& counters, const std::vector<OriginRow>& rows);

// What one file says.
struct MetricsFigures {
    uint64_t forks_total = 0;     // the kernel's processes counter
    double fork_rate = 0.0;       // of the last sample
    std::optional<long> running;  // procs_running, when it could be read
    uint64_t samples = 0;         // live samples since the start
    bool who = false;
    bool who_exact = false;             // process events or the tracepoint, not the scan
    std::optional<double> who_coverage;  // attributed over the step, of the last sample
    const CommandCounters* commands = nullptr;
};

// A label value as the format wants it: first as the console shows a command (bytes that
// are not UTF-8 and control characters as \xHH, the backslash doubled), then the
// format's own escapes of backslash, double quote and newline.
std::string metrics_label_value(const std::string& text);
std::string metrics_text(const MetricsFigures& figures);

// Replaces path with text through a new file beside it and a rename. On failure the file
// that was there stays as it was, the new one is removed, and error says why.
bool replace_file(const std::string& path, const std::string& text, std::string& error);

// The file of a run: a failure is said once, until a write succeeds again.
struct MetricsFile {
    std::string path;
    bool failing = false;
};
// Writes text to it; says on stderr when a failure begins.
void write_metrics_file(MetricsFile& file, const std::string& text);
