// The scan for new tasks, against a fake /proc: which pids it looks at, which tasks count
// as new and whom they are counted for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/task_scan.h"
#include "tests/engine/origin_rows.h"
#include "tests/support/fake_proc.h"

namespace {

class TaskScanTest : public testing::Test {
protected:
    FakeProc proc;
    TaskScan scan;
    void SetUp() override {
        scan.proc_root = proc.path();
        proc.write("sys/kernel/pid_max", "32768\n");
        proc.write("uptime", "100.00 50.00\n");  // 10000 ticks
        proc.add_task(1, 1, 0, "systemd", 1);
        proc.add_task(500, 500, 1, "make", 9000);
        proc.write_loadavg(1000);
        ASSERT_TRUE(begin_task_scan(scan));
        ASSERT_EQ(scan.ticks_per_second, 100);
    }
    // Advances the boot clock and the newest pid, then scans.
    std::vector<Row> scan_at(int32_t newest, const char* uptime = "101.00 50.00\n") {
        proc.write_loadavg(newest);
        proc.write("uptime", uptime);
        OriginTally tally;
        EXPECT_TRUE(scan_new_tasks(scan, tally));
        return rows_of(tally);
    }
};

TEST_F(TaskScanTest, NewProcessesCountForTheirParentNewThreadsForTheirProcess) {
    proc.add_task(999, 999, 500, "old", 9500);  // before the baseline: not looked at
    proc.add_task(1001, 1001, 500, "cc", 10010);
    proc.add_task(1002, 1002, 500, "cc", 10020);
    proc.add_task(1003, 500, 1, "make", 10030);  // a thread of make
    proc.add_task(1005, 1005, 1, "daemon", 10050, 1005);  // a service init started
    EXPECT_EQ(scan_at(1005), (std::vector<Row>{{"make", 3, 500}, {"systemd", 1, 1}}));
    // Each task is counted once.
    EXPECT_EQ(scan_at(1005), std::vector<Row>{});
    proc.add_task(1006, 1006, 1005, "child", 10100, 1005);
    EXPECT_EQ(scan_at(1006), (std::vector<Row>{{"daemon", 1, 1005}}));
}

TEST_F(TaskScanTest, AnOldTaskOnAPidInTheRangeIsNotNew) {
    // When pids wrap, the kernel skips those still in use: their tasks are older.
    proc.add_task(1001, 1001, 1, "ancient", 200);
    proc.add_task(1002, 1002, 500, "cc", 10010);
    // A start in the tick before the previous scan still counts: the clocks round.
    proc.add_task(1003, 1003, 500, "cc", 9999);
    EXPECT_EQ(scan_at(1003), (std::vector<Row>{{"make", 2, 500}}));
}

TEST_F(TaskScanTest, PidsWrapAtPidMax) {
    proc.write_loadavg(32760);
    OriginTally ignored;
    ASSERT_TRUE(scan_new_tasks(scan, ignored));
    proc.add_task(32765, 32765, 500, "cc", 10010);
    proc.add_task(300, 300, 500, "cc", 10020);
    proc.add_task(310, 310, 500, "cc", 10030);
    proc.add_task(320, 320, 500, "cc", 10040);  // beyond the newest: not yet handed out
    EXPECT_EQ(scan_at(310), (std::vector<Row>{{"make", 3, 500}}));
}

TEST_F(TaskScanTest, AParentGoneBeforeItsNameIsReadIsUnknown) {
    proc.add_task(1001, 1001, 700, "orphan", 10010);
    EXPECT_EQ(scan_at(1001), (std::vector<Row>{{UNKNOWN_COMMAND, 1, 700}}));
}

TEST_F(TaskScanTest, AnOrphanIsNeverCountedForTheProcessThatAdoptedIt) {
    constexpr int32_t OWN = 0;  // the child leads a session of its own
    struct Case {
        const char* what;
        int32_t parent, session;
        std::vector<Row> rows;
    };
    proc.add_task(600, 600, 1, "subreaper", 5000, 600);
    proc.add_task(700, 700, 1, "tini", 5000, 700);
    proc.write("700/status", "Name:\ttini\nTgid:\t700\nNSpid:\t700\t1\nPPid:\t1\n");
    const std::vector<Row> unknown{{UNKNOWN_PARENT, 1, 0}};
    int32_t pid = 1000;
    uint64_t seconds = 101;
    for (const Case& c : {
             Case{"a daemon whose middle child ended", 1, 950, unknown},
             Case{"a service init started", 1, OWN, {{"systemd", 1, 1}}},
             Case{"make's child in make's session", 500, 1, {{"make", 1, 500}}},
             Case{"make's child that leads a session", 500, OWN, {{"make", 1, 500}}},
             Case{"an orphan a subreaper adopted", 600, 1, unknown},
             Case{"an orphan of a container, in its init's session", 700, 700, unknown},
         }) {
        ++pid;
        proc.add_task(pid, pid, c.parent, "child", seconds * 100 + 10,
                      c.session == OWN ? pid : c.session);
        const std::string uptime = std::to_string(++seconds) + ".00 50.00\n";
        EXPECT_EQ(scan_at(pid, uptime.c_str()), c.rows) << c.what;
    }
}

TEST_F(TaskScanTest, ATaskGoneWhileItIsReadIsLeftOut) {
    proc.add_task(1001, 1001, 500, "cc", 10010);
    proc.remove("1001/status");
    proc.add_task(1002, 1002, 500, "cc", 10020);
    proc.write("1002/stat", "1002 (cc) S");
    EXPECT_EQ(scan_at(1002), std::vector<Row>{});
}

TEST_F(TaskScanTest, OnlyTheNewestPidsOfAStormAreLookedAt) {
    const int32_t newest = 1000 + static_cast<int32_t>(SCAN_PROBE_LIMIT) + 5;
    proc.add_task(1003, 1003, 1, "early", 10010);  // beyond the limit's reach
    proc.add_task(newest, newest, 500, "cc", 10020);
    proc.add_task(newest - int32_t(SCAN_PROBE_LIMIT) + 1, 1, 500, "cc", 10020);
    EXPECT_EQ(scan_at(newest), (std::vector<Row>{{"make", 1, 500}, {"systemd", 1, 1}}));
}

TEST(TaskScanWithoutProc, BeginAndScanFailWithoutLoadavg) {
    FakeProc empty;
    TaskScan scan;
    scan.proc_root = empty.path();
    EXPECT_FALSE(begin_task_scan(scan));
    OriginTally tally;
    EXPECT_FALSE(scan_new_tasks(scan, tally));
    EXPECT_EQ(tally.forks, 0u);
    // A pid_max that cannot be read leaves the kernel's largest.
    EXPECT_EQ(scan.pid_max, PID_MAX_LIMIT);
}

TEST(TaskScanOfTheRealProc, FindsAThreadStartedBetweenTwoScans) {
    TaskScan scan;
    ASSERT_TRUE(begin_task_scan(scan));
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    OriginTally tally;
    EXPECT_TRUE(scan_new_tasks(scan, tally));
    stop = true;
    worker.join();
    const auto self = static_cast<int32_t>(getpid());
    bool found = false;
    for (const auto& [command, entry] : tally.commands) {
        if (entry.top_parent == self) found = true;
    }
    EXPECT_TRUE(found) << "the thread of this test was not seen";
}

}  // namespace
