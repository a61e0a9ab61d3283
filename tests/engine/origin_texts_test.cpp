// The texts of --who: escaped commands, the console lines under a sample, the panel's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/formatted.h"
#include "engine/origin_texts.h"

namespace {

// Compares the texts made from hand-built OriginSamples with whole expected ones. The samples come
// from exact_sample, many_rows or an empty OriginSample, are changed where a case needs it, and go
// to origin_console_lines for lines of text or to origin_panel for a heading, a hint and rows of
// cells. Shares are taken of the sample's step and rates are forks over its seconds, so changing
// either changes the expected numbers. Escaping is checked first, by itself: a blank becomes \x20
// on the console and stays a blank in the panel.
TEST(EscapeCommand, ControlBytesBackslashAndOnTheConsoleBlanks) {
    struct Case {
        std::string command;
        const char* console;
        const char* panel;
    };
    // Escapes are made byte by byte: the two-byte control \xc2\x9b gives two of them, and a lone
    // \xc3 gives one.
    const Case cases[] = {
        {"forkload", "forkload", "forkload"},
        {"Web Content", "Web\\x20Content", "Web Content"},
        {"tab\there", "tab\\x09here", "tab\\x09here"},
        {"\x1b[31mred", "\\x1b[31mred", "\\x1b[31mred"},
        {"new\nline", "new\\x0aline", "new\\x0aline"},
        {"del\x7f", "del\\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash", "back\\\\slash"},
        {"\\x20", "\\\\x20", "\\\\x20"},  // no name can pass for an escaped one
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},  // well-formed UTF-8 as it is
        {"csi\xc2\x9b", "csi\\xc2\\x9b", "csi\\xc2\\x9b"},  // a C1 control in UTF-8
        {"cut\xc3", "cut\\xc3", "cut\\xc3"},  // a name cut inside a character
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_command(c.command, true), c.console) << c.command;
        EXPECT_EQ(escape_command(c.command, false), c.panel) << c.command;
    }
}

// With a parent of 0 no pid is shown, and an empty user or service is shown as a dash. The service
// belongs to the maker, while the user is a text of the row itself.
OriginRow row_of(const char* command, uint64_t forks, int32_t parent, const char* user = "",
                 const char* service = "") {
    OriginRow row{maker_named(command), forks, parent};
    row.maker.service = service;
    row.user = user;
    return row;
}

// Nothing here works out the totals, so they have to agree by hand: the rows' 300 and 2 forks make
// the attributed 302, which is the whole step. That gives the shares 99.3% and 0.7%.
OriginSample exact_sample() {
    OriginSample sample;
    sample.source = OriginSource::exact;
    sample.index = 17;
    sample.step = 302;
    sample.attributed = 302;
    sample.seconds = 1.0;
    sample.rows = {row_of("forkload", 300, 4242, "dev", "session-2.scope"),
                   row_of("two words", 2, 0)};
    sample.rows[0].ancestors = {"tsrun.sh", "make", "bash"};
    sample.rows[0].children_run = {"true", "sh", "cat"};
    return sample;
}

// A sample of n rows, each one fork fewer than the one before, the last with one.
OriginSample many_rows(int n) {
    // The source and the index keep their defaults, which the expected texts show as exact and
    // sample 0.
    OriginSample sample;
    sample.seconds = 1.0;
    for (int i = 0; i < n; ++i) {
        sample.rows.push_back(row_of(("cmd" + std::to_string(i)).c_str(), uint64_t(n - i), 0));
        // The step grows to n(n+1)/2: 21 for 6 rows, 36 for 8, 78 for 12 and 91 for 13. The
        // expected shares are of these totals.
        sample.step += uint64_t(n - i);
    }
    sample.attributed = sample.step;
    return sample;
}

