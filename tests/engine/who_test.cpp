// --who as a whole, by scan against a fake /proc: the lines under each sample, the panel's
// texts as a watch goes, and the example's fixed attribution.
#include <gtest/gtest.h>

#include <string>

#include "engine/who.h"
#include "tests/support/fake_proc.h"

namespace {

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
        open_who(who, {proc.path(), false});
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
              "    forkload             1.50 forks/s   50.0%  pid 500\n"
              "    systemd              0.50 forks/s   16.7%  pid 1\n");
    EXPECT_EQ(who.panel, (OriginPanel{"who forks: scan saw 4 of 6 forks (66.7%)",
                                        EXACT_COUNTS_HINT,
                                        {{"forkload", "1.50", "50.0%", "500"},
                                         {"systemd", "0.50", "16.7%", "1"}}}));
    // Nothing new: the summary alone.
    EXPECT_EQ(printed(who, SampleRow{1, 0.0, 5006, "", 0, 1.0}), "    who: 0 of 0 forks, scan\n");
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
