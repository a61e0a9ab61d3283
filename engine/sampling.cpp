#include "engine/sampling.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

// Cuts a file into the pieces fgets(piece, STAT_LINE_MAX, f) would return, straight from
// the descriptor into a stack buffer: the counter is read every second, so no FILE and
// no heap, and pieces are handed out in place instead of being copied.
struct StatPieces {
    static constexpr size_t PIECE_MAX = STAT_LINE_MAX - 1;
    int fd = -1;
    bool at_end = false;
    size_t start = 0;
    size_t end = 0;
    char buffer[4096];

    explicit StatPieces(const std::string& path)
        : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~StatPieces() {
        if (fd >= 0) ::close(fd);
    }
    StatPieces(const StatPieces&) = delete;
    StatPieces& operator=(const StatPieces&) = delete;

    bool is_open() const { return fd >= 0; }

    // Up to PIECE_MAX bytes, ending after a '\n' when one comes first; false at the end
    // of the file (a read error counts as the end).
    bool next(const char*& piece, size_t& length) {
        for (;;) {
            const size_t available = end - start;
            const size_t window = available < PIECE_MAX ? available : PIECE_MAX;
            const char* first = buffer + start;
            if (const void* line_end = std::memchr(first, '\n', window)) {
                length = static_cast<size_t>(static_cast<const char*>(line_end) - first) + 1;
                break;
            }
            if (available >= PIECE_MAX || at_end) {
                if (available == 0) return false;
                length = window;
                break;
            }
            refill();
        }
        piece = buffer + start;
        start += length;
        return true;
    }

  private:
    // Keeps the unfinished piece and appends what the next read brings.
    void refill() {
        std::memmove(buffer, buffer + start, end - start);
        end -= start;
        start = 0;
        ssize_t got;
        do {
            got = ::read(fd, buffer + end, sizeof buffer - end);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            at_end = true;
        else
            end += static_cast<size_t>(got);
    }
};

// The number sscanf's " %llu" or " %ld" would convert: strtoull and strtol skip the same
// blanks, take the same sign and digits and clamp alike, at a fraction of the cost.
template <typename T>
bool parse_number(const char* text, T& value) {
    static_assert(std::is_same_v<T, unsigned long long> || std::is_same_v<T, long>);
    char* end = nullptr;
    T parsed;
    if constexpr (std::is_same_v<T, long>)
        parsed = std::strtol(text, &end, 10);
    else
        parsed = std::strtoull(text, &end, 10);
    if (end == text) return false;
    value = parsed;
    return true;
}

// The value after key in the first piece of <proc_root>/stat that starts with key and has
// one, as sscanf(piece, "<key> %llu") reads it: the key is matched byte for byte, with no
// blanks skipped before it.
template <typename T>
bool scan_stat(const std::string& proc_root, std::string_view key, T& value) {
    StatPieces stat(proc_root + "/stat");
    if (!stat.is_open()) return false;
    const char* piece = nullptr;
    size_t length = 0;
    char line[STAT_LINE_MAX];
    while (stat.next(piece, length)) {
        if (length < key.size() || std::memcmp(piece, key.data(), key.size()) != 0) continue;
        std::memcpy(line, piece, length);
        line[length] = '\0';
        if (parse_number(line + key.size(), value)) return true;
    }
    return false;
}

}  // namespace

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

