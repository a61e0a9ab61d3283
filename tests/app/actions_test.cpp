// The three actions and the console lines they print, against the app's real window.
#include "tests/app/app_window_fixture.h"

#include <cstdio>
#include <string>

#include "app/actions.h"
#include "app/console.h"
#include "app/event_loop.h"
#include "engine/who.h"
#include "tests/support/fake_proc.h"

namespace {

using ActionsTest = AppWindowTest;

// "pidpulse: N processes forked since boot\n" with N all digits.
bool is_boot_line(const std::string& text) {
    // The fixed text on either side of the number, with the newline kept in the tail, so a line
    // cut short before its end or followed by more output is rejected.
    const std::string head = "pidpulse: ";
    const std::string tail = " processes forked since boot\n";
    // The size test comes first and uses <=, so at least one character lies between head and tail:
    // without it "pidpulse:  processes forked since boot\n" would pass, since an empty string
    // holds no non-digit. It also keeps the compare offset from wrapping below zero on a short
    // text. rfind with position 0 tries a match at the start alone, which makes it a prefix test.
    if (text.size() <= head.size() + tail.size() || text.rfind(head, 0) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    // What is left once both ends have matched, so a sign, a space or a second line in the middle
    // fails the digit test below.
    std::string digits = text.substr(head.size(), text.size() - head.size() - tail.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

// Runs action with stdout captured and returns what it printed; a template, so each test can pass
// a lambda directly. GoogleTest allows one stdout capture at a time, so an action must not call
// output_of itself. Stderr is a separate capture and may be open around this one.
template <typename Action>
std::string output_of(Action action) {
    testing::internal::CaptureStdout();
    action();
    flush_console();  // a bare sample line is not flushed by itself
    return testing::internal::GetCapturedStdout();
}

// A plain TEST without the window fixture, because print_sample_line takes all it needs as
// arguments. It pins the whole line byte for byte, spacing included.
TEST(PrintSampleLine, FormatsRateCounterBarAndWarning) {
    struct Case {
        int32_t index;
        double rate;
        uint64_t counter;
        double scale;
        const char* line;
    };
    const std::string full(30, '#');
    // The first two rows mark the warning's edge: a rate of exactly 100.00 has none, 100.01 has
    // it. The third has the largest uint64_t as its counter, which a signed or narrower format
    // would garble, and a rate that rounds to 12345.68 and just fills its eight columns. Rate
    // equal to scale gives 30 '#', rate 0 gives 30 '-'.
    const Case cases[] = {
        {0, 100.0, 5, 100.0, "[0]   100.00 forks/s  total 5 |##############################|\n"},
        {1, 100.01, 6, 100.01,
         "[1]   100.01 forks/s  total 6 |##############################|  <-- high fork rate!\n"},
        {12, 12345.678, 18446744073709551615u, 12345.678,
         "[12] 12345.68 forks/s  total 18446744073709551615 |##############################|  "
         "<-- high fork rate!\n"},
        {3, 0.0, 0, 1.0, "[3]     0.00 forks/s  total 0 |------------------------------|\n"},
    };
    for (const Case& c : cases) {
        // The scale is passed in with each call, so a row's bar depends on that row's numbers and
        // not on the rows before it.
        EXPECT_EQ(output_of([&] { print_sample_line(c.index, c.rate, c.counter, c.scale); }), c.line);
    }
}

TEST_F(ActionsTest, ShowExamplePrintsTheElevenLinesAndStopsWatching) {
    // Both flags start out true so that the false values expected after the run have to come from
    // show_example itself.
    app.history.watch.watching = true;
    app.history.watch.live = true;
    EXPECT_EQ(output_of([&] { show_example(app); }),
              "pidpulse: 3318000 processes forked since boot\n"
              "[0]     2.50 forks/s  total 3318003 |##############################|\n"
              "[1]     8.00 forks/s  total 3318011 |##############################|\n"
              "[2]    45.00 forks/s  total 3318056 |##############################|\n"
              "[3]   120.50 forks/s  total 3318177 |##############################|  <-- high fork rate!\n"
              "[4]   210.00 forks/s  total 3318387 |##############################|  <-- high fork rate!\n"
              "[5]    85.00 forks/s  total 3318472 |############------------------|\n"
              "[6]    12.00 forks/s  total 3318484 |##----------------------------|\n"
              "[7]     3.00 forks/s  total 3318487 |------------------------------|\n"
              "peak 210.00 forks/s, 487 new processes during run\n"
              "example: ok (8 samples, synthetic rate sequence)\n");
    EXPECT_FALSE(app.history.watch.watching);
    EXPECT_FALSE(app.history.watch.live);
    // The labels are checked apart from the console text because they carry their own wording of
    // the same peak and count.
    EXPECT_EQ(app.status_label->base.text, "pidpulse (mock data)");
    EXPECT_EQ(app.summary_label->base.text,
              "mock: 8 samples; peak 210.00 forks/s, 487 new processes");
}

// Each sample's forks are split among the programs that made them, largest share first, and a
// program's rate is its share of the sample's rate. Sample 0 has 3 forks at 2.50/s: systemd made
// 2, so 66.7% and 1.67/s, and cron 1, so 0.83/s. In sample 3 make has 64 of 121 forks, so 63.74 of
// 120.50/s. Ancestor chains stop at three names: make shows bash <- sshd <- sshd, without the
// systemd that ends bash's own chain.
TEST_F(ActionsTest, ShowExampleWithWhoPrintsTheFixedAttributionUnderEachSample) {
    FakeProc proc;  // the example reads nothing: an empty /proc does not matter
    // Attribution has to be open before the example runs; with it closed the same call prints the
    // plain eleven lines of the test above.
    open_who(app.who, {.proc_root = proc.path(), .connector = false});
    EXPECT_EQ(output_of([&] { show_example(app); }),
              "pidpulse: 3318000 processes forked since boot\n"
              "[0]     2.50 forks/s  total 3318003 |##############################|\n"
              "    who: 3 of 3 forks (100.0%), example\n"
              "    systemd              1.67 forks/s   66.7%  pid 1        root      init.scope\n"
              "      children run: cron +1\n"
              "    cron                 0.83 forks/s   33.3%  pid 640      root      cron.service\n"
              "      ancestors: systemd   children run: sh\n"
              "[1]     8.00 forks/s  total 3318011 |##############################|\n"
              "    who: 8 of 8 forks (100.0%), example\n"
              "    bash                 5.00 forks/s   62.5%  pid 2211     dev       session-2.scope\n"
              "      ancestors: sshd <- sshd <- systemd   children run: make\n"
              "    systemd              2.00 forks/s   25.0%  pid 1        root      init.scope\n"
              "      children run: cron +1\n"
              "    sshd                 1.00 forks/s   12.5%  pid 812      root      ssh.service\n"
              "      ancestors: sshd <- systemd   children run: sshd\n"
              "[2]    45.00 forks/s  total 3318056 |##############################|\n"
              "    who: 45 of 45 forks (100.0%), example\n"
              "    make                30.00 forks/s   66.7%  pid 4120     dev       session-2.scope\n"
              "      ancestors: bash <- sshd <- sshd   children run: sh +1\n"
              "    sh                  12.00 forks/s   26.7%               dev       session-2.scope\n"
              "      ancestors: make <- bash <- sshd   children run: gcc\n"
              "    bash                 3.00 forks/s    6.7%  pid 2211     dev       session-2.scope\n"
              "      ancestors: sshd <- sshd <- systemd   children run: make\n"
              "[3]   120.50 forks/s  total 3318177 |##############################|  <-- high fork rate!\n"
              "    who: 121 of 121 forks (100.0%), example\n"
              "    make                63.74 forks/s   52.9%  pid 4120     dev       session-2.scope\n"
              "      ancestors: bash <- sshd <- sshd   children run: sh +1\n"
              "    sh                  39.83 forks/s   33.1%               dev       session-2.scope\n"
              "      ancestors: make <- bash <- sshd   children run: gcc\n"
              "    gcc                 13.94 forks/s   11.6%               dev       session-2.scope\n"
              "      ancestors: sh <- make <- bash   children run: cc1 +1\n"
              "    bash                 2.99 forks/s    2.5%  pid 2211     dev       session-2.scope\n"
              "      ancestors: sshd <- sshd <- systemd   children run: make\n"
              "[4]   210.00 forks/s  total 3318387 |##############################|  <-- high fork rate!\n"
              "    who: 210 of 210 forks (100.0%), example\n"
              "    sh                  96.00 forks/s   45.7%               dev       session-2.scope\n"
              "      ancestors: make <- bash <- sshd   children run: gcc\n"
              "    make                70.00 forks/s   33.3%  pid 4120     dev       session-2.scope\n"
              "      ancestors: bash <- sshd <- sshd   children run: sh +1\n"
              "    gcc                 38.00 forks/s   18.1%               dev       session-2.scope\n"
              "      ancestors: sh <- make <- bash   children run: cc1 +1\n"
              "    bash                 4.00 forks/s    1.9%  pid 2211     dev       session-2.scope\n"
              "      ancestors: sshd <- sshd <- systemd   children run: make\n"
              "    systemd              2.00 forks/s    1.0%  pid 1        root      init.scope\n"
              "      children run: cron +1\n"
              "[5]    85.00 forks/s  total 3318472 |############------------------|\n"
              "    who: 85 of 85 forks (100.0%), example\n"
              "    gcc                 41.00 forks/s   48.2%               dev       session-2.scope\n"
              "      ancestors: sh <- make <- bash   children run: cc1 +1\n"
              "    sh                  30.00 forks/s   35.3%               dev       session-2.scope\n"
              "      ancestors: make <- bash <- sshd   children run: gcc\n"
              "    make                10.00 forks/s   11.8%  pid 4120     dev       session-2.scope\n"
              "      ancestors: bash <- sshd <- sshd   children run: sh +1\n"
              "    bash                 4.00 forks/s    4.7%  pid 2211     dev       session-2.scope\n"
              "      ancestors: sshd <- sshd <- systemd   children run: make\n"
              "[6]    12.00 forks/s  total 3318484 |##----------------------------|\n"
              "    who: 12 of 12 forks (100.0%), example\n"
              "    make                 8.00 forks/s   66.7%  pid 4120     dev       session-2.scope\n"
              "      ancestors: bash <- sshd <- sshd   children run: sh +1\n"
              "    bash                 4.00 forks/s   33.3%  pid 2211     dev       session-2.scope\n"
              "      ancestors: sshd <- sshd <- systemd   children run: make\n"
              "[7]     3.00 forks/s  total 3318487 |------------------------------|\n"
              "    who: 3 of 3 forks (100.0%), example\n"
              "    bash                 2.00 forks/s   66.7%  pid 2211     dev       session-2.scope\n"
              "      ancestors: sshd <- sshd <- systemd   children run: make\n"
              "    systemd              1.00 forks/s   33.3%  pid 1        root      init.scope\n"
              "      children run: cron +1\n"
              "peak 210.00 forks/s, 487 new processes during run\n"
              "example: ok (8 samples, synthetic rate sequence)\n");
    // The panel ends on the last sample, number 7, and holds the same figures as its console rows,
    // already formatted as strings. systemd has no ancestors, so that cell is empty.
    EXPECT_EQ(app.who.panel,
              (OriginPanel{"who forks, sample 7: 3 of 3 forks (100.0%), example data", "",
                           {{"bash", "2.00", "66.7%", "2211", "dev", "session-2.scope",
                             "sshd <- sshd <- systemd", "make"},
                            {"systemd", "1.00", "33.3%", "1", "root", "init.scope", "",
                             "cron +1"}}}));
    // Every step of the example is kept, each under its sample's number.
    ASSERT_EQ(app.who.history.size(), 8u);
    // Sample 4 is the one with five programs (96 + 70 + 38 + 4 + 2 = 210 forks), so the row count
    // would show a step stored under the wrong number.
    EXPECT_EQ(app.who.history[4].index, 4);
    EXPECT_EQ(app.who.history[4].rows.size(), 5u);
    // The window lives for the whole test program and SetUp resets only the rate history, so
    // attribution left open here would add its lines to the output of later tests.
    close_who(app.who);
}

// Two refreshes on the same root: the first finds no stat file and the panel gives the reason; the
// second, once the files exist, replaces that message with the waiting text. The source is scan
// because the connector was turned off in open_who.
TEST_F(ActionsTest, RefreshWithWhoTellsThePanelWhetherThereIsAProc) {
    FakeProc proc;
    open_who(app.who, {.proc_root = proc.path(), .connector = false});
    testing::internal::CaptureStderr();
    start_watch(app, proc.path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pidpulse: cannot read processes counter from /proc/stat\n");
    EXPECT_EQ(app.who.panel, unavailable_origin_panel("/proc is not mounted"));
    proc.write_stat("processes 10\n");
    proc.write_loadavg(300);
    // The captured text is dropped: the call is wrapped just to keep the boot line out of the test
    // program's own output.
    output_of([&] { start_watch(app, proc.path()); });
    EXPECT_EQ(app.who.panel, waiting_origin_panel(OriginSource::scan));
    close_who(app.who);
}

TEST_F(ActionsTest, StopReportsOnceAndKeepsTheShownSamples) {
    output_of([&] { show_example(app); });
    // The example leaves eight samples but watching false, and stop_watch does nothing in that
    // state, as the second call below shows. Setting the flag by hand gives a stop with known
    // numbers to report.
    app.history.watch.watching = true;
    EXPECT_EQ(output_of([&] { stop_watch(app); }),
              "peak 210.00 forks/s, 487 new processes during run\n"
              "pidpulse: stopped after 8 samples; peak 210.00 forks/s, 487 new processes\n");
    EXPECT_EQ(app.status_label->base.text, "stopped");
    EXPECT_EQ(app.summary_label->base.text,
              "pidpulse: stopped after 8 samples; peak 210.00 forks/s, 487 new processes");
    EXPECT_EQ(app.sample_table->rows.size(), 8u);

    // A marker text, because a second stop that wrote "stopped" again would otherwise look the
    // same as one that left the label alone.
    set_text(*app.status_label, "untouched");
    EXPECT_EQ(output_of([&] { stop_watch(app); }), "");
    EXPECT_EQ(app.status_label->base.text, "untouched");
}

// This watch reads the machine's real counter, so the number and rate are unknown beforehand and
// the test checks their form and their agreement with each other. The example runs first to leave
// eight samples that the refresh must clear.
TEST_F(ActionsTest, RefreshAfterTheExampleStartsALiveWatchFromSampleZero) {
    output_of([&] { show_example(app); });
    std::string boot = output_of([&] { start_watch(app); });
    EXPECT_TRUE(is_boot_line(boot)) << boot;
    const RateHistory& history = app.history;
    EXPECT_TRUE(history.watch.watching);
    EXPECT_TRUE(history.watch.live);
    EXPECT_EQ(history.kept.sample_count, 0);
    EXPECT_EQ(app.status_label->base.text, "watching live...");
    EXPECT_EQ(app.summary_label->base.text, "(no samples yet)");
    EXPECT_TRUE(app.sample_table->rows.empty());

    // One idle tick yields the first live sample, and its index 0 shows that numbering began again
    // instead of going on from the example's eight.
    std::string line = output_of([&] { idle_tick(app); });
    double rate = -1.0;
    char bar[31] = {};
    // Two conversions are expected, the rate and the bar, since %*u reads the total without
    // storing or counting it. %30[#-] takes at most 30 characters, which with the terminating null
    // fill bar exactly.
    ASSERT_EQ(std::sscanf(line.c_str(), "[0] %lf forks/s  total %*u |%30[#-]|", &rate, bar), 2)
        << line;
    char expected_status[64];
    // The rate read back from the console has two decimals, so printing it with %.2f gives the
    // same digits, and the label must match the console line.
    std::snprintf(expected_status, sizeof expected_status, "watching live (sample 0: %.2f forks/s)",
                  rate);
    EXPECT_EQ(app.status_label->base.text, expected_status);
    EXPECT_EQ(app.summary_label->base.text.rfind("live: 1 samples; peak ", 0), 0u);
    EXPECT_EQ(app.sample_table->rows.size(), 1u);
}

// Refresh when the counter cannot be read: one line on stderr, none on stdout, watching off
// and the history behind the widgets emptied, but nothing redrawn: not one request reaches
// the server, and the widgets keep what the example run put there.
TEST_F(ActionsTest, RefreshWithoutACounterSaysSoAndLeavesTheWidgetsAlone) {
    struct Case {
        const char* name;
        const char* stat;  // null: no stat file at all
    } cases[] = {{"no stat file", nullptr},
                 {"no processes line", "cpu  1 2 3 4\nctxt 99\nprocs_running 1\n"},
                 {"processes without a number", "processes abc\n"}};
    for (const Case& c : cases) {
        FakeProc proc;
        // With a null stat nothing is written, so the root has no stat file, which is a different
        // case from a file without a usable line.
        if (c.stat) proc.write_stat(c.stat);
        // Run anew for each case, since the refresh of the previous one emptied the history; the
        // widgets then start from the same eight samples.
        output_of([&] { show_example(app); });
        app.history.watch.watching = true;
        const std::vector<std::string> cells = first_cells(*app.sample_table);
        XSync(app.display, False);
        // The serial number Xlib will give its next request, counted as requests are queued, so
        // even a drawing call still in the buffer would change it. It is read after XSync because
        // XSync sends a request of its own.
        const unsigned long before = XNextRequest(app.display);

        testing::internal::CaptureStderr();
        std::string out = output_of([&] { start_watch(app, proc.path()); });
        std::string err = testing::internal::GetCapturedStderr();

        // The message names /proc/stat although the read went to the fake root.
        EXPECT_EQ(err, "pidpulse: cannot read processes counter from /proc/stat\n") << c.name;
        EXPECT_EQ(out, "") << c.name;
        EXPECT_EQ(XNextRequest(app.display), before) << c.name;
        EXPECT_FALSE(app.history.watch.watching) << c.name;
        // The history is empty here while the table and graph below still hold eight samples: the
        // widgets keep their own copy and change when they are redrawn.
        EXPECT_EQ(app.history.kept.sample_count, 0) << c.name;
        EXPECT_EQ(app.status_label->base.text, "pidpulse (mock data)") << c.name;
        EXPECT_EQ(app.summary_label->base.text,
                  "mock: 8 samples; peak 210.00 forks/s, 487 new processes")
            << c.name;
        EXPECT_EQ(first_cells(*app.sample_table), cells) << c.name;
        // ASSERT rather than EXPECT, so that a missing series ends the test before series[0] is
        // read.
        ASSERT_EQ(app.rate_graph->series.size(), 1u) << c.name;
        EXPECT_EQ(app.rate_graph->series[0].values.size(), 8u) << c.name;
    }
}

// The same seam, readable: the boot line carries the counter of the given root.
TEST_F(ActionsTest, RefreshReadsTheCounterUnderTheGivenRoot) {
    FakeProc proc;
    // The processes line stands between two others, one of which also begins with "proc", so the
    // counter has to be found by its full name and not by its position.
    proc.write_stat("cpu  1 2 3 4\nprocesses 4242\nprocs_running 1\n");
    EXPECT_EQ(output_of([&] { start_watch(app, proc.path()); }),
              "pidpulse: 4242 processes forked since boot\n");
    EXPECT_TRUE(app.history.watch.watching);
    EXPECT_EQ(app.history.watch.last_counter, 4242u);
    EXPECT_EQ(app.status_label->base.text, "watching live...");
}

}  // namespace
