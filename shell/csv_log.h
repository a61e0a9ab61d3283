#pragma once
// The CSV event log shared across runs.
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

struct CsvLog {
    std::FILE* file = nullptr;
    std::string app;
    std::vector<std::string> columns;
    bool closed = true;

    bool open(const std::string& path, const std::string& app_name,
              const std::vector<std::string>& column_names, std::string& error);
    // now: the row's calendar time (a seam for tests).
    void append_row(const std::vector<std::string>& values, const std::string& event,
                    std::time_t now = std::time(nullptr));
    void close_with_shutdown();
};

// Both live until the process ends: the detached sampler thread may still use them
// while exit processing runs, so neither is ever destroyed.
CsvLog& csv_log();
std::mutex& log_mutex();

void make_parent_dirs(const std::string& path);
