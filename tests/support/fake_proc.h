#pragma once
// A private directory standing in for /proc, removed with everything in it.
#include <cstdint>
#include <filesystem>
#include <string>

struct FakeProc {
    std::filesystem::path root;
    FakeProc();
    ~FakeProc();
    FakeProc(const FakeProc&) = delete;
    FakeProc& operator=(const FakeProc&) = delete;

    void write_stat(const std::string& content) const;
    // Any file under the root, its directories made as needed.
    void write(const std::string& relative, const std::string& content) const;
    void remove(const std::string& relative) const;
    // A task at <root>/<pid> as the kernel shows it: comm, stat and status. A thread has
    // a tgid of another task; its parent is that of its process. session: the pid of its
    // session's leader.
    void add_task(int32_t pid, int32_t tgid, int32_t parent, const std::string& command,
                  uint64_t start_ticks, int32_t session = 1) const;
    // /proc/loadavg naming newest_pid as the latest pid handed out.
    void write_loadavg(int32_t newest_pid) const;
    std::string path() const { return root.string(); }
};
