/*
 * Runs the CSV log against real files and compares their whole content with the expected header
 * and rows. The fixture gives each test a directory of its own and makes it the current one, so
 * the relative paths in the cases land there. A replacement mkdir records the directories asked
 * for in a shared list, which has to be cleared before a check on it. Write failures are provoked
 * in forked children under a file size limit, and their findings come back as text for the parent
 * to compare.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/csv_log.h"
#include "tests/shell/child_process.h"

namespace fs = std::filesystem;

namespace {

// Every mkdir the code under test makes, in order; the directories are still created.
std::vector<std::string> mkdir_calls;

}  // namespace

// Defined in the test program, this takes the place of the C library's mkdir for the code linked
// with it. It goes straight to the system call, because calling mkdir here would call itself. A
// failure still returns -1 with errno set, so callers see what they would see from the real one.
extern "C" int mkdir(const char* path, mode_t mode) noexcept {
    mkdir_calls.emplace_back(path);
    return static_cast<int>(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

namespace {

const std::vector<std::string> COLUMNS{"process_count", "procs_running"};
// Three fixed fields followed by COLUMNS joined with commas. The two have to change together, and
// so do the headers spelled out in the cases below.
const std::string HEADER = "timestamp,app,event,process_count,procs_running";
constexpr std::time_t MAY_FIRST_NOON = 1714564807;  // 2024-05-01T12:00:07Z
// The row that the values {"812", "3"}, the event "sample" and MAY_FIRST_NOON must produce,
// without its line break.
const std::string ROW = "2024-05-01T12:00:07Z,pidpulse,sample,812,3";

// A file that cannot be opened reads as empty text, so an empty result does not tell a missing
// file from an empty one. Binary mode keeps CR and NUL bytes as they are.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so the
// content is in the file before the next line runs.
void spill(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Runs each test inside a fresh directory so relative paths land there.
class CsvLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/pidpulse-csv-XXXXXX";
        // mkdtemp writes the chosen name over the X's, which is why the template is a writable
        // array.
        dir = mkdtemp(name);
        previous = fs::current_path();
        fs::current_path(dir);
        mkdir_calls.clear();
    }
    void TearDown() override {
        // Leaves the directory before removing it, so that the next test does not start in one
        // that no longer exists.
        fs::current_path(previous);
        fs::remove_all(dir);
    }
    fs::path dir;
    fs::path previous;
};

// The shutdown row carries the wall clock, so only its shape is fixed.
void expect_rows_then_shutdown(const std::string& content, const std::string& rows) {
    // Has to stop here on a mismatch: with content shorter than rows, the substr from rows.size()
    // below would throw.
    ASSERT_EQ(content.substr(0, rows.size()), rows);
    // "9" stands for any digit: 2024-05-01T12:00:07Z,pidpulse,shutdown,,
    const std::string shape = "9999-99-99T99:99:99Z,pidpulse,shutdown,,\n";
    const std::string last = content.substr(rows.size());
    // Equal lengths keep the index into last within range in the loop below.
    ASSERT_EQ(last.size(), shape.size()) << content;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '9')
            EXPECT_TRUE(last[i] >= '0' && last[i] <= '9') << content;
        else
            EXPECT_EQ(last[i], shape[i]) << content;
    }
}

// open fails with exactly this message and leaves nothing open.
void expect_refused(const std::string& path, const std::string& message) {
    CsvLog log;
    std::string error;
    EXPECT_FALSE(log.open(path, "pidpulse", COLUMNS, error)) << path;
    EXPECT_EQ(error, message) << path;
    EXPECT_EQ(log.fd, -1) << path;
    EXPECT_TRUE(log.closed) << path;
}

}  // namespace

TEST_F(CsvLogTest, AcceptedFilesGetOneHeaderAndTheRows) {
    // One file as it is before open, and what it must hold straight after open, before a row is
    // added.
    struct Case {
        const char* name;
        const char* path;
        const char* before;  // nullptr: no file
        std::string after_open;
    };
    const std::vector<Case> cases{
        {"missing file in missing directories", "logs/run/a.csv", nullptr, HEADER + "\n"},
        {"empty file", "empty.csv", "", HEADER + "\n"},
        {"header ended by CRLF", "crlf.csv", "timestamp,app,event,process_count,procs_running\r\n"
                                             "x,pidpulse,sample,1,1\r\n",
         HEADER + "\r\nx,pidpulse,sample,1,1\r\n"},
        {"header only", "plain.csv", "timestamp,app,event,process_count,procs_running\n",
         HEADER + "\n"},
        // Without the line break the first row would run into the header.
        {"header without a line break", "bare.csv",
         "timestamp,app,event,process_count,procs_running", HEADER + "\n"},
        {"last row cut short", "cut.csv",
         "timestamp,app,event,process_count,procs_running\nx,pidpulse,samp",
         HEADER + "\nx,pidpulse,samp\n"},
    };
    for (const Case& c : cases) {
        if (c.before != nullptr) spill(c.path, c.before);
        CsvLog log;
        std::string error;
        ASSERT_TRUE(log.open(c.path, "pidpulse", COLUMNS, error)) << c.name << ": " << error;
        EXPECT_EQ(error, "") << c.name;
        EXPECT_FALSE(log.closed) << c.name;
        EXPECT_EQ(slurp(c.path), c.after_open) << c.name;  // flushed at once
        // Read back while the log is still open: a row must be in the file when append_row
        // returns, not only after the close.
        log.append_row({"812", "3"}, "sample", MAY_FIRST_NOON);
        EXPECT_EQ(slurp(c.path), c.after_open + ROW + "\n") << c.name;
        log.close_with_shutdown();
        expect_rows_then_shutdown(slurp(c.path), c.after_open + ROW + "\n");
    }
    // No test code made these directories; the first case's open did.
    EXPECT_TRUE(fs::is_directory("logs/run"));
}

TEST_F(CsvLogTest, ForeignHeadersAreRefusedAndLeftUntouched) {
    struct Case {
        const char* name;
        std::string content;
        // The first line as the error message must quote it: without its LF or CRLF, and cut at
        // 4095 bytes. In the last case that is the 47 bytes of HEADER and 4048 of the 5000 x's.
        // The strings with a NUL are built with an explicit length, since the plain literal would
        // end at the NUL.
        std::string shown;
    };
    const std::vector<Case> cases{
        {"one column short", "timestamp,app,event,process_count\n1,2,3,4\n",
         "timestamp,app,event,process_count"},
        {"extra column", HEADER + ",load\n", HEADER + ",load"},
        {"case differs", "timestamp,app,event,Process_count,procs_running\n",
         "timestamp,app,event,Process_count,procs_running"},
        {"empty first line", "\n" + HEADER + "\n", ""},
        {"CRLF only", "\r\n", ""},
        {"trailing space", HEADER + " \n", HEADER + " "},
        {"header after a NUL", std::string("x\0", 2) + HEADER + "\n",
         std::string("x\0", 2) + HEADER},
        {"first line past the read limit", HEADER + std::string(5000, 'x'),
         HEADER + std::string(4095 - HEADER.size(), 'x')},
    };
    for (const Case& c : cases) {
        const std::string path = "foreign.csv";
        spill(path, c.content);
        CsvLog log;
        std::string error;
        EXPECT_FALSE(log.open(path, "pidpulse", COLUMNS, error)) << c.name;
        // The whole message is compared, so a change to its wording in the log has to be made here
        // too.
        EXPECT_EQ(error, "logging file foreign.csv exists with different header '" + c.shown +
                             "', expected '" + HEADER + "'; refusing to append/truncate")
            << c.name;
        EXPECT_EQ(log.fd, -1) << c.name;
        EXPECT_TRUE(log.closed) << c.name;
        EXPECT_EQ(slurp(path), c.content) << c.name;
        log.close_with_shutdown();  // nothing open: nothing written
        EXPECT_EQ(slurp(path), c.content) << c.name;
    }
}

TEST_F(CsvLogTest, UnopenableFilesReportTheSystemError) {
    // A regular file where the first case's path needs a directory; adir is the reverse, a
    // directory where a file is expected.
    spill("plain", "not a directory");
    fs::create_directory("adir");
    struct Case {
        std::string path;
        std::string error;
    };
    const std::vector<Case> cases{
        {"plain/a.csv", "cannot open logging file plain/a.csv: Not a directory"},
        {"adir", "cannot open logging file adir: Is a directory"},
        {"adir/", "cannot open logging file adir/: Is a directory"},
    };
    for (const Case& c : cases) expect_refused(c.path, c.error);
    // The refused open must not have replaced or emptied the file standing in the way.
    EXPECT_EQ(slurp("plain"), "not a directory");
}

TEST_F(CsvLogTest, RowsAlwaysHaveThreePlusColumnsFields) {
    struct Case {
        std::vector<std::string> values;
        const char* event;
        std::string row;
    };
    // Missing values become empty fields and surplus ones are dropped, so that each row fits the
    // header's 3 + 2 = 5 fields: {"812"} ends in "812," and {"1", "2", "3"} ends in "1,2".
    const std::vector<Case> cases{
        {{"812", "3"}, "sample", "2024-05-01T12:00:07Z,pidpulse,sample,812,3"},
        {{"812"}, "sample", "2024-05-01T12:00:07Z,pidpulse,sample,812,"},
        {{}, "sample", "2024-05-01T12:00:07Z,pidpulse,sample,,"},
        {{"1", "2", "3"}, "sample", "2024-05-01T12:00:07Z,pidpulse,sample,1,2"},
        {{"", "7"}, "other", "2024-05-01T12:00:07Z,pidpulse,other,,7"},
    };
    CsvLog log;
    std::string error;
    ASSERT_TRUE(log.open("rows.csv", "pidpulse", COLUMNS, error)) << error;
    // Grows with each row, so every comparison also shows that the earlier rows were left as they
    // were.
    std::string expected = HEADER + "\n";
    for (const Case& c : cases) {
        log.append_row(c.values, c.event, MAY_FIRST_NOON);
        expected += c.row + "\n";
        EXPECT_EQ(slurp("rows.csv"), expected);
    }
    log.append_row({}, "sample", 0);
    expected += "1970-01-01T00:00:00Z,pidpulse,sample,,\n";
    // The last second of 2099. It is beyond 2147483647, the largest signed 32-bit value, so a time
    // narrowed to that type on the way would give another date.
    log.append_row({}, "sample", 4102444799);
    expected += "2099-12-31T23:59:59Z,pidpulse,sample,,\n";
    EXPECT_EQ(slurp("rows.csv"), expected);
    log.close_with_shutdown();
}

TEST_F(CsvLogTest, ShutdownRowIsWrittenOnce) {
    CsvLog log;
    std::string error;
    ASSERT_TRUE(log.open("once.csv", "pidpulse", COLUMNS, error)) << error;
    log.close_with_shutdown();
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.fd, -1);
    // Taken after the first close: neither the second close nor the late row may change a byte of
    // it.
    const std::string closed_content = slurp("once.csv");
    log.close_with_shutdown();
    log.append_row({"1", "2"}, "sample", MAY_FIRST_NOON);  // after the end: ignored
    EXPECT_EQ(slurp("once.csv"), closed_content);
    expect_rows_then_shutdown(closed_content, HEADER + "\n");

    // A second run appends under the same header.
    CsvLog again;
    ASSERT_TRUE(again.open("once.csv", "pidpulse", COLUMNS, error)) << error;
    again.append_row({"9", "1"}, "sample", MAY_FIRST_NOON);
    again.close_with_shutdown();
    const std::string content = slurp("once.csv");
    // rfind looks for the last occurrence, so finding it at 0 means that the file holds the header
    // just once.
    EXPECT_EQ(content.rfind(HEADER), 0u);
    // The new row must follow directly on the first run's shutdown row, with nothing between them.
    EXPECT_NE(content.find(closed_content + "2024-05-01T12:00:07Z,pidpulse,sample,9,1\n"),
              std::string::npos);
}

TEST_F(CsvLogTest, MakeParentDirsCreatesEachMissingParentInOrder) {
    const std::string tmp = dir.string();  // /tmp/pidpulse-csv-XXXXXX
    struct Case {
        std::string path;
        std::vector<std::string> calls;
    };
    // Parents are asked for from the outermost inward, since a directory can only be made inside
    // one that exists. A leading "." or "/" is not asked for by itself, but stays part of the
    // paths: "./deep/y.csv" gives "./deep".
    const std::vector<Case> cases{
        {"logs/run/a.csv", {"logs", "logs/run"}},
        {"logs/run/b.csv", {"logs", "logs/run"}},  // existing ones are tried again, harmlessly
        {"./x.csv", {}},
        {"x.csv", {}},
        {"./deep/y.csv", {"./deep"}},
        {"/a.csv", {}},
        {tmp + "/p/q/a.csv", {"/tmp", tmp, tmp + "/p", tmp + "/p/q"}},
    };
    for (const Case& c : cases) {
        // The list is shared and keeps growing, so the calls of the case before must go first.
        mkdir_calls.clear();
        make_parent_dirs(c.path);
        EXPECT_EQ(mkdir_calls, c.calls) << c.path;
    }
    EXPECT_TRUE(fs::is_directory("logs/run"));
    EXPECT_TRUE(fs::is_directory("deep"));
    EXPECT_TRUE(fs::is_directory(tmp + "/p/q"));
    // Only the parents are made, not the file the path names.
    EXPECT_FALSE(fs::exists("x.csv"));
}

// Opening or reading any of these waits for the other side; each is refused at once (a
// wait would end the test by the alarm), while /dev/null goes on working.
TEST_F(CsvLogTest, FifosAndTerminalsAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo("fifo.csv", 0600), 0);
    // The master side stays open until the end of the test, because the terminal's path is usable
    // only as long as it is. O_NOCTTY keeps it from becoming the controlling terminal of the test
    // run.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string terminal_path = ptsname(terminal);
    struct Case {
        std::string path;
        std::string error;
    };
    const std::vector<Case> cases{
        {"fifo.csv", "logging file fifo.csv is a FIFO, not a regular file; refusing to log to it"},
        {terminal_path, "logging file " + terminal_path +
                            " is a terminal, not a regular file; refusing to log to it"},
    };
    alarm(10);
    for (const Case& c : cases) expect_refused(c.path, c.error);
    CsvLog null_log;
    std::string error;
    // Not a regular file either, yet accepted: the refusals above depend on the kind of file, not
    // on its being anything but regular.
    EXPECT_TRUE(null_log.open("/dev/null", "pidpulse", COLUMNS, error)) << error;
    EXPECT_TRUE(null_log.append_row({"1", "2"}, "sample", MAY_FIRST_NOON));
    EXPECT_TRUE(null_log.close_with_shutdown());
    // Without this the pending alarm would end the program during a later test.
    alarm(0);
    close(terminal);
}

// A file size limit stands in for a full disk: the write that crosses it is cut short,
// the next one fails. The log keeps whole rows only and says why.
std::string with_file_size_limit(rlim_t bytes, const std::function<std::string()>& body) {
    // The limit and the signal setting hold for a whole process, so they are changed in a child. A
    // failed expectation there would not reach the parent's result, which is why body describes
    // what it saw in a string.
    return run_in_child({}, [&] {
        std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        // Only the soft limit is lowered. The hard one stays, which is what lets the limit be
        // raised again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string report = body();
        limit.rlim_cur = unlimited;  // the child's own output must not meet the limit
        setrlimit(RLIMIT_FSIZE, &limit);
        return report;
    }).report;
}

TEST_F(CsvLogTest, ARowThatCannotBeWrittenWholeIsCutBackToTheLastWholeRow) {
    // 48 bytes of header and 43 of row, 91 in all. With room for 10 the limit is 101, so only 10
    // of the next row's 43 bytes fit and must be cut off again; with room for 0 the write fails at
    // once.
    const std::string before = HEADER + "\n" + ROW + "\n";
    struct Case {
        const char* name;
        std::size_t room;  // bytes the limit leaves beyond the existing rows
    };
    const Case cases[] = {{"cut short", 10}, {"nothing written", 0}};
    for (const Case& c : cases) {
        spill("full.csv", before);
        const std::string report = with_file_size_limit(before.size() + c.room, [&] {
            CsvLog log;
            std::string error;
            // Succeeds even without room, because the file already has its header and a final line
            // break and open has nothing to add.
            if (!log.open("full.csv", "pidpulse", COLUMNS, error)) return "open: " + error;
            std::string said = log.append_row({"812", "3"}, "sample", MAY_FIRST_NOON)
                                   ? "written"
                                   : log.write_error;
            said += slurp("full.csv") == before ? "; whole rows" : "; " + slurp("full.csv");
            // The shutdown row takes 41 bytes, so it does not fit in 10 either, and
            // close_with_shutdown must report that.
            said += log.close_with_shutdown() ? "; shutdown written" : "; shutdown left out";
            return said;
        });
        EXPECT_EQ(report,
                  "cannot write logging file full.csv: File too large; whole rows; shutdown left "
                  "out")
            << c.name;
        // Read again after the close, to show that the failed shutdown row left no piece behind.
        EXPECT_EQ(slurp("full.csv"), before) << c.name;
    }

    // Once there is room again, rows go on where the last whole one ended.
    const std::string report = with_file_size_limit(before.size() + 10, [&] {
        CsvLog log;
        std::string error;
        if (!log.open("full.csv", "pidpulse", COLUMNS, error)) return "open: " + error;
        const bool first = log.append_row({"812", "3"}, "sample", MAY_FIRST_NOON);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Makes room in the middle of the body, between the two rows, by raising the soft limit to
        // the hard one.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool second = log.append_row({"813", "4"}, "sample", MAY_FIRST_NOON);
        log.close_with_shutdown();
        return std::string(first ? "first written" : "first left out") +
               (second ? ", second written" : ", second left out");
    });
    // A failed row does not end the log: the same open log takes the next one. The lost row is not
    // written later, so 813 follows directly on the rows from before.
    EXPECT_EQ(report, "first left out, second written");
    expect_rows_then_shutdown(slurp("full.csv"),
                              before + "2024-05-01T12:00:07Z,pidpulse,sample,813,4\n");
}

TEST_F(CsvLogTest, ALogWhoseStartCannotBeWrittenIsNotOpened) {
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file
        std::size_t limit;
        std::string after;
    };
    // In the first case 10 of the header's 48 bytes fit and must be taken back. In the last, the
    // file is 47 + 1 + 3 = 51 bytes long and the limit is 47 + 4 = 51, so even the single line
    // break that would end the cut row has no room.
    const std::vector<Case> cases{
        {"new log, header cut short", nullptr, 10, ""},
        {"new log, no room at all", nullptr, 0, ""},
        {"line break after a cut row", "timestamp,app,event,process_count,procs_running\nx,p",
         HEADER.size() + 4, HEADER + "\nx,p"},
    };
    for (const Case& c : cases) {
        // Clears away the file of the case before, as the cases with no file of their own must
        // start without one.
        std::remove("start.csv");
        if (c.before) spill("start.csv", c.before);
        const std::string report = with_file_size_limit(c.limit, [&] {
            CsvLog log;
            std::string error;
            const bool opened = log.open("start.csv", "pidpulse", COLUMNS, error);
            // Puts the outcome, the message and the state of the log into one string, so that a
            // descriptor left open after a refusal shows up in the parent's comparison.
            return std::string(opened ? "opened" : "refused") + ": " + error +
                   (log.fd == -1 && log.closed ? "" : " (left open)");
        });
        EXPECT_EQ(report, "refused: cannot write logging file start.csv: File too large") << c.name;
        EXPECT_EQ(slurp("start.csv"), c.after) << c.name;
    }
}

// Runs that start at the same moment on a missing log: each finds no header, and without
// a lock between the look and the write each would write one.
TEST_F(CsvLogTest, RunsStartingTogetherOnANewLogWriteOneHeader) {
    // Whether the runs really overlap is up to the scheduler, so the race is tried many times,
    // each round on a new path where no log exists yet.
    constexpr int ROUNDS = 50;
    constexpr int RUNS = 3;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string path = "race" + std::to_string(round) + ".csv";
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> runs;
        for (int i = 0; i < RUNS; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // The read below ends only when no process holds the write end any more. A child
                // that kept its own copy would wait for itself.
                close(start[1]);
                // Until the parent closes its end: then all of them go at once.
                char byte;
                [[maybe_unused]] const ssize_t ready = read(start[0], &byte, 1);
                CsvLog log;
                std::string error;
                if (!log.open(path, "pidpulse", COLUMNS, error)) _exit(1);
                log.append_row({"812", "3"}, "sample", MAY_FIRST_NOON);
                // Leaves without running destructors or the rest of the test program, and no
                // shutdown row is asked for, so the file holds only the header and sample rows.
                _exit(0);
            }
            runs.push_back(pid);
        }
        close(start[0]);
        close(start[1]);  // all of them go
        for (const pid_t pid : runs) {
            int status = 0;
            waitpid(pid, &status, 0);
            // Status 1 means that open was refused, for instance because a run found a header only
            // partly written.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
        }
        std::string expected = HEADER + "\n";
        // The runs write identical rows, so the order in which they get their turn does not
        // matter.
        for (int i = 0; i < RUNS; ++i) expected += ROW + "\n";
        ASSERT_EQ(slurp(path), expected) << "round " << round;
    }
}

// A log rotated under a running app (truncate, or "> file") gets its header back with the
// next row, so that the file stays one the next run accepts.
TEST_F(CsvLogTest, ARowThatFindsTheLogEmptyWritesTheHeaderFirst) {
    struct Case {
        const char* name;
        bool shutdown;  // the row that finds the file empty is the shutdown row
    };
    const Case cases[] = {{"sample row", false}, {"shutdown row", true}};
    for (const Case& c : cases) {
        CsvLog log;
        std::string error;
        ASSERT_TRUE(log.open("rotated.csv", "pidpulse", COLUMNS, error)) << error;
        log.append_row({"812", "3"}, "sample", MAY_FIRST_NOON);
        // Empties the file by its path while the log still has it open. The next write must start
        // at 0: at the old position, 91, the gap before it would read as NUL bytes.
        ASSERT_EQ(truncate("rotated.csv", 0), 0);
        if (c.shutdown) {
            EXPECT_TRUE(log.close_with_shutdown()) << c.name;
            expect_rows_then_shutdown(slurp("rotated.csv"), HEADER + "\n");
        } else {
            EXPECT_TRUE(log.append_row({"812", "3"}, "sample", MAY_FIRST_NOON)) << c.name;
            EXPECT_EQ(slurp("rotated.csv"), HEADER + "\n" + ROW + "\n") << c.name;
            // The file has content again, so this row must come without another header.
            log.append_row({"812", "3"}, "sample", MAY_FIRST_NOON);
            EXPECT_EQ(slurp("rotated.csv"), HEADER + "\n" + ROW + "\n" + ROW + "\n") << c.name;
            log.close_with_shutdown();
        }
        // The next case expects a new log with a single row before the truncation.
        std::remove("rotated.csv");
    }
}
