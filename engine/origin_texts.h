#pragma once
// What --who shows of a sample: the lines on the console under the sample line, and the
// texts of the window's panel beside the table.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/fork_origins.h"

enum class OriginSource { tracepoint, exact, scan, example };

// One sample's attribution.
struct OriginSample {
    OriginSource source = OriginSource::exact;
    uint64_t step = 0;        // the fork counter's step over the interval
    uint64_t attributed = 0;  // forks counted under a command
    uint64_t lost = 0;        // process events the kernel dropped in the interval; for the
                              // tracepoint, forks whose maker found no room
    double seconds = 0.0;     // the interval's length
    std::vector<OriginRow> rows;  // every row of the interval, most first
};

// A command as text: what a terminal would act on as \xHH (as printable writes it: control
// characters, bytes that are not UTF-8), the backslash doubled, and with escape_blanks
// the blank as \x20, so that a console line's fields stay apart.
std::string escape_command(const std::string& command, bool escape_blanks);

double origin_rate(const OriginSample& sample, const OriginRow& row);   // forks/s
double origin_share(const OriginSample& sample, const OriginRow& row);  // % of the step

// The lines under a sample line, without their newlines: a summary, then one per command.
//   "    who: 302 of 302 forks (100.0%), exact"
//   "    forkload           300.00 forks/s   99.3%  pid 4242"
std::vector<std::string> origin_console_lines(const OriginSample& sample);

// The panel: a heading with the source, a hint when the counts are not exact, and up to
// ORIGIN_ROWS rows of cells under ORIGIN_COLUMNS.
constexpr std::array<const char*, 4> ORIGIN_COLUMNS{"COMMAND", "FORKS/S", "SHARE", "PARENT"};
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
