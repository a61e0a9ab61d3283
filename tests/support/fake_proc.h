#pragma once
// A private directory standing in for /proc, removed with everything in it.
#include <filesystem>
#include <string>

struct FakeProc {
    std::filesystem::path root;
    FakeProc();
    ~FakeProc();
    FakeProc(const FakeProc&) = delete;
    FakeProc& operator=(const FakeProc&) = delete;

    void write_stat(const std::string& content) const;
    std::string path() const { return root.string(); }
};
