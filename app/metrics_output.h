#pragma once
// The app's --metrics file: opened at start-up, written after every live sample, in the
// window and on the console alike.
#include <optional>
#include <string>
#include <vector>

#include "engine/metrics.h"
#include "engine/origin_texts.h"
#include "engine/sampling.h"

struct WhoEngine;

// The file of this run and the counters it carries from sample to sample.
struct MetricsOutput {
    bool open = false;
    MetricsFile file;
    uint64_t samples = 0;
    CommandCounters commands;
};

// The application option, as the shell's parser hands it on: "--metrics FILE" or
// "--metrics=FILE".
constexpr const char* METRICS_OPTION = "--metrics";
constexpr const char* METRICS_OPTION_JOINED = "--metrics=";

// The file named after --metrics; an empty one when it has none; nothing without it.
std::optional<std::string> metrics_path(const std::vector<std::string>& extra_args);

// Why the file cannot take the metrics, as the refusal says it; empty when it will do or
// does not exist yet (a missing directory is a failed write, said once, not a refusal).
std::string refuse_metrics_path(const std::string& path);

// Takes the file for this run (nothing written yet); without it the hook below does
// nothing.
void open_metrics_output(MetricsOutput& output, const std::string& path);
// After a live sample and its attribution: the file replaced.
void write_sample_metrics(MetricsOutput& output, const WhoEngine& who, const SampleRow& sample,
                          const std::optional<OriginSample>& origins);
