#pragma once
// The three button actions and the console reports.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/origin_texts.h"

struct WhoEngine;

// The process-wide --who engine, main thread only.
WhoEngine& app_who();
// --who's start, before the display is opened: its source opened, the capabilities it no
// longer needs given up, the console's line on the source, and the ways out that end the
// run without closing it (a signal, the X server gone) made to unsubscribe from the
// process events.
void start_who();

void print_sample_line(int32_t index, double rate, uint64_t counter, double scale);
// The lines of a sample's attribution under its sample line, when it has one.
void print_origin_lines(const std::optional<OriginSample>& origins);
// Refresh. proc_root stands in for /proc in tests.
void start_watch(const std::string& proc_root = "/proc");
void stop_watch();
void show_example();