double monotonic_seconds() {
    const timespec now = monotonic_now();
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool read_fork_total(uint64_t& counter, const std::string& proc_root) {
    unsigned long long value = 0;
    if (!scan_stat(proc_root, "processes", value)) return false;
    counter = value;
    return true;
}

std::optional<long> read_procs_running(const std::string& proc_root) {
    long running = 0;
    if (!scan_stat(proc_root, "procs_running", running)) return std::nullopt;
    return running;
}

std::vector<std::string> collect_log_values(const std::string& proc_root) {
    unsigned long process_count = 0;
    if (DIR* dir = opendir(proc_root.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ++process_count;
        }
        closedir(dir);
    }

    long running = 0;
    scan_stat(proc_root, "procs_running", running);
    return {std::to_string(process_count), std::to_string(running)};
}

void clear_samples(KeptSamples& kept) {
    // Everything as a fresh one has it; the rows keep their room.
    kept.rows.clear();
    kept = KeptSamples{std::move(kept.rows)};
}

void clear_history(RateHistory& history) {
    clear_samples(history.kept);
    history.watch.last_counter = 0;
    history.watch.last_time = 0.0;
}

std::string format_rate_bar(double rate, double scale) {
    const double filled = rate / scale * BAR_WIDTH + 0.5;
    // Clamped as a double: casting NaN, infinity or a huge value to int is undefined.
    int count = 0;
    if (std::isfinite(filled) && filled > 0.0)
        count = filled >= BAR_WIDTH ? BAR_WIDTH : static_cast<int>(filled);
    std::string bar(BAR_WIDTH, '-');
    bar.replace(0, static_cast<size_t>(count), static_cast<size_t>(count), '#');
    return bar;
}

void append_sample(KeptSamples& kept, double rate, uint64_t counter, uint64_t step,
                   double seconds) {
    kept.rows.push_back(SampleRow{kept.sample_count, rate, counter,
                                  format_rate_bar(rate, kept.bar_scale), step, seconds});
    if (kept.rows.size() > static_cast<size_t>(HISTORY_LIMIT)) kept.rows.erase(kept.rows.begin());
}

std::optional<uint64_t> begin_watch(RateHistory& history, const std::string& proc_root,
                                    MonotonicClock clock) {
    clear_history(history);
    Watch& watch = history.watch;
    watch.live = true;
    watch.watching = true;
    uint64_t counter = 0;
    if (!read_fork_total(counter, proc_root)) {
        watch.watching = false;
        return std::nullopt;
    }
    watch.last_counter = counter;
    watch.last_time = clock();
    return counter;
}

namespace {

void raise_scales(KeptSamples& kept, double rate) {
    if (rate > kept.bar_scale) kept.bar_scale = rate;
    if (rate > kept.peak_rate) kept.peak_rate = rate;
}

}  // namespace

SampleRow record_live_reading(RateHistory& history, uint64_t counter, double now) {
    Watch& watch = history.watch;
    KeptSamples& kept = history.kept;
    const double dt = now - watch.last_time;
    watch.last_time = now;
    // Unsigned difference: a counter that went backwards wraps instead of going negative.
    const uint64_t difference = counter - watch.last_counter;
    const double rate = dt > 0 ? static_cast<double>(difference) / dt : 0.0;
    raise_scales(kept, rate);
    kept.new_processes += difference;
    watch.last_counter = counter;
    append_sample(kept, rate, counter, difference, dt);
    kept.sample_count += 1;
    return kept.rows.back();
}

std::optional<SampleRow> take_live_sample(RateHistory& history, const std::string& proc_root,
                                          MonotonicClock clock) {
    uint64_t counter = 0;
    const timespec before = monotonic_now();
    if (!read_fork_total(counter, proc_root)) return std::nullopt;
    SampleRow row = record_live_reading(history, counter, clock());
    // What came after this moment may be past the counter's reading: --who ends its
    // interval here.
    row.read_ns = uint64_t(before.tv_sec) * 1000000000 + uint64_t(before.tv_nsec);
    return row;
}

SampleRow example_step(KeptSamples& kept, int i, uint64_t& counter) {
    const double rate = EXAMPLE_RATES.at(static_cast<size_t>(i));
    raise_scales(kept, rate);
    const auto n = static_cast<uint64_t>(std::llround(rate));
    kept.new_processes += n;
    counter += n;
    // The interval the example's rate implies for its forks.
    append_sample(kept, rate, counter, n, static_cast<double>(n) / rate);
    kept.sample_count += 1;
    return kept.rows.back();
}
