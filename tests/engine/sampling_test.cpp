/*
 * Checks how the kernel's fork counter becomes rates, bars and kept rows, and how the two logged
 * values are gathered from /proc. A watch starts by storing a counter and a time as its baseline;
 * a sample then divides the growth since the baseline by the time passed, adds a row and moves the
 * baseline on. RateHistory splits this state: kept holds the rows, totals, peak and bar scale,
 * watch holds the baseline and the modes. The synthetic example run works on kept alone. Most
 * inputs are fake stat files and a clock set by hand, so rates come out exact; tests that use the
 * clock share fake_now and must set it before the call that reads it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "engine/sampling.h"
#include "tests/support/fake_proc.h"

namespace fs = std::filesystem;

namespace {

// The bar a test expects. The count must lie between 0 and BAR_WIDTH: a negative length cast to
// size_t becomes huge and the string constructor throws.
std::string bar(int hashes) {
    return std::string(static_cast<size_t>(hashes), '#') +
           std::string(static_cast<size_t>(BAR_WIDTH - hashes), '-');
}

// A clock the tests set by hand.
double fake_now = 0.0;
// Reading the clock does not advance it, so the code under test sees the same moment however often
// it asks.
double fake_clock() { return fake_now; }

}  // namespace

// Drives the eight synthetic steps and checks each twice: the returned row at once, the kept rows
// after the run. The second pass shows that later steps leave earlier rows as they were.
TEST(ExampleRun, ProducesTheFixedTableOnAnyMachine) {
    struct Row {
        int32_t index;
        double rate;
        uint64_t counter;
        double scale_after;
        std::string bar;
    };
    // The counter grows by the rate rounded to a whole number, halves upwards: 2.5 adds 3 and
    // 120.5 adds 121. The first five rates each set a new peak and fill the bar. After that the
    // scale stays at 210, so 85 gives 85 / 210 * 30 = 12.1, or 12 hashes, and 3 gives 0.4, or
    // none. Row 0 keeps its full bar because a bar is drawn once, with the scale of its moment.
    const std::vector<Row> expected{
        {0, 2.5, 3318003, 2.5, bar(30)},    {1, 8.0, 3318011, 8.0, bar(30)},
        {2, 45.0, 3318056, 45.0, bar(30)},  {3, 120.5, 3318177, 120.5, bar(30)},
        {4, 210.0, 3318387, 210.0, bar(30)}, {5, 85.0, 3318472, 210.0, bar(12)},
        {6, 12.0, 3318484, 210.0, bar(2)},  {7, 3.0, 3318487, 210.0, bar(0)},
    };

    RateHistory history;
    history.kept.sample_count = 5;  // leftovers of a previous watch must not leak in
    history.kept.new_processes = 99;
    history.kept.bar_scale = 500.0;
    // Without this the scale of 500 would stay, as lower rates do not reduce it, and the first bar
    // would be empty: 2.5 / 500 * 30 is 0.15.
    clear_history(history);
    uint64_t counter = EXAMPLE_BASE_COUNTER;
    for (int i = 0; i < 8; ++i) {
        const SampleRow result = example_step(history.kept, i, counter);
        const Row& want = expected[static_cast<size_t>(i)];
        EXPECT_EQ(result.index, want.index) << "step " << i;
        EXPECT_EQ(result.rate, want.rate) << "step " << i;
        EXPECT_EQ(result.counter, want.counter) << "step " << i;
        EXPECT_EQ(history.kept.bar_scale, want.scale_after) << "step " << i;
    }

    ASSERT_EQ(history.kept.rows.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const SampleRow& row = history.kept.rows[i];
        EXPECT_EQ(row.index, expected[i].index) << "row " << i;
        EXPECT_EQ(row.rate, expected[i].rate) << "row " << i;
        EXPECT_EQ(row.counter, expected[i].counter) << "row " << i;
        EXPECT_EQ(row.bar, expected[i].bar) << "row " << i;
    }
    // The sum of the rounded steps: 3 + 8 + 45 + 121 + 210 + 85 + 12 + 3.
    EXPECT_EQ(history.kept.new_processes, 487u);
    EXPECT_EQ(counter, 3318487u);
    EXPECT_EQ(history.kept.sample_count, 8);
    EXPECT_EQ(history.kept.peak_rate, 210.0);
    EXPECT_EQ(history.kept.bar_scale, 210.0);
    EXPECT_EQ(history.watch.last_counter, 0u);  // the synthetic run leaves the live baseline alone
    EXPECT_EQ(history.watch.last_time, 0.0);
}

// The number of hashes is rate / scale * 30, rounded to the nearest and held between 0 and 30.
TEST(FormatRateBar, EdgeCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        double scale;
        int hashes;
    };
    // A rate above its scale fills the bar, even 1e300, whose quotient is far outside the range of
    // an int. An infinite rate, NaN, a negative rate or a zero scale gives an empty bar instead.
    const std::vector<Case> cases{
        {0.0, 1.0, 0},      {1.0, 1.0, 30},   {0.001, 0.001, 30}, {7.3, 7.3, 30},
        {210.0, 210.0, 30}, {0.5, 1.0, 15},   {0.4, 1.0, 12},     {85.0, 210.0, 12},
        {5.0, 1.0, 30},     {1e300, 1.0, 30}, {-3.0, 1.0, 0},     {-0.01, 1.0, 0},
        {nan, 1.0, 0},      {inf, 1.0, 0},    {1.0, 0.0, 0},      {0.0, 0.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_rate_bar(c.rate, c.scale), bar(c.hashes))
            << "rate " << c.rate << " scale " << c.scale;
}

TEST(LiveReading, ArithmeticAgainstTheBaseline) {
    RateHistory history;
    history.watch.last_counter = 1000;
    history.watch.last_time = 10.0;
    struct Step {
        uint64_t counter;
        double now;
        double rate;
        uint64_t new_processes;
        double scale;
    };
    // Each rate is the counter's growth over the time since the step before: 10 forks in 2 seconds
    // give 5, then 1 fork in 2.5 seconds gives 0.4. The total adds up every growth, 10 + 3 + 1 +
    // 80 = 94, including the 3 forks that came with no time passed.
    const std::vector<Step> steps{
        {1010, 12.0, 5.0, 10, 5.0},
        {1013, 12.0, 0.0, 13, 5.0},   // same time: no rate, but the forks still count
        {1014, 14.5, 0.4, 14, 5.0},   // lower rate keeps the scale
        {1094, 15.5, 80.0, 94, 80.0},
        {1094, 16.5, 0.0, 94, 80.0},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const SampleRow result = record_live_reading(history, s.counter, s.now);
        EXPECT_EQ(result.index, static_cast<int32_t>(i));
        EXPECT_DOUBLE_EQ(result.rate, s.rate) << "step " << i;
        EXPECT_EQ(result.counter, s.counter);
        EXPECT_EQ(history.kept.bar_scale, s.scale) << "step " << i;
        EXPECT_EQ(history.kept.new_processes, s.new_processes) << "step " << i;
        // The baseline moves even when no rate could be formed. Otherwise the 3 forks of the
        // second step would be counted again in the third.
        EXPECT_EQ(history.watch.last_counter, s.counter);
        EXPECT_EQ(history.watch.last_time, s.now);
    }
    EXPECT_EQ(history.kept.peak_rate, 80.0);
    EXPECT_EQ(history.kept.sample_count, 5);
    // The second row has rate 0 and an empty bar; the fourth raised the scale to its own 80 and so
    // fills its bar.
    EXPECT_EQ(history.kept.rows[1].bar, bar(0));
    EXPECT_EQ(history.kept.rows[3].bar, bar(30));
}

TEST(LiveReading, FirstRateBelowOneKeepsTheUnitScale) {
    RateHistory history;
    clear_history(history);
    // Clearing left the baseline time at 0, so the reading at 5.0 spans five seconds and 2 forks
    // give 0.4. The scale starts at 1 and is not lowered to fit, hence 12 hashes and not a full
    // bar.
    history.watch.last_counter = 100;
    const SampleRow result = record_live_reading(history, 102, 5.0);
    EXPECT_DOUBLE_EQ(result.rate, 0.4);
    EXPECT_EQ(history.kept.bar_scale, 1.0);
    EXPECT_EQ(history.kept.rows.at(0).bar, bar(12));
}

// The difference is taken modulo 2^64, so 9 - 10 gives the largest uint64_t. The total and, over
// one second, the rate both carry that value.
TEST(LiveReading, CounterGoingBackwardsWrapsUnsigned) {
    RateHistory history;
    history.watch.last_counter = 10;
    record_live_reading(history, 9, 1.0);
    EXPECT_EQ(history.kept.new_processes, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(history.kept.rows.at(0).rate,
              static_cast<double>(std::numeric_limits<uint64_t>::max()));
}

TEST(History, The121stSampleTrimsTheOldestButKeepsCounting) {
    RateHistory history;
    clear_history(history);
    uint64_t counter = 0;
    for (int i = 1; i <= HISTORY_LIMIT + 1; ++i) {
        // The counter grows by i in the i-th second, so each rate tells which sample a row came
        // from.
        counter += static_cast<uint64_t>(i);
        record_live_reading(history, counter, static_cast<double>(i));  // rate i
    }
    EXPECT_EQ(history.kept.sample_count, 121);
    ASSERT_EQ(history.kept.rows.size(), 120u);
    for (size_t k = 0; k < 120; ++k) {
        // Trimming drops the front row and does not renumber the rest: row 0 is now the second
        // sample, with index 1 and rate 2.
        EXPECT_EQ(history.kept.rows[k].index, static_cast<int32_t>(k + 1));
        EXPECT_EQ(history.kept.rows[k].rate, static_cast<double>(k + 2));
    }
    EXPECT_EQ(history.kept.rows.back().counter, counter);
    // The total still includes the trimmed sample: 1 + 2 + ... + 121 = 7381.
    EXPECT_EQ(history.kept.new_processes, counter);
}

TEST(History, ClearResetsTheCountersButNotTheModes) {
    RateHistory history;
    history.watch.watching = true;
    history.watch.live = true;
    uint64_t counter = EXAMPLE_BASE_COUNTER;
    // Step 4 has the rate 210, so the scale and the peak are both away from their cleared values
    // before the clear. The baseline is set by hand below because an example step does not touch
    // it.
    example_step(history.kept, 4, counter);
    history.watch.last_counter = 7;
    history.watch.last_time = 3.0;
    clear_history(history);
    EXPECT_TRUE(history.kept.rows.empty());
    EXPECT_EQ(history.kept.sample_count, 0);
    EXPECT_EQ(history.watch.last_counter, 0u);
    EXPECT_EQ(history.kept.new_processes, 0u);
    EXPECT_EQ(history.kept.bar_scale, 1.0);
    EXPECT_EQ(history.kept.peak_rate, 0.0);
    EXPECT_EQ(history.watch.last_time, 0.0);
    EXPECT_TRUE(history.watch.watching);
    EXPECT_TRUE(history.watch.live);
}

// The file is read in pieces of at most 255 bytes, and a piece matches when it begins with the
// word processes followed by a number. The cases pin down where pieces begin and which numbers are
// accepted.
TEST(ReadForkTotal, FakeStatFiles) {
    const std::string long_line = std::string(300, 'x') + "\n";
    struct Case {
        const char* name;
        std::string content;
        bool ok;
        uint64_t counter;
    };
    // In the case of exactly 255, the 254 letters and their newline fill one piece, so the next
    // begins at the line that matters. A minus sign wraps, so -3 becomes 2^64 - 3, while too many
    // digits stop at the largest value.
    const std::vector<Case> cases{
        {"plain", "cpu 1 2 3\nprocesses 42\nprocs_running 1\n", true, 42},
        {"after a long line", "intr " + long_line + "processes 77\n", true, 77},
        {"after a line of exactly 255", std::string(254, 'y') + "\nprocesses 5\n", true, 5},
        // The piece after the first 255 bytes is tested as if it were a line of its own.
        {"inside a long line", std::string(255, 'z') + "processes 99 tail\n", true, 99},
        {"first match wins", "processes 1\nprocesses 2\n", true, 1},
        {"no final newline", "ctxt 5\nprocesses 9", true, 9},
        {"extra spaces and words", "processes    123 more\n", true, 123},
        {"largest value", "processes 18446744073709551615\n", true, 18446744073709551615ull},
        {"no blank before the number", "processes7\n", true, 7},
        {"blanks of every kind", "processes \t\v\f\r 8\n", true, 8},
        // What sscanf's %llu makes of a sign and of too many digits.
        {"negative", "processes -3\n", true, 18446744073709551613ull},
        {"past the largest", "processes 99999999999999999999\n", true, 18446744073709551615ull},
        {"a sign alone", "processes - 4\n", false, 0},
        {"a letter after the word", "processesx 5\n", false, 0},
        {"no number", "processes abc\nprocesses\n", false, 0},
        {"indented", " processes 3\n", false, 0},
        {"other lines only", "procs_running 3\nbtime 17\n", false, 0},
        {"empty", "", false, 0},
    };
    for (const Case& c : cases) {
        FakeProc proc;
        proc.write_stat(c.content);
        // A value that no case expects, so a failed read that writes to its output is noticed.
        uint64_t counter = 4242;
        EXPECT_EQ(read_fork_total(counter, proc.path()), c.ok) << c.name;
        EXPECT_EQ(counter, c.ok ? c.counter : 4242u) << c.name;
    }
}

TEST(ReadForkTotal, MissingStatFailsAndKeepsTheCounter) {
    // The fake root has no stat file until a test writes one; the second call below goes further
    // and names a root that does not exist.
    FakeProc proc;
    uint64_t counter = 31337;
    EXPECT_FALSE(read_fork_total(counter, proc.path()));
    EXPECT_EQ(counter, 31337u);
    EXPECT_FALSE(read_fork_total(counter, proc.path() + "/absent"));
    EXPECT_EQ(counter, 31337u);
}

TEST(ReadForkTotal, RealProcStatHasACounter) {
    uint64_t first = 0;
    ASSERT_TRUE(read_fork_total(first));
    EXPECT_GT(first, 0u);
    const pid_t child = fork();  // one more process created
    // _exit skips the exit handlers and the flushing of buffers copied from the parent, so the
    // child adds nothing to the test's output.
    if (child == 0) _exit(0);
    // Must come before the wait: with -1 from a failed fork, waitpid would wait for any child.
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    uint64_t second = 0;
    ASSERT_TRUE(read_fork_total(second));
    // Other processes may fork in between, so the growth is at least one and cannot be pinned to
    // an exact number.
    EXPECT_GT(second, first);
}

TEST(CollectLogValues, CountsNumericEntriesAndReadsRunnable) {
    FakeProc proc;
    for (const char* dir : {"1", "23", "4567", "9x", "self", "net", "_1"})
        fs::create_directory(proc.root / dir);
    std::ofstream(proc.root / "8file") << "";  // any entry with a leading digit counts
    // The first line is longer than 255 bytes, so the runnable count must be found after a line
    // that takes more than one piece.
    proc.write_stat("intr " + std::string(400, '0') + "\nprocs_running 6\nprocs_blocked 0\n");
    // The number of entries comes first: 1, 23, 4567, 9x and 8file make five, while self, net, _1
    // and stat do not begin with a digit. The runnable count follows.
    EXPECT_EQ(collect_log_values(proc.path()), (std::vector<std::string>{"5", "6"}));
}

TEST(CollectLogValues, MissingPiecesGiveZero) {
    struct Case {
        const char* name;
        const char* stat;  // nullptr: no stat file
        std::vector<std::string> values;
    };
    // The fake roots hold no numbered entry, so the first value stays 0. The runnable count is
    // signed, unlike the fork total: -2 is kept, and too many digits stop at the limits of a
    // signed 64-bit number.
    const std::vector<Case> cases{
        {"no stat", nullptr, {"0", "0"}},
        {"no procs_running line", "processes 12\n", {"0", "0"}},
        {"negative runnable", "procs_running -2\n", {"0", "-2"}},
        {"first line wins", "procs_running 4\nprocs_running 8\n", {"0", "4"}},
        {"no blank, a plus", "procs_running+7\n", {"0", "7"}},
        {"past the largest", "procs_running 99999999999999999999\n", {"0", "9223372036854775807"}},
        {"past the smallest", "procs_running -99999999999999999999\n",
         {"0", "-9223372036854775808"}},
    };
    for (const Case& c : cases) {
        FakeProc proc;
        if (c.stat != nullptr) proc.write_stat(c.stat);
        EXPECT_EQ(collect_log_values(proc.path()), c.values) << c.name;
    }
    // A root that cannot be listed still gives two zeros, so the result keeps its two values.
    EXPECT_EQ(collect_log_values("/nonexistent-proc-root"), (std::vector<std::string>{"0", "0"}));
}

TEST(CollectLogValues, RealProcHasProcesses) {
    const std::vector<std::string> values = collect_log_values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_GT(std::stoul(values[0]), 0u);
    EXPECT_GE(std::stol(values[1]), 1);  // this test itself is running
}

TEST(Watch, BeginAndTakeSamplesWithAFakeProcAndClock) {
    FakeProc proc;
    RateHistory history;
    // A leftover that starting the watch must clear, or the first sample would not get index 0.
    history.kept.sample_count = 3;
    proc.write_stat("processes 500\n");
    fake_now = 100.0;
    ASSERT_EQ(begin_watch(history, proc.path(), fake_clock), std::optional<uint64_t>(500));
    EXPECT_TRUE(history.watch.watching);
    EXPECT_TRUE(history.watch.live);
    EXPECT_EQ(history.kept.sample_count, 0);
    EXPECT_EQ(history.watch.last_counter, 500u);
    EXPECT_EQ(history.watch.last_time, 100.0);

    proc.write_stat("processes 530\n");
    fake_now = 102.0;
    const std::optional<SampleRow> sample = take_live_sample(history, proc.path(), fake_clock);
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(sample->index, 0);
    // 530 - 500 forks over 102 - 100 seconds.
    EXPECT_EQ(sample->rate, 15.0);
    EXPECT_EQ(sample->counter, 530u);
    EXPECT_EQ(history.kept.bar_scale, 15.0);

    // An unreadable counter skips the sample and leaves everything as it was.
    fs::remove(proc.root / "stat");
    fake_now = 103.0;
    EXPECT_FALSE(take_live_sample(history, proc.path(), fake_clock).has_value());
    EXPECT_EQ(history.kept.sample_count, 1);
    EXPECT_EQ(history.kept.rows.size(), 1u);
    EXPECT_EQ(history.watch.last_counter, 530u);
    // The time stays at 102 although the clock says 103, so counter and time still belong to the
    // same reading, and a later sample would cover the whole gap.
    EXPECT_EQ(history.watch.last_time, 102.0);
    EXPECT_TRUE(history.watch.watching);
}

TEST(Watch, BeginFailsWithoutACounter) {
    FakeProc proc;
    RateHistory history;
    uint64_t counter = EXAMPLE_BASE_COUNTER;
    // Puts in a row, so the empty rows below show that the history is cleared even when the start
    // fails.
    example_step(history.kept, 0, counter);
    fake_now = 50.0;
    EXPECT_FALSE(begin_watch(history, proc.path(), fake_clock).has_value());
    EXPECT_FALSE(history.watch.watching);
    // After a failed start live is set and watching is not, so watching is the one that tells
    // whether a watch runs. The baseline time stays 0 although the clock says 50.
    EXPECT_TRUE(history.watch.live);
    EXPECT_TRUE(history.kept.rows.empty());
    EXPECT_EQ(history.watch.last_time, 0.0);
}

// Emptying the kept samples alone keeps the watch's baseline, so the next sample spans one
// interval; clearing the history with it makes the next sample span the whole uptime.
TEST(Watch, EmptyingTheKeptSamplesKeepsTheBaseline) {
    struct Case {
        const char* name;
        void (*clear)(RateHistory& history);
        uint64_t step;
        double seconds;
        double rate;
    };
    // The last reading before the clear is 530 at 101 seconds. With that baseline kept, 550 at 102
    // gives 20 forks in 1 second. With it reset to zero, the same reading gives 550 forks in 102
    // seconds, about 5.4 a second.
    const std::vector<Case> cases{
        {"kept samples only", [](RateHistory& h) { clear_samples(h.kept); }, 20, 1.0, 20.0},
        {"with the baseline", [](RateHistory& h) { clear_history(h); }, 550, 102.0, 550.0 / 102},
    };
    for (const Case& c : cases) {
        FakeProc proc;
        RateHistory history;
        proc.write_stat("processes 500\n");
        fake_now = 100.0;
        ASSERT_TRUE(begin_watch(history, proc.path(), fake_clock).has_value()) << c.name;
        proc.write_stat("processes 530\n");
        fake_now = 101.0;
        ASSERT_TRUE(take_live_sample(history, proc.path(), fake_clock).has_value()) << c.name;

        c.clear(history);
        EXPECT_TRUE(history.kept.rows.empty()) << c.name;
        EXPECT_EQ(history.kept.sample_count, 0) << c.name;
        EXPECT_EQ(history.kept.peak_rate, 0.0) << c.name;
        EXPECT_EQ(history.kept.new_processes, 0u) << c.name;
        EXPECT_EQ(history.kept.bar_scale, 1.0) << c.name;
        // Neither way of clearing ends the watch, so the next sample can be taken without starting
        // again.
        EXPECT_TRUE(history.watch.watching) << c.name;
        EXPECT_TRUE(history.watch.live) << c.name;

        proc.write_stat("processes 550\n");
        fake_now = 102.0;
        const std::optional<SampleRow> next = take_live_sample(history, proc.path(), fake_clock);
        ASSERT_TRUE(next.has_value()) << c.name;
        EXPECT_EQ(next->index, 0) << c.name;
        EXPECT_EQ(next->counter, 550u) << c.name;
        EXPECT_EQ(next->step, c.step) << c.name;
        EXPECT_EQ(next->seconds, c.seconds) << c.name;
        // Exact comparison works here because the table makes the same double division, 550.0 /
        // 102, as the sample does.
        EXPECT_EQ(next->rate, c.rate) << c.name;
        EXPECT_EQ(history.kept.new_processes, c.step) << c.name;
        // The sample before the clear had the rate 30, above both expected rates, so a peak that
        // survived the clear would show here.
        EXPECT_EQ(history.kept.peak_rate, c.rate) << c.name;
        EXPECT_EQ(history.kept.sample_count, 1) << c.name;
    }
}
