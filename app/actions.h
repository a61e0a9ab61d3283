#pragma once
// The three button actions and the console reports.
#include <cstdint>

void print_sample_line(int32_t index, double rate, uint64_t counter, double scale);
void start_watch();
void stop_watch();
void show_example();
