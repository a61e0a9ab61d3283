// --who as a whole, by scan against a fake /proc: the lines under each sample, the panel's
// texts as a watch goes, and the example's fixed attribution.
#include <gtest/gtest.h>

#include <string>

#include "engine/who.h"
#include "tests/support/fake_proc.h"

namespace {

const std::string PASSWD = std::string(PIDPULSE_SOURCE_DIR) + "/tests/engine/data/passwd";

// The lines a sample's report puts under its sample line, each ended by a newline.
std::string printed(WhoEngine& who, const SampleRow& sample) {
    std::string text;
    if (std::optional<OriginSample> origins = report_who(who, sample))
        for (const std::string& line : origin_console_lines(*origins)) text += line + "\n";
    return text;
}

class WhoTest : public testing::Test {
protected:
    FakeProc proc;
    WhoEngine who;
    void SetUp() override {
        proc.write_stat("processes 5000\n");
        proc.write("uptime", "100.00 50.00\n");
        proc.write_loadavg(1000);
        proc.add_task(1, 1, 0, "systemd", 1);
        proc.add_task(500, 500, 1, "forkload", 9000);
        proc.write("500/status",
                   "Name:\tforkload\nTgid:\t500\nPPid:\t1\nUid:\t1000\t1000\t1000\t1000\n");
        proc.write("500/cgroup", "0::/system.slice/docker-" + std::string(64, 'a') + ".scope\n");
        open_who(who, {.proc_root = proc.path(), .connector = false, .passwd_path = PASSWD});
    }
    void TearDown() override { close_who(who); }
};

TEST_F(WhoTest, ScansEachSampleAndSaysHowMuchItSaw) {
    EXPECT_TRUE(who.enabled);
    EXPECT_EQ(who.source, OriginSource::scan);
    EXPECT_EQ(who_event_fd(who), -1);
    EXPECT_EQ(who.panel, waiting_origin_panel(OriginSource::scan));
    begin_who(who, true);
    EXPECT_EQ(who.panel, waiting_origin_panel(OriginSource::scan));

    for (int32_t pid = 1001; pid <= 1003; ++pid) proc.add_task(pid, pid, 500, "forkload", 10010);
    proc.add_task(1004, 1004, 1, "child", 10010, 1004);
    proc.write_loadavg(1006);
    EXPECT_EQ(printed(who, SampleRow{0, 3.0, 5006, "", 6, 2.0}),
              "    who: 4 of 6 forks (66.7%), scan\n"
              "    forkload             1.50 forks/s   50.0%  pid 500      dev       aaaaaaaaaaaa\n"
              "      ancestors: systemd   children run: forkload\n"
              "    systemd              0.50 forks/s   16.7%  pid 1        -         -\n"
              "      children run: child\n");
    EXPECT_EQ(who.panel, (OriginPanel{"who forks, sample 0: scan saw 4 of 6 forks (66.7%)",
                                        EXACT_COUNTS_HINT,
                                        {{"forkload", "1.50", "50.0%", "500", "dev",
                                          "aaaaaaaaaaaa", "systemd", "forkload"},
                                         {"systemd", "0.50", "16.7%", "1", "-", "-", "",
                                          "child"}}}));
    // Nothing new: the summary alone.
    EXPECT_EQ(printed(who, SampleRow{1, 0.0, 5006, "", 0, 1.0}), "    who: 0 of 0 forks, scan\n");
}

// Every sample's attribution is kept as long as its row in the table, and the panel shows
// the one chosen there until the watch begins again.
TEST_F(WhoTest, EachKeptSampleKeepsItsAttributionForThePanel) {
    begin_who(who, true);
    int32_t pid = 1001;
    auto sample_with = [&](int32_t index, int forks) {
        for (int i = 0; i < forks; ++i, ++pid) proc.add_task(pid, pid, 500, "forkload", 10010);
        proc.write_loadavg(pid - 1);
        printed(who, SampleRow{index, double(forks), 5000, "", uint64_t(forks), 1.0});
    };
    sample_with(0, 3);
    sample_with(1, 1);
    sample_with(2, 2);
    ASSERT_EQ(who.history.size(), 3u);
    ASSERT_TRUE(who_sample(who, 0));
    EXPECT_EQ(who_sample(who, 0)->rows[0].forks, 3u);
    EXPECT_EQ(who_sample(who, 0)->rows[0].user, "dev");
    EXPECT_EQ(who_sample(who, 1)->rows[0].forks, 1u);
    EXPECT_EQ(who_sample(who, 3), nullptr);
    EXPECT_EQ(who.panel, origin_panel(*who_sample(who, 2)));

    // Chosen, the older sample stays in the panel while samples come.
    show_who_sample(who, 0);
    EXPECT_EQ(who.shown, 0);
    EXPECT_EQ(who.panel.heading, "who forks, sample 0: scan saw 3 of 3 forks (100.0%)");
    sample_with(3, 4);
    EXPECT_EQ(who.panel, origin_panel(*who_sample(who, 0)));
    // The newest lets it follow the watch again.
    show_who_sample(who, 3);
    EXPECT_EQ(who.shown, std::nullopt);
    sample_with(4, 1);
    EXPECT_EQ(who.panel, origin_panel(*who_sample(who, 4)));
    // A sample with nothing kept says so.
    show_who_sample(who, 99);
    EXPECT_EQ(who.panel, unnamed_origin_panel(99));

    // As many as the table keeps: the oldest leave, and the panel chosen on one of them
    // follows the watch again.
    show_who_sample(who, 2);
    for (int32_t index = 5; index < HISTORY_LIMIT + 3; ++index) sample_with(index, 0);
    EXPECT_EQ(who.history.size(), std::size_t(HISTORY_LIMIT));
    EXPECT_EQ(who_sample(who, 2), nullptr);
    EXPECT_NE(who_sample(who, 3), nullptr);
    EXPECT_EQ(who.shown, std::nullopt);
    EXPECT_EQ(who.panel, origin_panel(who.history.back()));

    // A new watch begins with none.
    show_who_sample(who, 50);
    begin_who(who, true);
    EXPECT_TRUE(who.history.empty());
    EXPECT_EQ(who.shown, std::nullopt);
}

TEST_F(WhoTest, AKeptSampleHoldsThePanelsRowsAndCountsTheRest) {
    begin_who(who, true);
    // Twenty commands, the first with the most forks.
    int32_t pid = 2000;
    for (int command = 0; command < 20; ++command) {
        proc.add_task(pid, pid, 1, "p" + std::to_string(command), 9000);
        for (int32_t child = pid + 1; child <= pid + 20 - command; ++child)
            proc.add_task(child, child, pid, "c", 10010);
        pid += 21;
    }
    proc.write_loadavg(pid);
    const std::optional<OriginSample> full = report_who(who, SampleRow{0, 1.0, 5000, "", 210, 1.0});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->rows.size(), 20u);
    const OriginSample* kept = who_sample(who, 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->rows.size(), ORIGIN_PANEL_ROWS);
    EXPECT_EQ(kept->rows_left_out, 8u);
    EXPECT_EQ(kept->forks_left_out, 36u);  // 8 + 7 + ... + 1
    // The panel and the console read the same from either.
    EXPECT_EQ(origin_panel(*kept), origin_panel(*full));
    EXPECT_EQ(origin_console_lines(*kept), origin_console_lines(*full));
    EXPECT_EQ(who.panel.rows.back()[0], "+9 more commands");
}

