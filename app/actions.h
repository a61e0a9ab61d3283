#pragma once
// The three button actions and the console reports.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/origin_texts.h"
#include "engine/sampling.h"

struct WhoEngine;
struct WhoSetup;

// The process-wide --who engine and rate history, main thread only.
WhoEngine& app_who();
RateHistory& rate_history();
// --who's start, before the display is opened and makes no X call: its source opened, the
// capabilities it no longer needs given up, the console's line on the source, and a signal
// that ends the run without closing it made to unsubscribe from the process events.
void start_who();
// The same for the X server gone, once XInitThreads has run.
void leave_who_when_display_is_lost();
// Where --who takes its counts from: the best source there is, unless PIDPULSE_WHO_SOURCE
// names one (scan, events), as the tests do that judge each on the same machine.
WhoSetup who_setup_from_environment();

void print_sample_line(int32_t index, double rate, uint64_t counter, double scale);
// The lines of a sample's attribution under its sample line, when it has one.
void print_origin_lines(const std::optional<OriginSample>& origins);
// The halves of Refresh and Stop that the console run shares with the window: the watch
// begun and its first line (false when the counter cannot be read, said on stderr); a
// live sample with its lines and the metrics file (nothing when the counter cannot be
// read); the watch ended with Stop's report, its summary line (nothing when no watch was
// on).
bool begin_live_watch(const std::string& proc_root = "/proc");
std::optional<SampleRow> take_printed_sample();
std::optional<std::string> end_watch();
// Refresh. proc_root stands in for /proc in tests.
void start_watch(const std::string& proc_root = "/proc");
void stop_watch();
void show_example();
