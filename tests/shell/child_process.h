#pragma once
// Fresh processes for tests of process-wide, read-once state (the render mode, the rounded
// look, the chosen theme) and of the real binary's complete output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ChildResult {
    std::string out;
    std::string err;
    int status = -1;     // exit status, or -1 when the child did not exit normally
    std::string report;  // what run_in_child's body returned
    friend bool operator==(const ChildResult&, const ChildResult&) = default;
};

inline void PrintTo(const ChildResult& r, std::ostream* os) {
    *os << "{status " << r.status << ", out \"" << r.out << "\", err \"" << r.err
        << "\", report \"" << r.report << "\"}";
}

using EnvList = std::vector<std::pair<std::string, std::string>>;

namespace child_process_detail {

inline std::string read_whole(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Runs child() in a forked process whose stdout and stderr go to temporary files.
inline ChildResult fork_captured(const std::function<void(int report_fd)>& child) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* report = std::tmpfile();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        child(fileno(report));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildResult result;
    result.out = read_whole(out);
    result.err = read_whole(err);
    result.report = read_whole(report);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace child_process_detail

// The real binary with exactly these arguments and only these environment variables
// (plus the sanitizer settings of the test run).
inline ChildResult run_binary(const std::vector<std::string>& args, const EnvList& env = {}) {
    std::vector<std::string> words{PIDPULSE_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> assignments;
    for (const auto& [name, value] : env) assignments.push_back(name + "=" + value);
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) assignments.push_back(std::string(name) + "=" + value);
    }
    return child_process_detail::fork_captured([&](int) {
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& assignment : assignments) envp.push_back(assignment.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
    });
}

// body() in a forked copy of this process with the FERNKIT_ variables replaced by env;
// its return value comes back as report. The parent never touches the read-once state,
// so every child starts from the program's initial values.
inline ChildResult run_in_child(const EnvList& env, const std::function<std::string()>& body) {
    return child_process_detail::fork_captured([&](int report_fd) {
        for (const char* name : {"FERNKIT_THEME", "FERNKIT_RENDER_MODE", "FERNKIT_ROUNDED"})
            unsetenv(name);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::string report = body();
        std::fflush(nullptr);
        if (write(report_fd, report.data(), report.size()) != ssize_t(report.size())) _exit(126);
        _exit(0);
    });
}