TEST_F(WhoTest, WithoutProcThePanelSaysWhy) {
    begin_who(who, false);
    EXPECT_EQ(who.panel, unavailable_origin_panel("cannot read /proc/stat"));
    proc.remove("stat");
    begin_who(who, false);
    EXPECT_EQ(who.panel, unavailable_origin_panel("/proc is not mounted"));
    // A scan that cannot read loadavg names nothing and prints nothing.
    proc.write_stat("processes 5000\n");
    proc.remove("loadavg");
    begin_who(who, true);
    EXPECT_EQ(who.panel, unavailable_origin_panel("cannot read /proc/loadavg"));
    EXPECT_EQ(printed(who, SampleRow{0, 1.0, 5001, "", 1, 1.0}), "");
}

TEST_F(WhoTest, OffItReportsNothing) {
    close_who(who);
    EXPECT_FALSE(who.enabled);
    begin_who(who, true);
    EXPECT_EQ(printed(who, SampleRow{0, 1.0, 5001, "", 1, 1.0}), "");
    EXPECT_EQ(who_event_fd(who), -1);
}

TEST(WhoExample, StepZeroBeginsANewHistory) {
    WhoEngine who;
    who.enabled = true;
    for (int i = 0; i < 8; ++i) report_example_who(who, i);
    show_who_sample(who, 3);
    report_example_who(who, 0);
    EXPECT_EQ(who.history.size(), 1u);
    EXPECT_EQ(who.shown, std::nullopt);
}

TEST(WhoExample, EachStepsCommandsAddUpToItsForks) {
    const uint64_t steps[] = {3, 8, 45, 121, 210, 85, 12, 3};
    for (int i = 0; i < 8; ++i) {
        const OriginSample sample = example_origins(i);
        EXPECT_EQ(sample.source, OriginSource::example);
        EXPECT_EQ(sample.step, steps[i]) << i;
        EXPECT_EQ(sample.attributed, steps[i]) << i;
        uint64_t sum = 0;
        for (const OriginRow& row : sample.rows) sum += row.forks;
        EXPECT_EQ(sum, steps[i]) << i;
        // The rate of the step: its forks over the interval it implies.
        EXPECT_DOUBLE_EQ(double(sample.step) / sample.seconds, EXAMPLE_RATES[std::size_t(i)]);
    }
}

TEST(WhoRequested, OnlyTheOptionItself) {
    EXPECT_TRUE(who_requested({"--who"}));
    EXPECT_TRUE(who_requested({"file.txt", "--who"}));
    EXPECT_FALSE(who_requested({}));
    EXPECT_FALSE(who_requested({"--whom", "-who", "who"}));
}

}  // namespace
