#pragma once
// What --who shows of a sample: the lines on the console under the sample line, and the
// texts of the window's panel beside the table.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/fork_origins.h"

enum class OriginSource { tracepoint, exact, scan, example };

// The rows the panel's list has room for.
constexpr std::size_t ORIGIN_PANEL_ROWS = 12;
// No console line under a sample is wider, so that a terminal of 100 columns keeps each
// on one line.
constexpr std::size_t CONSOLE_COLUMNS = 100;
// A user or service that is not known, or a process in no service.
constexpr const char* NO_CONTEXT = "-";

// One sample's attribution.
struct OriginSample {
    OriginSource source = OriginSource::exact;
    int32_t index = 0;        // the sample's number in its watch
    uint64_t step = 0;        // the fork counter's step over the interval
    uint64_t attributed = 0;  // forks counted under a command
    uint64_t lost = 0;        // process events the kernel dropped in the interval; for the
                              // tracepoint, forks whose maker found no room
    double seconds = 0.0;     // the interval's length
    std::vector<OriginRow> rows;  // every row of the interval, most first, but those left out
    std::size_t rows_left_out = 0;  // the rows past rows, with their forks
    uint64_t forks_left_out = 0;
};

// Keeps the first limit rows; the others are only counted.
void keep_first_rows(OriginSample& sample, std::size_t limit);

// A command as text: what a terminal would act on as \xHH (as printable writes it: control
// characters, bytes that are not UTF-8), the backslash doubled, and with escape_blanks
// the blank as \x20, so that a console line's fields stay apart.
std::string escape_command(const std::string& command, bool escape_blanks);

double origin_rate(const OriginSample& sample, const OriginRow& row);   // forks/s
double origin_share(const OriginSample& sample, const OriginRow& row);  // % of the step

// The lines under a sample line, without their newlines: a summary, one per command of
// the first ORIGIN_ROWS (each with a line of its context under it, when one is known),
// and how many more there were.
//   "    who: 302 of 302 forks (100.0%), exact"
//   "    forkload           300.00 forks/s   99.3%  pid 4242     dev       session-2.scope"
//   "      ancestors: bash <- sshd <- sshd   children run: true"
//   "    +3 more commands, 12 forks"
std::vector<std::string> origin_console_lines(const OriginSample& sample);

// The panel: a heading with the sample and the source, a hint when the counts are not
// exact, and up to ORIGIN_PANEL_ROWS rows of cells under ORIGIN_COLUMNS, the last one
// "+k more commands" when there are more.
constexpr std::array<const char*, 8> ORIGIN_COLUMNS{
    "COMMAND", "FORKS/S", "SHARE", "PARENT", "USER", "SERVICE", "ANCESTORS", "CHILDREN RUN"};
constexpr const char* EXACT_COUNTS_HINT = "exact counts: run as root or setcap cap_net_admin+ep";

struct OriginPanel {
    std::string heading;
    std::string hint;
    std::vector<std::vector<std::string>> rows;

    bool operator==(const OriginPanel&) const = default;
};

OriginPanel origin_panel(const OriginSample& sample);
// The console's line at start-up: the source --who uses, and for the scan how to get
// exact counts.
std::string origin_source_line(OriginSource source);
// Before the first sample of a watch.
OriginPanel waiting_origin_panel(OriginSource source);
// Without /proc nothing can be named; reason says what is missing.
OriginPanel unavailable_origin_panel(const std::string& reason);
// A sample of the table with no attribution kept (nothing could be named then).
OriginPanel unnamed_origin_panel(int32_t index);