// Lines are compared in full, blanks included, so a change to a column's width breaks many cases
// at once. A context line follows a row only when the row has ancestors or children run: in the
// first case forkload has one and two words has none.
TEST(OriginConsoleLines, ASummaryThenOneLinePerCommand) {
    struct Case {
        const char* name;
        OriginSample sample;
        std::vector<std::string> lines;
    };
    // Half of the forks are named here: 151 of 302 is 50.0%. A row's share is still of the step,
    // so 150 forks are 49.7%, not the 99.3% they would be of the attributed ones.
    OriginSample scan = exact_sample();
    scan.source = OriginSource::scan;
    scan.attributed = 151;
    scan.rows = {row_of("forkload", 150, 4242, "1001", "3f2a9c0d1e2b"),
                 row_of("bash", 1, 77, "root")};
    scan.rows[1].children_run = {"bash"};
    // The 280 attributed forks and the 22 lost add up to the step of 302. The lost ones stay in
    // the total, which makes the share 92.7%.
    OriginSample lost = exact_sample();
    lost.attributed = 280;
    lost.lost = 22;
    lost.rows = {row_of("forkload", 278, 4242), row_of("bash", 2, 0)};
    // With a step of 0 there is no share to work out, so the summary leaves the percentage off.
    OriginSample quiet;
    quiet.seconds = 1.0;
    // Two seconds halve the rate, 302 forks to 151.00 a second, and leave the share at 100.0%. The
    // six-byte name takes 15 columns once escaped.
    OriginSample long_name = exact_sample();
    long_name.seconds = 2.0;
    long_name.rows = {row_of("a\tb c\x1b", 302, 0)};
    // The widest name, 20 columns once escaped, widens the name column for the whole sample. The
    // first name is five bytes but four columns, so it is followed by 20 blanks where a count of
    // bytes would give 19, and the rates still end in line.
    OriginSample unaligned = exact_sample();
    unaligned.rows = {row_of("caf\xc3\xa9", 200, 0), row_of("odd name\x1b[7m\\", 101, 0),
                      row_of("sh", 1, 0)};
    // With no time passed the rate is given as 0.00, since there is nothing to divide by. The
    // share does not depend on the time.
    OriginSample instant = exact_sample();
    instant.seconds = 0.0;
    instant.rows = {row_of("x", 302, 1)};
    // Long services and chains are cut at the console's width, where they start to pass it.
    OriginSample wide = exact_sample();
    // The seven-digit pid and the long user push the service to the right, so it keeps 19
    // characters and two dots, which brings the line to 100.
    wide.rows = {row_of("w", 302, 4194304, "averylongusername",
                        "NetworkManager-dispatcher-with-a-long-tail.service")};
    // Widths are those of the escaped text: the tab takes four characters. The cut then falls
    // inside the \x20 of the first child's name and leaves its backslash just before the two dots.
    wide.rows[0].ancestors = {"fifteen-bytes-1", "fifteen-bytes-2", "fifteen\tbytes-3"};
    wide.rows[0].children_run = {"fifteen bytes-4", "x"};
    // Each of the five rows has its context line; the rest are counted.
    OriginSample crowded = many_rows(8);
    // The rows past the fifth have 3, 2 and 1 forks, the 6 of the closing line.
    for (OriginRow& row : crowded.rows) row.ancestors = {"make"};
    OriginSample kept = many_rows(8);
    // Rows are dropped but the step stays 36, and the sample still accounts for what went: cmd4 to
    // cmd7 made 4 + 3 + 2 + 1 = 10 forks. Four rows are printed here, not five, as no more are
    // kept.
    keep_first_rows(kept, 4);
    // Children run after the first are given as a number: true +2 stands for true, sh and cat. The
    // closing line turns to the singular for one command and one fork, as the six-row sample
    // shows.
    const Case cases[] = {
        {"exact", exact_sample(),
         {"    who: 302 of 302 forks (100.0%), exact",
          "    forkload           300.00 forks/s   99.3%  pid 4242     dev       session-2.scope",
          "      ancestors: tsrun.sh <- make <- bash   children run: true +2",
          "    two\\x20words         2.00 forks/s    0.7%               -         -"}},
        {"scan", scan,
         {"    who: 151 of 302 forks (50.0%), scan",
          "    forkload           150.00 forks/s   49.7%  pid 4242     1001      3f2a9c0d1e2b",
          "    bash                 1.00 forks/s    0.3%  pid 77       root      -",
          "      children run: bash"}},
        {"lost events", lost,
         {"    who: 280 of 302 forks (92.7%), exact, 22 events lost",
          "    forkload           278.00 forks/s   92.1%  pid 4242     -         -",
          "    bash                 2.00 forks/s    0.7%               -         -"}},
        {"no forks", quiet, {"    who: 0 of 0 forks, exact"}},
        {"a name longer than its column", long_name,
         {"    who: 302 of 302 forks (100.0%), exact",
          "    a\\x09b\\x20c\\x1b    151.00 forks/s  100.0%               -         -"}},
        {"names wider than the column and of fewer columns than bytes", unaligned,
         {"    who: 302 of 302 forks (100.0%), exact",
          "    caf\xc3\xa9                    200.00 forks/s   66.2%               -         -",
          "    odd\\x20name\\x1b[7m\\\\    101.00 forks/s   33.4%               -         -",
          "    sh                        1.00 forks/s    0.3%               -         -"}},
        {"no time", instant,
         {"    who: 302 of 302 forks (100.0%), exact",
          "    x                    0.00 forks/s  100.0%  pid 1        -         -"}},
        {"wider than the console", wide,
         {"    who: 302 of 302 forks (100.0%), exact",
          "    w                  302.00 forks/s  100.0%  pid 4194304  averylongusername  "
          "NetworkManager-disp..",
          "      ancestors: fifteen-bytes-1 <- fifteen-bytes-2 <- fifteen\\x09bytes-3   "
          "children run: fifteen\\..",}},
        {"more than five", crowded,
         {"    who: 36 of 36 forks (100.0%), exact",
          "    cmd0                 8.00 forks/s   22.2%               -         -",
          "      ancestors: make",
          "    cmd1                 7.00 forks/s   19.4%               -         -",
          "      ancestors: make",
          "    cmd2                 6.00 forks/s   16.7%               -         -",
          "      ancestors: make",
          "    cmd3                 5.00 forks/s   13.9%               -         -",
          "      ancestors: make",
          "    cmd4                 4.00 forks/s   11.1%               -         -",
          "      ancestors: make",
          "    +3 more commands, 6 forks"}},
        {"a kept sample counts the rows it left out", kept,
         {"    who: 36 of 36 forks (100.0%), exact",
          "    cmd0                 8.00 forks/s   22.2%               -         -",
          "    cmd1                 7.00 forks/s   19.4%               -         -",
          "    cmd2                 6.00 forks/s   16.7%               -         -",
          "    cmd3                 5.00 forks/s   13.9%               -         -",
          "    +4 more commands, 10 forks"}},
        {"one more", many_rows(6),
         {"    who: 21 of 21 forks (100.0%), exact",
          "    cmd0                 6.00 forks/s   28.6%               -         -",
          "    cmd1                 5.00 forks/s   23.8%               -         -",
          "    cmd2                 4.00 forks/s   19.0%               -         -",
          "    cmd3                 3.00 forks/s   14.3%               -         -",
          "    cmd4                 2.00 forks/s    9.5%               -         -",
          "    +1 more command, 1 fork"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = origin_console_lines(c.sample);
        EXPECT_EQ(lines, c.lines) << c.name;
        // size() counts bytes, so a line with UTF-8 in it is held to a slightly tighter limit than
        // its columns need.
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), CONSOLE_COLUMNS) << c.name << ": " << line;
    }
}

