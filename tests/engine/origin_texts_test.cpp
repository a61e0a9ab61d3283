// The texts of --who: escaped commands, the console lines under a sample, the panel's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/origin_texts.h"

namespace {

TEST(EscapeCommand, ControlBytesBackslashAndOnTheConsoleBlanks) {
    struct Case {
        std::string command;
        const char* console;
        const char* panel;
    };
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

OriginSample exact_sample() {
    OriginSample sample;
    sample.source = OriginSource::exact;
    sample.step = 302;
    sample.attributed = 302;
    sample.seconds = 1.0;
    sample.rows = {{maker_named("forkload"), 300, 4242}, {maker_named("two words"), 2, 0}};
    return sample;
}

TEST(OriginConsoleLines, ASummaryThenOneLinePerCommand) {
    struct Case {
        const char* name;
        OriginSample sample;
        std::vector<std::string> lines;
    };
    OriginSample scan = exact_sample();
    scan.source = OriginSource::scan;
    scan.attributed = 151;
    scan.rows = {{maker_named("forkload"), 150, 4242}, {maker_named("bash"), 1, 77}};
    OriginSample lost = exact_sample();
    lost.attributed = 280;
    lost.lost = 22;
    lost.rows = {{maker_named("forkload"), 278, 4242}, {maker_named("bash"), 2, 0}};
    OriginSample quiet;
    quiet.seconds = 1.0;
    OriginSample long_name = exact_sample();
    long_name.seconds = 2.0;
    long_name.rows = {{maker_named("a\tb c\x1b"), 302, 0}};
    OriginSample unaligned = exact_sample();
    unaligned.rows = {{maker_named("caf\xc3\xa9"), 200, 0},
                      {maker_named("odd name\x1b[7m\\"), 101, 0},
                      {maker_named("sh"), 1, 0}};
    OriginSample instant = exact_sample();
    instant.seconds = 0.0;
    instant.rows = {{maker_named("x"), 302, 1}};
    const Case cases[] = {
        {"exact", exact_sample(),
         {"    who: 302 of 302 forks (100.0%), exact",
          "    forkload           300.00 forks/s   99.3%  pid 4242",
          "    two\\x20words         2.00 forks/s    0.7%"}},
        {"scan", scan,
         {"    who: 151 of 302 forks (50.0%), scan",
          "    forkload           150.00 forks/s   49.7%  pid 4242",
          "    bash                 1.00 forks/s    0.3%  pid 77"}},
        {"lost events", lost,
         {"    who: 280 of 302 forks (92.7%), exact, 22 events lost",
          "    forkload           278.00 forks/s   92.1%  pid 4242",
          "    bash                 2.00 forks/s    0.7%"}},
        {"no forks", quiet, {"    who: 0 of 0 forks, exact"}},
        {"a name longer than its column", long_name,
         {"    who: 302 of 302 forks (100.0%), exact",
          "    a\\x09b\\x20c\\x1b    151.00 forks/s  100.0%"}},
        {"names wider than the column and of fewer columns than bytes", unaligned,
         {"    who: 302 of 302 forks (100.0%), exact",
          "    caf\xc3\xa9                    200.00 forks/s   66.2%",
          "    odd\\x20name\\x1b[7m\\\\    101.00 forks/s   33.4%",
          "    sh                        1.00 forks/s    0.3%"}},
        {"no time", instant,
         {"    who: 302 of 302 forks (100.0%), exact",
          "    x                    0.00 forks/s  100.0%  pid 1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(origin_console_lines(c.sample), c.lines) << c.name;
}

TEST(OriginPanelTexts, HeadingHintAndCells) {
    using Rows = std::vector<std::vector<std::string>>;
    OriginSample lost = exact_sample();
    lost.lost = 5;
    OriginSample scan = exact_sample();
    scan.source = OriginSource::scan;
    scan.attributed = 2;
    scan.rows = {{maker_named("bash"), 2, 77}};
    OriginSample quiet_scan;
    quiet_scan.source = OriginSource::scan;
    OriginSample example = exact_sample();
    example.source = OriginSource::example;
    const Rows exact_rows{{"forkload", "300.00", "99.3%", "4242"}, {"two words", "2.00", "0.7%", ""}};
    struct Case {
        const char* name;
        OriginPanel panel;
        OriginPanel expected;
    };
    const Case cases[] = {
        {"exact", origin_panel(exact_sample()), {"who forks: exact", "", exact_rows}},
        {"lost", origin_panel(lost), {"who forks: exact, 5 events lost", "", exact_rows}},
        {"scan", origin_panel(scan),
         {"who forks: scan saw 2 of 302 forks (0.7%)", EXACT_COUNTS_HINT,
          Rows{{"bash", "2.00", "0.7%", "77"}}}},
        {"scan, nothing forked", origin_panel(quiet_scan),
         {"who forks: scan saw 0 of 0 forks", EXACT_COUNTS_HINT, {}}},
        {"example", origin_panel(example), {"who forks: example data", "", exact_rows}},
        {"waiting, exact", waiting_origin_panel(OriginSource::exact), {"who forks: exact", "", {}}},
        {"waiting, scan", waiting_origin_panel(OriginSource::scan),
         {"who forks: scan of /proc", EXACT_COUNTS_HINT, {}}},
        {"unavailable", unavailable_origin_panel("/proc is not mounted"),
         {"who forks: /proc is not mounted", "", {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.panel, c.expected) << c.name;
}

}  // namespace
