// Exact counting from process events, fed by hand, against a fake /proc for the names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fork_origins.h"
#include "tests/engine/origin_rows.h"
#include "tests/support/fake_proc.h"

namespace {

class ParentTableTest : public testing::Test {
protected:
    FakeProc proc;
    ParentTable table;
    void SetUp() override {
        table.proc_root = proc.path();
        proc.add_task(1, 1, 0, "systemd", 1);
        proc.add_task(100, 100, 1, "make", 50);
        proc.add_task(200, 200, 1, "bash", 60);
    }
    // The kernel's clock at the events: 100 s after boot, on by a millisecond each.
    uint64_t now_ns = 100'000'000'000;
    uint64_t tick() { return now_ns += 1'000'000; }
    // A new process child made by parent.
    void fork_process(int32_t parent, int32_t child) {
        note_fork(table, parent, child, child, tick());
    }
    void exec(int32_t pid) { note_exec(table, pid, tick()); }
    void rename(int32_t pid, const std::string& command) {
        note_comm(table, pid, pid, command, tick());
    }
    // start time in clock ticks of a process that started now.
    uint64_t started_now() const { return now_ns / 10'000'000; }
};

TEST_F(ParentTableTest, ForksCountUnderTheParentsCommandReadOnce) {
    fork_process(100, 1001);
    fork_process(100, 1002);
    fork_process(200, 2001);
    // Read at the first fork and kept: a name that changes with no event stays as it was.
    proc.write("100/comm", "renamed\n");
    fork_process(100, 1003);
    EXPECT_EQ(rows_of(close_parents(table)), (std::vector<Row>{{"make", 3, 100}, {"bash", 1, 200}}));
    // The next interval starts empty and still knows the names.
    EXPECT_EQ(rows_of(close_parents(table)), std::vector<Row>{});
    fork_process(100, 1004);
    EXPECT_EQ(rows_of(close_parents(table)), (std::vector<Row>{{"make", 1, 100}}));
}

TEST_F(ParentTableTest, ThreadsCountForTheirOwnProcessNotItsParent) {
    // The kernel names the process's parent as a thread's parent; the thread's maker is
    // its own process.
    note_fork(table, 1, 1011, 100, tick());
    note_fork(table, 1, 1012, 100, tick());
    EXPECT_EQ(rows_of(close_parents(table)), (std::vector<Row>{{"make", 2, 100}}));
}

TEST_F(ParentTableTest, ExecAndRenamesKeepTheNameCurrent) {
    fork_process(100, 1001);
    proc.write("100/comm", "cc\n");
    exec(100);
    fork_process(100, 1002);
    rename(100, "cc1");
    fork_process(100, 1003);
    // A thread's own name is not its process's.
    note_comm(table, 105, 100, "worker", tick());
    fork_process(100, 1004);
    EXPECT_EQ(rows_of(close_parents(table)),
              (std::vector<Row>{{"cc1", 2, 100}, {"cc", 1, 100}, {"make", 1, 100}}));
}

TEST_F(ParentTableTest, AnExitEndsTheParentButNotWhatItMade) {
    fork_process(100, 1001);
    note_exit(table, 105, 100);  // a thread of it
    EXPECT_EQ(table.parents.count(100), 1u);
    note_exit(table, 100, 100);
    EXPECT_EQ(table.parents.count(100), 0u);
    EXPECT_EQ(rows_of(close_parents(table)), (std::vector<Row>{{"make", 1, 100}}));
}

TEST_F(ParentTableTest, AParentGoneBeforeItsNameIsReadIsUnknownAndForgotten) {
    fork_process(300, 3001);
    fork_process(300, 3002);
    EXPECT_EQ(table.parents.count(300), 0u);
    // Its pid may be anyone's next: a new process there is named as it is.
    proc.add_task(300, 300, 1, "later", 90);
    fork_process(300, 3003);
    EXPECT_EQ(rows_of(close_parents(table)),
              (std::vector<Row>{{UNKNOWN_COMMAND, 2, 0}, {"later", 1, 300}}));
}

TEST_F(ParentTableTest, APidReusedWithinOneIntervalIsTwoParents) {
    fork_process(100, 1001);
    fork_process(100, 1002);
    fork_process(100, 1003);
    // make has ended unseen; its pid goes to a new process, which runs cc.
    fork_process(200, 100);
    proc.add_task(100, 100, 200, "cc", started_now());
    exec(100);
    fork_process(100, 1004);
    fork_process(100, 1005);
    EXPECT_EQ(rows_of(close_parents(table)),
              (std::vector<Row>{{"make", 3, 100}, {"cc", 2, 100}, {"bash", 1, 200}}));
}

TEST_F(ParentTableTest, NamesTheParentThatMadeMoreThanHalf) {
    struct Case {
        int first, second;
        int32_t parent;
    };
    for (const Case& c : {Case{3, 1, 300}, Case{2, 2, 0}, Case{1, 3, 301}, Case{5, 0, 300}}) {
        proc.add_task(300, 300, 1, "sh", 80);
        proc.add_task(301, 301, 1, "sh", 81);
        for (int i = 0; i < c.first; ++i) fork_process(300, 3000 + i);
        for (int i = 0; i < c.second; ++i) fork_process(301, 3100 + i);
        EXPECT_EQ(rows_of(close_parents(table)),
                  (std::vector<Row>{{"sh", uint64_t(c.first + c.second), c.parent}}))
            << c.first << " and " << c.second;
    }
}

TEST_F(ParentTableTest, TheFiveWithTheMostForksMostFirstEqualCountsByName) {
    const std::vector<std::pair<std::string, int>> made{
        {"a", 2}, {"b", 7}, {"c", 2}, {"d", 1}, {"e", 9}, {"f", 2}, {"g", 3}};
    int32_t pid = 500;
    for (const auto& [command, forks] : made) {
        proc.add_task(pid, pid, 1, command, 90);
        for (int i = 0; i < forks; ++i) fork_process(pid, 6000 + pid * 10 + i);
        ++pid;
    }
    const OriginTally tally = close_parents(table);
    EXPECT_EQ(tally.forks, 26u);
    EXPECT_EQ(rows_of(tally), (std::vector<Row>{{"e", 9, 504},
                                                {"b", 7, 501},
                                                {"g", 3, 506},
                                                {"a", 2, 500},
                                                {"c", 2, 502}}));
}

TEST_F(ParentTableTest, AChildHasItsParentsNameUntilItRunsAProgramOrRenames) {
    // None of the children is in /proc: their names come from the events alone.
    fork_process(100, 1001);
    fork_process(1001, 1101);  // a subshell's fork, under make
    rename(1001, "mid");
    fork_process(1001, 1102);
    note_exit(table, 1001, 1001);
    fork_process(1101, 1201);  // the subshell's child, still make's name
    EXPECT_EQ(rows_of(close_parents(table)),
              (std::vector<Row>{{"make", 3, 0}, {"mid", 1, 1001}}));
}

TEST_F(ParentTableTest, RenamesOfProcessesNotYetKnownAreKept) {
    proc.add_task(300, 300, 1, "sh", 80);
    rename(300, "worker");  // a process from before the watch
    fork_process(300, 3001);
    rename(400, "ghost");  // gone from /proc by the time its events are read
    fork_process(400, 4001);
    EXPECT_EQ(rows_of(close_parents(table)),
              (std::vector<Row>{{"ghost", 1, 400}, {"worker", 1, 300}}));
}

TEST_F(ParentTableTest, AProcessThatTookThePidSinceTheEventIsNotItsMaker) {
    // Events read late: 300's forks and 1001's exec happened five seconds before the
    // processes now under those pids started.
    fork_process(100, 1001);
    const uint64_t later = started_now() + 500;
    proc.add_task(300, 300, 1, "squatkid", later);
    proc.add_task(1001, 1001, 1, "squatkid", later);
    fork_process(300, 3001);
    exec(1001);  // it ran a program and was gone before it could be read
    fork_process(1001, 1101);
    EXPECT_EQ(rows_of(close_parents(table)),
              (std::vector<Row>{{"(child of make)", 1, 0}, {UNKNOWN_COMMAND, 1, 0},
                                {"make", 1, 100}}));
}

TEST_F(ParentTableTest, KnowsThreeAncestorsAsTheyWereAtEachFork) {
    struct Case {
        int32_t pid;
        std::vector<std::string> ancestors;
    };
    fork_process(100, 1001);  // make, met in /proc, under systemd
    rename(1001, "mid");
    fork_process(1001, 1101);
    fork_process(1101, 1201);
    fork_process(1201, 1301);
    for (const Case& c : {Case{100, {"systemd"}}, Case{1001, {"make", "systemd"}},
                          Case{1101, {"mid", "make", "systemd"}},
                          Case{1301, {"mid", "mid", "mid"}}}) {
        std::vector<std::string> found;
        for (const MakerRef& ancestor : table.parents.at(c.pid).ancestors)
            if (ancestor) found.push_back(ancestor->command);
        EXPECT_EQ(found, c.ancestors) << c.pid;
    }
}

TEST_F(ParentTableTest, AStormOfParentsStaysWithinTheBoundsAndCountsEveryFork) {
    // Each parent makes one child and is never heard of again.
    const int32_t parents = static_cast<int32_t>(2 * PARENT_LIMIT + 100);
    for (int32_t pid = 10000; pid < 10000 + parents; ++pid) {
        proc.add_task(pid, pid, 1, "sh", 90);
        fork_process(pid, 100000 + pid);
        ASSERT_LE(table.parents.size(), PARENT_LIMIT);
    }
    fork_process(100, 1001);
    const OriginTally tally = close_parents(table);
    EXPECT_EQ(tally.forks, uint64_t(parents) + 1);
    EXPECT_EQ(rows_of(tally), (std::vector<Row>{{"sh", uint64_t(parents), 0}, {"make", 1, 100}}));
}

TEST_F(ParentTableTest, WithoutExitsAChildJustMadeKeepsItsNameWhenRoomIsMade) {
    // A kernel that narrows the events tells of no exit: the dead fill the table. Each child
    // of make forks once a few events after its own fork and is gone before it is read.
    constexpr int32_t children = 3 * int32_t(PARENT_LIMIT);
    constexpr int32_t behind = 3;
    for (int32_t k = 0; k < children + behind; ++k) {
        if (k < children) fork_process(100, 10000 + k);
        if (k >= behind) fork_process(10000 + k - behind, 30000 + k - behind);
        ASSERT_LE(table.parents.size(), PARENT_LIMIT);
    }
    const OriginTally tally = close_parents(table);
    EXPECT_EQ(tally.forks, 2 * uint64_t(children));
    EXPECT_EQ(count_of(tally, UNKNOWN_COMMAND), 0u);
    EXPECT_EQ(tallied(tally, "make")->forks, 2 * uint64_t(children));
}

TEST_F(ParentTableTest, WithoutExitsAProcessThatKeepsForkingKeepsItsRowWhole) {
    // make forks steadily while bash's children each fork once and end unseen: the dead,
    // each with a fork in this interval, fill the table again and again.
    constexpr int32_t steps = 3 * int32_t(PARENT_LIMIT);
    for (int32_t k = 0; k < steps; ++k) {
        fork_process(100, 10000 + k);
        fork_process(200, 30000 + k);
        fork_process(30000 + k, 50000 + k);
        ASSERT_LE(table.parents.size(), PARENT_LIMIT);
    }
    const OriginTally tally = close_parents(table);
    EXPECT_EQ(tally.forks, 3 * uint64_t(steps));
    EXPECT_EQ(rows_of(tally), (std::vector<Row>{{"bash", 2 * uint64_t(steps), 0},
                                                {"make", uint64_t(steps), 100}}));
}

TEST(OriginTallyTest, CommandsBeyondTheLimitGoToOther) {
    OriginTally tally;
    for (std::size_t i = 0; i < COMMAND_LIMIT + 10; ++i)
        add_forks(tally, maker_named("command" + std::to_string(i)), int32_t(i + 1), 1);
    add_forks(tally, maker_named("command0"), 1, 5);  // one already tallied still has its own row
    EXPECT_EQ(tally.commands.size(), COMMAND_LIMIT + 1);
    EXPECT_EQ(tally.forks, COMMAND_LIMIT + 15);
    const std::vector<OriginRow> rows = top_origins(tally);
    ASSERT_EQ(rows.size(), 2u + 3u);
    EXPECT_EQ(rows[0].maker.command, OTHER_COMMANDS);
    EXPECT_EQ(rows[0].forks, 10u);
    EXPECT_EQ(rows[0].parent, 0);
    EXPECT_EQ(rows[1].maker.command, "command0");
    EXPECT_EQ(rows[1].forks, 6u);
}

TEST(OriginTallyTest, NothingForkedGivesNoRows) {
    OriginTally tally;
    add_forks(tally, maker_named("idle"), 7, 0);
    EXPECT_TRUE(tally.commands.empty());
    EXPECT_TRUE(top_origins(tally).empty());
}

}  // namespace
