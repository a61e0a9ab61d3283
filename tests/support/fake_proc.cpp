#include "tests/support/fake_proc.h"

#include <stdlib.h>

#include <fstream>

FakeProc::FakeProc() {
    char name[] = "/tmp/pidpulse-proc-XXXXXX";
    root = mkdtemp(name);
}

FakeProc::~FakeProc() { std::filesystem::remove_all(root); }

void FakeProc::write_stat(const std::string& content) const {
    std::ofstream(root / "stat", std::ios::binary) << content;
}
