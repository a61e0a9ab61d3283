#pragma once
// The CSV event log shared across runs.
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

struct CsvLog {
    int fd = -1;  // opened for appending; -1 before opening and after closing
    std::string path;
    std::string app;
    std::vector<std::string> columns;
    bool closed = true;
    // Why the last row that failed could not be written: "cannot write logging file ...".
    std::string write_error;

    bool open(const std::string& log_path, const std::string& app_name,
              const std::vector<std::string>& column_names, std::string& error);
    // now: the row's calendar time (a seam for tests). False when the row could not be
    // written whole: the file is cut back to where the row began and write_error says why.
    bool append_row(const std::vector<std::string>& values, const std::string& event,
                    std::time_t now = std::time(nullptr));
    // False when the shutdown row could not be written; the log is closed either way.
    bool close_with_shutdown();
};

// Both live until the process ends: the detached sampler thread may still use them
// while exit processing runs, so neither is ever destroyed.
CsvLog& csv_log();
std::mutex& log_mutex();

void make_parent_dirs(const std::string& path);

// Why the file open as fd cannot take what a run writes, as a refusal says it ("a FIFO,
// not a regular file"); empty when it will do.
const char* unsuitable_file(int fd);
