// A row's context in the tally: the chain of the parent that made most of its forks, and
// what its children ran, bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/origin_tally.h"

namespace {

using Names = std::vector<std::string>;

TEST(OriginContext, TheChainIsTheTopParentsAndChildrenRunMostFirst) {
    OriginTally tally;
    const ForkMaker bash = maker_named("bash");
    struct Parent {
        int32_t pid;
        uint64_t forks;
        Names ancestors;
    };
    // As a source tallies each parent: its forks, then its chain.
    const Parent parents[] = {
        {10, 3, {"sshd", "sshd", "systemd"}},
        {11, 9, {"tsrun.sh", "make", "bash", "sshd"}},  // the top one; four cut to three
        {12, 9, {"cron", "systemd"}},                   // as many: the first keeps its place
        {13, 1, {}},
    };
    for (const Parent& parent : parents) {
        add_forks(tally, bash, parent.pid, parent.forks);
        add_ancestry(tally, bash, parent.ancestors);
    }
    add_children_run(tally, bash, "true", 5);
    add_children_run(tally, bash, "cat", 7);
    add_children_run(tally, bash, "sed", 7);
    add_children_run(tally, bash, "true", 4);
    add_children_run(tally, bash, "never", 0);
    // Children of a maker that has made no fork in this interval yet are kept for it...
    const ForkMaker make = maker_named("make");
    add_children_run(tally, make, "sh", 1);
    // ...but a chain comes with forks: alone it names no row.
    add_ancestry(tally, maker_named("ghost"), {"x"});

    const std::vector<OriginRow> rows = top_origins(tally);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].forks, 22u);
    EXPECT_EQ(rows[0].ancestors, (Names{"tsrun.sh", "make", "bash"}));
    EXPECT_EQ(rows[0].children_run, (Names{"true", "cat", "sed"}));
    add_forks(tally, make, 20, 1);
    EXPECT_EQ(top_origins(tally)[1].children_run, (Names{"sh"}));
}

TEST(OriginContext, ChildrensProgramsAreBounded) {
    OriginTally tally;
    const ForkMaker shell = maker_named("sh");
    add_forks(tally, shell, 1, 1);
    for (std::size_t i = 0; i < CHILD_PROGRAM_LIMIT + 5; ++i)
        add_children_run(tally, shell, "p" + std::to_string(i), 1);
    add_children_run(tally, shell, "p0", 10);  // one already counted is counted still
    const Names run = top_origins(tally)[0].children_run;
    ASSERT_EQ(run.size(), CHILD_PROGRAM_LIMIT + 1);
    EXPECT_EQ(run[0], "p0");
    EXPECT_EQ(run[1], OTHER_COMMANDS);  // the five past the limit
    // Makers, too: past the limit of rows their children's programs are left out.
    for (std::size_t i = 0; i < COMMAND_LIMIT + 3; ++i)
        add_children_run(tally, maker_named("m" + std::to_string(i)), "x", 1);
    EXPECT_EQ(tally.children.size(), COMMAND_LIMIT);
}

}  // namespace
