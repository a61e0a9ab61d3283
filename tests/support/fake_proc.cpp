/*
 * Builds a throwaway directory tree laid out like /proc. The constructor makes the directory and
 * the destructor deletes it with all its contents. In between, add_task, write_stat and
 * write_loadavg pass their text to write, which creates parent directories and replaces the file.
 */
#include "tests/support/fake_proc.h"

#include <stdlib.h>

#include <fstream>

FakeProc::FakeProc() {
    // An array, not a pointer to a literal, because mkdtemp replaces the Xs in place.
    char name[] = "/tmp/pidpulse-proc-XXXXXX";
    root = mkdtemp(name);
}

FakeProc::~FakeProc() { std::filesystem::remove_all(root); }

void FakeProc::write_stat(const std::string& content) const { write("stat", content); }

void FakeProc::write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path file = root / relative;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text has left its buffer
    // when write returns.
    std::ofstream(file, std::ios::binary) << content;
}

void FakeProc::remove(const std::string& relative) const {
    std::filesystem::remove_all(root / relative);
}

void FakeProc::add_task(int32_t pid, int32_t tgid, int32_t parent, const std::string& command,
                        uint64_t start_ticks, int32_t session) const {
    const std::string dir = std::to_string(pid) + "/";
    write(dir + "comm", command + "\n");
    // Fields 3 to 24 of a sleeping task, the start time in field 22.
    write(dir + "stat", std::to_string(pid) + " (" + command + ") S " + std::to_string(parent) +
                            " 1 " + std::to_string(session) +
                            " 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " +
                            std::to_string(start_ticks) + " 12345 67\n");
    write(dir + "status", "Name:\t" + command + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" +
                              std::to_string(tgid) + "\nNgid:\t0\nPid:\t" + std::to_string(pid) +
                              "\nPPid:\t" + std::to_string(parent) + "\n");
}

void FakeProc::write_loadavg(int32_t newest_pid) const {
    write("loadavg", "0.26 1.48 1.11 2/251 " + std::to_string(newest_pid) + "\n");
}
