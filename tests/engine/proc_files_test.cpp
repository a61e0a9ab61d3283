// The per-task files of /proc: commands and the stat line's fields, whatever the name holds.
#include <gtest/gtest.h>

#include "engine/proc_files.h"
#include "tests/support/fake_proc.h"

namespace {

// The name field may itself hold blanks and parentheses, so the parse has to start after the last
// closing one. In "42 (a) b (c) R 8" that is the one after c, which leaves R as the state and 8 as
// the parent. Stopping at the first would take b for the state.
TEST(ParseTaskStat, FieldsCountFromTheLastParenthesis) {
    struct Case {
        const char* name;
        std::string line;
        bool ok;
        int32_t parent;
        uint64_t start;
    };
    // What follows the parent. Start ticks are the eighteenth value here, the twentieth after the
    // name when the state is the first, so a parser that is off by one reads 0 or 12345.
    const std::string tail = " 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 987654 12345 67\n";
    const Case cases[] = {
        {"plain", "42 (bash) S 7" + tail, true, 7, 987654},
        {"blanks and parentheses in the name", "42 (a) b (c) R 8" + tail, true, 8, 987654},
        {"a name that looks like fields", "42 (x) S 1 2 3) S 9" + tail, true, 9, 987654},
        {"negative priority and nice",
         "42 (rt) S 2 0 0 0 -1 69238880 0 0 0 0 0 0 0 0 -51 -20 1 0 55 0 0\n", true, 2, 55},
        {"cut short", "42 (bash) S 7 1 1 0", false, 0, 0},
        {"no parenthesis", "42 bash S 7" + tail, false, 0, 0},
        {"nothing after the name", "42 (bash)", false, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::optional<TaskStat> stat = parse_task_stat(c.line);
        ASSERT_EQ(stat.has_value(), c.ok) << c.name;
        // A refused line holds no value to dereference, and its parent and start in the table are
        // only fillers.
        if (!stat) continue;
        EXPECT_EQ(stat->parent, c.parent) << c.name;
        EXPECT_EQ(stat->start_ticks, c.start) << c.name;
    }
}

TEST(ReadTaskFiles, CommandStatAndGroupOfATask) {
    FakeProc proc;
    // Task 42 is in group 40 with parent 7. The three differ, so a reader that mixes them up
    // fails.
    proc.add_task(42, 40, 7, "a (b) c", 1234);
    EXPECT_EQ(read_command(proc.path(), 42), "a (b) c");
    const std::optional<TaskStat> stat = read_task_stat(proc.path(), 42);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->parent, 7);
    EXPECT_EQ(stat->start_ticks, 1234u);
    EXPECT_EQ(read_task_group(proc.path(), 42), 40);
    // A name of 15 bytes without the newline, as a renamed task may leave it.
    proc.write("43/comm", "fifteen-bytes!!");
    EXPECT_EQ(read_command(proc.path(), 43), "fifteen-bytes!!");
    // Gone: nothing, not an empty name.
    EXPECT_EQ(read_command(proc.path(), 44), std::nullopt);
    // An empty comm file counts as no command, the same as a missing one.
    proc.write("45/comm", "");
    EXPECT_EQ(read_command(proc.path(), 45), std::nullopt);
    EXPECT_EQ(read_task_stat(proc.path(), 44), std::nullopt);
    EXPECT_EQ(read_task_group(proc.path(), 44), std::nullopt);
}

TEST(ReadTaskFiles, TheRealProcKnowsThisProcess) {
    const auto self = static_cast<int32_t>(getpid());
    EXPECT_TRUE(read_command("/proc", self));
    // getpid gives the id of the thread group, and the task with that id leads it, so its group is
    // its own id.
    EXPECT_EQ(read_task_group("/proc", self), self);
    const std::optional<TaskStat> stat = read_task_stat("/proc", self);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->parent, static_cast<int32_t>(getppid()));
}

// Whole up to the limit, whatever the size against the first read's room; cut at the limit.
TEST(ReadSmallFile, AFileIsReadWholeUpToTheLimit) {
    FakeProc dir;
    struct Case {
        std::size_t size;
        std::size_t limit;
    };
    const Case cases[] = {{0, 4096}, {4095, 4096}, {4096, 4096}, {4097, 4096},
                          {4097, 1 << 20}, {70000, 1 << 20}, {70000, 65536}, {10, 3}};
    for (const Case& c : cases) {
        std::string content;
        // The letters repeat every 26 bytes, which does not divide 4096, so a block read twice or
        // lost shows up as shifted text.
        for (std::size_t i = 0; i < c.size; ++i) content += char('a' + i % 26);
        dir.write("file", content);
        EXPECT_EQ(read_small_file(dir.path() + "/file", c.limit),
                  content.substr(0, std::min(c.size, c.limit)))
            << c.size << " bytes, limit " << c.limit;
    }
    // Missing gives nothing, while the file of size 0 above gives an empty string.
    EXPECT_EQ(read_small_file(dir.path() + "/missing"), std::nullopt);
}

}  // namespace
