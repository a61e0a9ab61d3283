#pragma once
// The three button actions and the console reports.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/origin_texts.h"

struct WhoEngine;
struct WhoSetup;

// The process-wide --who engine, main thread only.
WhoEngine& app_who();
// Where --who takes its counts from: the best source there is, unless PIDPULSE_WHO_SOURCE
// names one (scan, events), as the tests do that judge each on the same machine.
WhoSetup who_setup_from_environment();

void print_sample_line(int32_t index, double rate, uint64_t counter, double scale);
// The lines of a sample's attribution under its sample line, when it has one.
void print_origin_lines(const std::optional<OriginSample>& origins);
// Refresh. proc_root stands in for /proc in tests.
void start_watch(const std::string& proc_root = "/proc");
void stop_watch();
void show_example();
