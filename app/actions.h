#pragma once
// The three button actions and the console reports.
#include <cstdint>
#include <string>

void print_sample_line(int32_t index, double rate, uint64_t counter, double scale);
// Refresh. proc_root stands in for /proc in tests.
void start_watch(const std::string& proc_root = "/proc");
void stop_watch();
void show_example();