// A panel is compared as a whole. In these cases the hint is EXACT_COUNTS_HINT when the source is
// a scan and empty otherwise.
TEST(OriginPanelTexts, HeadingHintAndCells) {
    using Rows = std::vector<std::vector<std::string>>;
    // Lost events add a note to the heading and leave the rows and shares as they were.
    OriginSample lost = exact_sample();
    lost.lost = 5;
    OriginSample scan = exact_sample();
    scan.source = OriginSource::scan;
    scan.attributed = 2;
    scan.rows = {row_of("bash", 2, 77, "root", "cron.service")};
    OriginSample quiet_scan;
    quiet_scan.source = OriginSource::scan;
    OriginSample example = exact_sample();
    example.source = OriginSource::example;
    example.index = 7;
    // The cells are command, rate, share, parent pid, user, service, ancestors and children run.
    // With nothing to show, user and service hold a dash, while the pid and the two context cells
    // stay empty.
    const Rows exact_rows{{"forkload", "300.00", "99.3%", "4242", "dev", "session-2.scope",
                           "tsrun.sh <- make <- bash", "true +2"},
                          {"two words", "2.00", "0.7%", "", "-", "-", "", ""}};
    // Twelve rows fill the list; a thirteenth leaves room for eleven and the rest.
    Rows twelve;
    const OriginSample full = many_rows(12);
    // many_rows sets one second, so a row's rate is its fork count, and 78 is the sum of 12 down
    // to 1.
    for (const OriginRow& row : full.rows)
        twelve.push_back({row.maker.command, formatted("%.2f", double(row.forks)),
                          formatted("%.1f%%", 100.0 * double(row.forks) / 78.0), "", "-", "-",
                          "", ""});
    Rows eleven_and_more;
    const OriginSample over = many_rows(13);
    // These rows have 13 down to 3 forks. The two left over have 2 and 1, together 3.00 a second
    // and 3.3% of 91.
    for (std::size_t i = 0; i < 11; ++i)
        eleven_and_more.push_back({over.rows[i].maker.command,
                                   formatted("%.2f", double(over.rows[i].forks)),
                                   formatted("%.1f%%", 100.0 * double(over.rows[i].forks) / 91.0),
                                   "", "-", "-", "", ""});
    // This row stands for several commands, so its user and service are empty, not a dash.
    eleven_and_more.push_back({"+2 more commands", "3.00", "3.3%", "", "", "", "", ""});
    struct Case {
        const char* name;
        OriginPanel panel;
        OriginPanel expected;
    };
    // A panel made from a sample carries its index in the heading. The waiting and unavailable
    // ones have no sample and leave it out, and the unnamed one gives the number without counts.
    const Case cases[] = {
        {"exact", origin_panel(exact_sample()),
         {"who forks, sample 17: 302 of 302 forks (100.0%), exact", "", exact_rows}},
        {"lost", origin_panel(lost),
         {"who forks, sample 17: 302 of 302 forks (100.0%), exact, 5 events lost", "",
          exact_rows}},
        {"scan", origin_panel(scan),
         {"who forks, sample 17: scan saw 2 of 302 forks (0.7%)", EXACT_COUNTS_HINT,
          Rows{{"bash", "2.00", "0.7%", "77", "root", "cron.service", "", ""}}}},
        {"scan, nothing forked", origin_panel(quiet_scan),
         {"who forks, sample 0: scan saw 0 of 0 forks", EXACT_COUNTS_HINT, {}}},
        {"example", origin_panel(example),
         {"who forks, sample 7: 302 of 302 forks (100.0%), example data", "", exact_rows}},
        {"twelve rows", origin_panel(full),
         {"who forks, sample 0: 78 of 78 forks (100.0%), exact", "", twelve}},
        {"thirteen rows", origin_panel(over),
         {"who forks, sample 0: 91 of 91 forks (100.0%), exact", "", eleven_and_more}},
        {"waiting, exact", waiting_origin_panel(OriginSource::exact), {"who forks: exact", "", {}}},
        {"waiting, scan", waiting_origin_panel(OriginSource::scan),
         {"who forks: scan of /proc", EXACT_COUNTS_HINT, {}}},
        {"unavailable", unavailable_origin_panel("/proc is not mounted"),
         {"who forks: /proc is not mounted", "", {}}},
        {"nothing named", unnamed_origin_panel(3), {"who forks, sample 3: nothing named", "", {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.panel, c.expected) << c.name;
}

}  // namespace
