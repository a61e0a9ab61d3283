// Feeds arbitrary bytes as <root>/stat to the /proc readers and checks them against the
// plain fgets reading they must match piece for piece.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/sampling.h"

namespace {

// The directory is made on the first call and reused for the whole run. The string is not deleted,
// so the exit handler can still read the path.
const std::string& fake_root() {
    static const std::string* const root = [] {
        char name[] = "/tmp/pidpulse-fuzz-XXXXXX";
        if (mkdtemp(name) == nullptr) std::abort();
        return new std::string(name);
    }();
    static const bool cleaned_at_exit = std::atexit([] {
        ::unlink((*root + "/stat").c_str());
        ::rmdir(root->c_str());
    }) == 0;
    (void)cleaned_at_exit;
    return *root;
}

template <typename T>
bool fgets_scan(const std::string& path, const char* format, T& value) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    // fgets hands over at most STAT_LINE_MAX - 1 bytes, so a longer line is tried in pieces and
    // the format may match at the start of a later piece.
    char piece[STAT_LINE_MAX];
    bool found = false;
    while (!found && std::fgets(piece, sizeof piece, f) != nullptr)
        found = std::sscanf(piece, format, &value) == 1;
    std::fclose(f);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stat = fake_root() + "/stat";
    const int fd = ::open(stat.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    // write may take fewer bytes than asked, so the loop goes on from what is done.
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0) std::abort();
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);

    // A start value that shows whether a failed read touched the counter: it must still be 12345
    // then.
    uint64_t counter = 12345;
    const bool ok = read_fork_total(counter, fake_root());
    unsigned long long expected = 0;
    const bool expected_ok = fgets_scan(stat, "processes %llu", expected);
    if (ok != expected_ok || (ok && counter != expected) || (!ok && counter != 12345)) std::abort();

    const std::vector<std::string> values = collect_log_values(fake_root());
    // Stays 0 when no piece matches, so the reader must report "0" as well. The first value must
    // be "0" whatever the input.
    long running = 0;
    fgets_scan(stat, "procs_running %ld", running);
    if (values.size() != 2 || values[0] != "0" || values[1] != std::to_string(running))
        std::abort();
    return 0;
}
