// The --metrics file: its text, the label escapes, the bounded counters, the replacement.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/metrics.h"

namespace {

// Compares the metrics text with whole expected strings, byte for byte, and tries the function
// that puts it in a file. Rows go through add_origin_rows into CommandCounters, a MetricsFigures
// points to those counters, and metrics_text turns the figures into the text that replace_file
// writes. The tests that write files do so in a temporary directory of their own. Label values are
// checked first, by themselves: they are escaped twice, so a newline byte becomes \x0a and then
// \\x0a.
TEST(MetricsLabelValue, TheConsolesEscapesThenTheFormats) {
    struct Case {
        std::string text;
        const char* label;
    };
    const Case cases[] = {
        {"forkload", "forkload"},
        {"two words", "two words"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\\\\\slash"},  // doubled by the console, then by the format
        {"new\nline", "new\\\\x0aline"},        // the console's \x0a, its backslash escaped
        {"bad\xff", "bad\\\\xff"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(metrics_label_value(c.text), c.label) << c.text;
}

// The counters are keyed by a whole ForkMaker, not by the command alone, so a lookup has to be
// given the same uid and service as the row that was added.
ForkMaker maker(const std::string& command, uint32_t uid, const std::string& service) {
    ForkMaker made;
    made.command = command;
    made.uid = uid;
    made.service = service;
    return made;
}

// Adding is cumulative: make's 40 and 10 forks give 50. A row already named OTHER_COMMANDS goes
// into the separate count and takes no place in named.
TEST(AddOriginRows, CountersGrowAndTheLongTailGoesUnderOther) {
    CommandCounters counters;
    add_origin_rows(counters, {{maker("make", 1000, ""), 40, 0}, {maker_named("sh"), 2, 0}});
    add_origin_rows(counters, {{maker("make", 1000, ""), 10, 0},
                               {maker_named(OTHER_COMMANDS), 5, 0}});
    EXPECT_EQ(counters.named.at(maker("make", 1000, "")), 50u);
    EXPECT_EQ(counters.named.at(maker_named("sh")), 2u);
    EXPECT_EQ(counters.other, 5u);

    // Past the bound a new maker joins "(other)"; one already kept goes on counting.
    for (int i = 0; i < 100; ++i)
        add_origin_rows(counters, {{maker_named("cmd" + std::to_string(i)), 1, 0}});
    // The count for the rest takes one of the METRICS_LABEL_SETS places, so named stops one short
    // of the bound.
    EXPECT_EQ(counters.named.size() + 1, METRICS_LABEL_SETS);
    // make and sh hold two of the named places, so METRICS_LABEL_SETS - 3 of the hundred new
    // commands get one of their own; the others add one fork each to the 5 already there. This
    // needs a bound of at most 103: a larger one takes a longer loop above.
    EXPECT_EQ(counters.other, 5u + 100u - (METRICS_LABEL_SETS - 1 - 2));
    add_origin_rows(counters, {{maker("make", 1000, ""), 1, 0}});
    EXPECT_EQ(counters.named.at(maker("make", 1000, "")), 51u);
}

// The numbers are those of base_figures, so the two have to change together. The --who families
// follow this text, never come between its lines.
const char* const BASE_FAMILIES =
    "# HELP pidpulse_forks_total Processes and threads forked since boot (the processes line "
    "of /proc/stat).\n"
    "# TYPE pidpulse_forks_total counter\n"
    "pidpulse_forks_total 3318177\n"
    "# HELP pidpulse_fork_rate Forks per second over the last sample.\n"
    "# TYPE pidpulse_fork_rate gauge\n"
    "pidpulse_fork_rate 120.5\n"
    "# HELP pidpulse_running_processes Runnable processes (procs_running of /proc/stat).\n"
    "# TYPE pidpulse_running_processes gauge\n"
    "pidpulse_running_processes 3\n"
    "# HELP pidpulse_samples_total Live samples taken since pidpulse started.\n"
    "# TYPE pidpulse_samples_total counter\n"
    "pidpulse_samples_total 4\n";

// Commands with every byte the format or the console has to escape.
CommandCounters awkward_counters() {
    CommandCounters counters;
    // The 4242 is a parent's pid, which appears nowhere in the expected text. UNKNOWN_UID comes
    // out as an empty user label, where uid 1000 is written as a number.
    std::vector<OriginRow> rows{{maker("forkload", 1000, "build.service"), 300, 4242},
                                {maker("say \"hi\"\\\n", 0, ""), 2, 0},
                                {maker("bad\xff\xfe", UNKNOWN_UID, "a\"b"), 1, 0},
                                {maker_named(OTHER_COMMANDS), 7, 0}};
    // A uid the rows name is labelled by its name; one they do not, by the number.
    rows[1].user = "root";
    // The user's name is taken from the row during this call, so it has to be set before it.
    add_origin_rows(counters, rows);
    return counters;
}

MetricsFigures base_figures() {
    MetricsFigures figures;
    figures.forks_total = 3318177;
    figures.fork_rate = 120.5;
    figures.running = 3;
    figures.samples = 4;
    return figures;
}

TEST(MetricsText, TheWholeFileWithAndWithoutWho) {
    // The figures hold a pointer to these counters, which therefore have to live until
    // metrics_text has run in the loop at the end.
    const CommandCounters counters = awkward_counters();
    MetricsFigures who = base_figures();
    who.who = true;
    who.who_exact = true;
    who.who_coverage = 0.75;
    who.commands = &counters;
    MetricsFigures unread = base_figures();
    // Without a value the whole family is left out, its HELP and TYPE lines too, and not just the
    // line with the number.
    unread.running.reset();
    struct Case {
        const char* name;
        MetricsFigures figures;
        std::string text;
    };
    // The commands come out as bad, forkload, say, though forkload was added first, and (other) is
    // last. In the say command each quote gets one backslash, the single backslash becomes four,
    // and the newline ends as \\x0a. The service label is escaped as well.
    const Case cases[] = {
        {"without --who", base_figures(), BASE_FAMILIES},
        {"procs_running unread", unread,
         "# HELP pidpulse_forks_total Processes and threads forked since boot (the processes "
         "line of /proc/stat).\n"
         "# TYPE pidpulse_forks_total counter\n"
         "pidpulse_forks_total 3318177\n"
         "# HELP pidpulse_fork_rate Forks per second over the last sample.\n"
         "# TYPE pidpulse_fork_rate gauge\n"
         "pidpulse_fork_rate 120.5\n"
         "# HELP pidpulse_samples_total Live samples taken since pidpulse started.\n"
         "# TYPE pidpulse_samples_total counter\n"
         "pidpulse_samples_total 4\n"},
        {"with --who", who,
         std::string(BASE_FAMILIES) +
             "# HELP pidpulse_command_forks_total New processes and threads made by a command "
             "since pidpulse started.\n"
             "# TYPE pidpulse_command_forks_total counter\n"
             "pidpulse_command_forks_total{command=\"bad\\\\xff\\\\xfe\",user=\"\","
             "service=\"a\\\"b\"} 1\n"
             "pidpulse_command_forks_total{command=\"forkload\",user=\"1000\","
             "service=\"build.service\"} 300\n"
             "pidpulse_command_forks_total{command=\"say \\\"hi\\\"\\\\\\\\\\\\x0a\",user=\"root\","
             "service=\"\"} 2\n"
             "pidpulse_command_forks_total{command=\"(other)\",user=\"\",service=\"\"} 7\n"
             "# HELP pidpulse_who_exact 1 when every fork is counted (process events or "
             "tracepoint), 0 for a scan of /proc.\n"
             "# TYPE pidpulse_who_exact gauge\n"
             "pidpulse_who_exact 1\n"
             "# HELP pidpulse_who_coverage_ratio Share of the last sample's forks named under a "
             "command.\n"
             "# TYPE pidpulse_who_coverage_ratio gauge\n"
             "pidpulse_who_coverage_ratio 0.75\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(metrics_text(c.figures), c.text) << c.name;
}

// Binary mode keeps the bytes as they were written. A file that cannot be opened gives an empty
// string, just as an empty file does.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names that begin with a dot are listed too, apart from the two skipped, so a hidden temporary
// file would show. The order is whatever readdir gives: sort before comparing more than one name.
std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// The directory goes with its contents when the object leaves scope, which includes the early
// return of a failed ASSERT. mkdtemp writes the final name over the X's, so name has to be a
// writable array.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/metrics_test.XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// promtool is the format's own checker; without it the text is checked above only.
TEST(MetricsText, PromtoolAcceptsIt) {
    if (std::system("command -v promtool > /dev/null") != 0)
        GTEST_SKIP() << "promtool is not installed (Debian: prometheus)";
    const CommandCounters counters = awkward_counters();
    MetricsFigures figures = base_figures();
    figures.who = true;
    figures.who_coverage = 1.0;
    figures.commands = &counters;
    TempDir dir;
    std::string error;
    ASSERT_TRUE(replace_file(dir.path + "/pidpulse.prom", metrics_text(figures), error)) << error;
    // The order of the redirections matters: stdout goes to the file first and stderr then joins
    // it, so messages on either end up in out.
    const std::string command = "promtool check metrics < " + dir.path + "/pidpulse.prom > " +
                                dir.path + "/out 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(dir.path + "/out");
    // An exit status of 0 is not enough: a remark printed along the way fails the test too.
    EXPECT_EQ(read_file(dir.path + "/out"), "");
}

// The second call finds the file in place, so replacing is tested and not just creating. The
// directory listing would show a temporary file left beside it.
TEST(ReplaceFile, ReplacesWholeAndLeavesNothingElseBehind) {
    TempDir dir;
    const std::string path = dir.path + "/pidpulse.prom";
    std::string error;
    ASSERT_TRUE(replace_file(path, "first\n", error));
    ASSERT_TRUE(replace_file(path, "second\n", error));
    EXPECT_EQ(read_file(path), "second\n");
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"pidpulse.prom"});
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // st_mode holds the file type as well, so the mask leaves just the permission bits to compare.
    EXPECT_EQ(info.st_mode & 0777, 0644u);  // node_exporter reads it as a user of its own
}

TEST(ReplaceFile, AFailureKeepsTheLastFileAndSaysWhy) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(replace_file(dir.path + "/missing/pidpulse.prom", "x\n", error));
    EXPECT_EQ(error, "cannot write metrics file " + dir.path +
                         "/missing/pidpulse.prom: No such file or directory");
    // A directory in the file's place: the rename fails after the write.
    ASSERT_EQ(mkdir((dir.path + "/taken.prom").c_str(), 0755), 0);
    EXPECT_FALSE(replace_file(dir.path + "/taken.prom", "x\n", error));
    EXPECT_EQ(error, "cannot write metrics file " + dir.path + "/taken.prom: Is a directory");
    // The directory is still in place and nothing stands beside it, so what was written before the
    // rename failed has been removed.
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"taken.prom"});
}

}  // namespace
