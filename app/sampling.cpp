/*
 * Turns the kernel's running count of created processes into rates per second and keeps them in a
 * RateHistory. begin_watch must run first: it empties the history and stores the count and time
 * that the first rate is measured from. After that take_live_sample reads a new count and
 * record_live_reading divides its growth by the elapsed time, raises the scales and appends a row.
 * example_step fills the same history from a fixed list of rates, without reading any counter.
 */
#include "app/sampling.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Splits a file into the pieces fgets(piece, STAT_LINE_MAX, f) would return, straight
// from the descriptor: the counter is read every second, so no FILE, no heap.
struct StatPieces {
    int fd = -1;
    char buffer[4096];
    ssize_t filled = 0;
    ssize_t pos = 0;

    explicit StatPieces(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~StatPieces() {
        if (fd >= 0) ::close(fd);
    }
    StatPieces(const StatPieces&) = delete;
    StatPieces& operator=(const StatPieces&) = delete;

    bool is_open() const { return fd >= 0; }

    // Up to STAT_LINE_MAX - 1 bytes, ending after a '\n' when one comes first; false at
    // end of file (or a read error) with nothing read.
    bool next(char (&piece)[STAT_LINE_MAX]) {
        // A line longer than the piece comes out over several calls, and only its last part ends
        // in a newline.
        int length = 0;
        while (length < STAT_LINE_MAX - 1) {
            // Both positions start at 0, so the first call reads at once. At end of file they stay
            // equal, and what was gathered so far is still handed out.
            if (pos == filled && !refill()) break;
            const char c = buffer[pos++];
            piece[length++] = c;
            if (c == '\n') break;
        }
        piece[length] = '\0';
        return length > 0;
    }

  private:
    bool refill() {
        ssize_t got;
        do {
            got = ::read(fd, buffer, sizeof buffer);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        filled = got;
        pos = 0;
        return true;
    }
};

std::string stat_path(const std::string& proc_root) { return proc_root + "/stat"; }

}  // namespace

RateHistory& rate_history() {
    static RateHistory history;
    return history;
}

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Leaves counter untouched when it returns false, whether the file did not open or had no such
// line.
bool read_fork_total(uint64_t& counter, const std::string& proc_root) {
    StatPieces stat(stat_path(proc_root));
    if (!stat.is_open()) return false;
    char piece[STAT_LINE_MAX];
    while (stat.next(piece)) {
        // The literal must match from the first byte, so most lines stop here cheaply.
        if (piece[0] != 'p') continue;
        unsigned long long value = 0;
        if (std::sscanf(piece, "processes %llu", &value) == 1) {
            counter = value;
            return true;
        }
    }
    return false;
}

// Returns the number of entries under proc_root whose names start with a digit, then the running
// count. Whatever cannot be read is reported as 0.
std::vector<std::string> collect_log_values(const std::string& proc_root) {
    unsigned long process_count = 0;
    if (DIR* dir = opendir(proc_root.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ++process_count;
        }
        closedir(dir);
    }

    long running = 0;
    StatPieces stat(stat_path(proc_root));
    if (stat.is_open()) {
        char piece[STAT_LINE_MAX];
        while (stat.next(piece)) {
            long value = 0;
            if (std::sscanf(piece, "procs_running %ld", &value) == 1) {
                running = value;
                break;
            }
        }
    }
    return {std::to_string(process_count), std::to_string(running)};
}

// The scale goes back to 1.0, not 0, because format_rate_bar divides by it. The live and watching
// flags are left to the caller.
void clear_history(RateHistory& history) {
    history.rates.clear();
    history.sample_rows.clear();
    history.sample_count = 0;
    history.last_counter = 0;
    history.new_processes = 0;
    history.bar_scale = 1.0;
    history.peak_rate = 0.0;
    history.last_time = 0.0;
}

std::string format_rate_bar(double rate, double scale) {
    // The half rounds to the nearest cell. A rate equal to the scale gives BAR_WIDTH + 0.5, which
    // the clamp below brings back to BAR_WIDTH.
    const double filled = rate / scale * BAR_WIDTH + 0.5;
    // Clamped as a double: casting NaN, infinity or a huge value to int is undefined.
    int count = 0;
    if (std::isfinite(filled) && filled > 0.0)
        count = filled >= BAR_WIDTH ? BAR_WIDTH : static_cast<int>(filled);
    std::string bar(BAR_WIDTH, '-');
    bar.replace(0, static_cast<size_t>(count), static_cast<size_t>(count), '#');
    return bar;
}

// The row takes sample_count as its index, so callers raise the count only afterwards. Its bar is
// drawn once, against the scale of that moment, and older rows keep theirs when the scale grows.
void append_sample(RateHistory& history, double rate, uint64_t counter) {
    history.rates.push_back(rate);
    if (history.rates.size() > static_cast<size_t>(HISTORY_LIMIT))
        history.rates.erase(history.rates.begin());
    history.sample_rows.push_back(
        SampleRow{history.sample_count, rate, counter, format_rate_bar(rate, history.bar_scale)});
    if (history.sample_rows.size() > static_cast<size_t>(HISTORY_LIMIT))
        history.sample_rows.erase(history.sample_rows.begin());
}

std::optional<uint64_t> begin_watch(RateHistory& history, const std::string& proc_root,
                                    MonotonicClock clock) {
    clear_history(history);
    history.live = true;
    history.watching = true;
    uint64_t counter = 0;
    if (!read_fork_total(counter, proc_root)) {
        history.watching = false;
        return std::nullopt;
    }
    history.last_counter = counter;
    // The clock is read after the counter, as in take_live_sample, so the first interval runs
    // between like points.
    history.last_time = clock();
    return counter;
}

namespace {

// Runs before append_sample, so that a new highest rate fills its bar exactly. Since the scale
// starts at 1.0, a first rate of 0.5 fills only half.
void raise_scales(RateHistory& history, double rate) {
    if (rate > history.bar_scale) history.bar_scale = rate;
    if (rate > history.peak_rate) history.peak_rate = rate;
}

}  // namespace

SampleResult record_live_reading(RateHistory& history, uint64_t counter, double now) {
    const double dt = now - history.last_time;
    history.last_time = now;
    // Unsigned difference: a counter that went backwards wraps instead of going negative.
    const uint64_t difference = counter - history.last_counter;
    // A count going from 1000 to 1030 in 2 seconds gives 15. Without elapsed time the rate is 0,
    // yet the difference still enters new_processes.
    const double rate = dt > 0 ? static_cast<double>(difference) / dt : 0.0;
    raise_scales(history, rate);
    const int32_t index = history.sample_count;
    history.new_processes += difference;
    history.last_counter = counter;
    append_sample(history, rate, counter);
    history.sample_count += 1;
    return SampleResult{index, rate, counter, history.bar_scale};
}

std::optional<SampleResult> take_live_sample(RateHistory& history, const std::string& proc_root,
                                             MonotonicClock clock) {
    uint64_t counter = 0;
    // A failed read leaves the last count and time alone, so the next good sample averages over
    // the whole gap.
    if (!read_fork_total(counter, proc_root)) return std::nullopt;
    return record_live_reading(history, counter, clock());
}

// The caller owns counter, which grows by each rounded rate. The result carries i but the row
// carries sample_count, so the two agree when the steps run from 0 on a cleared history.
SampleResult example_step(RateHistory& history, int i, uint64_t& counter) {
    const double rate = EXAMPLE_RATES.at(static_cast<size_t>(i));
    raise_scales(history, rate);
    const auto n = static_cast<uint64_t>(std::llround(rate));
    history.new_processes += n;
    counter += n;
    const SampleResult result{i, rate, counter, history.bar_scale};
    append_sample(history, rate, counter);
    history.sample_count += 1;
    return result;
}
