/*
 * Turns a sample's rows of forks into text, as console lines or as cells of a panel. Both paths
 * choose their rows through shown_rows, which also sums what is not shown, and both take rates and
 * shares from the same two functions. Commands and services are escaped before they are measured
 * or padded, because escaping can lengthen them. The panels without rows and the start-up line are
 * built from the source, a reason or an index alone.
 */
#include "engine/origin_texts.h"

#include <algorithm>
#include <span>

#include "engine/formatted.h"
#include "engine/message.h"

namespace {

constexpr int COMMAND_COLUMNS = 15;  // a command as the kernel keeps it
constexpr int PARENT_COLUMNS = 11;   // "pid 4194304", the largest pid_max
constexpr int USER_COLUMNS = 8;
constexpr const char* CUT_MARK = "..";

const char* source_word(OriginSource source) {
    switch (source) {
    case OriginSource::tracepoint: return "exact, in kernel";
    case OriginSource::exact: return "exact";
    case OriginSource::scan: return "scan";
    case OriginSource::example: return "example";
    }
    return "";
}

// What a sample lost, as its lines say it; empty when nothing.
std::string lost_text(const OriginSample& sample) {
    if (sample.lost == 0) return "";
    // For the tracepoint the count is of forks whose maker found no room, so it is worded as forks
    // and not as events.
    const char* what = sample.source == OriginSource::tracepoint ? "forks not named"
                                                                 : "events lost";
    return formatted(", %llu %s", static_cast<unsigned long long>(sample.lost), what);
}

// The result brings its own leading blank, so callers append it directly: 151 of 302 gives "
// (50.0%)". A whole of zero gives no text, which avoids the division.
std::string percent_of(uint64_t part, uint64_t whole) {
    return whole == 0 ? std::string()
                      : formatted(" (%.1f%%)", 100.0 * double(part) / double(whole));
}

// Columns a terminal gives printable text: one per character (escaped text is ASCII or
// well-formed UTF-8, whose continuation bytes take none).
std::size_t columns_of(const std::string& text) {
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

// Pads by columns and not by bytes, so a name with multi-byte characters still lines up. Text
// already wider than width comes back whole; cutting is left to fitted.
std::string padded(std::string text, int width) {
    const std::size_t columns = columns_of(text);
    if (columns < std::size_t(width)) text.append(std::size_t(width) - columns, ' ');
    return text;
}

// The line cut to CONSOLE_COLUMNS, its end marked, and without trailing blanks.
std::string fitted(std::string line) {
    if (columns_of(line) > CONSOLE_COLUMNS) {
        std::size_t columns = 0;
        std::size_t at = 0;
        // The mark takes 2 of the 100 columns, so 98 characters stay. The loop stops on the first
        // byte of the 99th character, and cutting there never splits a UTF-8 sequence.
        const std::size_t keep = CONSOLE_COLUMNS - columns_of(CUT_MARK);
        for (; at < line.size(); ++at) {
            if ((static_cast<unsigned char>(line[at]) & 0xc0) == 0x80) continue;
            if (columns++ == keep) break;
        }
        line.resize(at);
        line += CUT_MARK;
    }
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::string or_none(const std::string& text) { return text.empty() ? NO_CONTEXT : text; }

std::string chain_text(const OriginRow& row, bool console) {
    std::string text;
    for (const std::string& ancestor : row.ancestors)
        text += (text.empty() ? "" : " <- ") + escape_command(ancestor, console);
    return text;
}

// Names only the front program, the one run most, and counts the others: three programs give the
// first and " +2".
std::string children_text(const OriginRow& row, bool console) {
    if (row.children_run.empty()) return "";
    std::string text = escape_command(row.children_run.front(), console);
    if (row.children_run.size() > 1)
        text += formatted(" +%llu", static_cast<unsigned long long>(row.children_run.size() - 1));
    return text;
}

// The rows past the first shown ones: how many, and their forks.
struct LeftOut {
    std::size_t rows = 0;
    uint64_t forks = 0;
};

// Shows the first limit rows, or when there are more, room for the "+k more" row too.
std::span<const OriginRow> shown_rows(const OriginSample& sample, std::size_t limit,
                                      bool more_takes_a_row, LeftOut& left_out) {
    // Rows that keep_first_rows already dropped count here too, so "+k more" stays right after a
    // sample was trimmed.
    const std::size_t total = sample.rows.size() + sample.rows_left_out;
    std::size_t shown = std::min(sample.rows.size(), limit);
    // Gives up one row to the "+k more" line: with a limit of 12 and 15 rows in total, 11 are
    // shown and 4 are left out. The limit must be at least 1, or the unsigned subtraction wraps.
    if (total > limit && more_takes_a_row) shown = std::min(shown, limit - 1);
    const auto rest = std::span(sample.rows).subspan(shown);
    left_out.rows = total - shown;
    left_out.forks = sample.forks_left_out;
    for (const OriginRow& row : rest) left_out.forks += row.forks;
    // The span points into sample.rows, so it holds only while the sample lives and its rows are
    // not changed.
    return std::span(sample.rows).first(shown);
}

std::string more_commands(const LeftOut& left_out) {
    return formatted("+%llu more command%s", static_cast<unsigned long long>(left_out.rows),
                     left_out.rows == 1 ? "" : "s");
}

}  // namespace

// Adds to the left-out counts instead of setting them, so a later call with a smaller limit keeps
// the sums right. Rows with 9, 5, 3 and 1 forks and a limit of 2 leave out 2 rows and 4 forks. The
// sums must be taken before the resize destroys those rows.
void keep_first_rows(OriginSample& sample, std::size_t limit) {
    if (sample.rows.size() <= limit) return;
    for (auto row = sample.rows.begin() + std::ptrdiff_t(limit); row != sample.rows.end(); ++row) {
        sample.rows_left_out += 1;
        sample.forks_left_out += row->forks;
    }
    sample.rows.resize(limit);
}

std::string escape_command(const std::string& command, bool escape_blanks) {
    // The backslash doubled first, so that no name can pass for an escaped one; then what
    // a terminal would act on, as every message shows it.
    std::string text;
    for (const char c : command) {
        if (c == '\\') {
            text += "\\\\";
        } else if (escape_blanks && c == ' ') {
            // One backslash here, two for a backslash in the name itself: a blank reads \x20,
            // while a name that spells out those four characters reads \\x20.
            text += "\\x20";
        } else {
            text += c;
        }
    }
    return printable(text);
}

double origin_rate(const OriginSample& sample, const OriginRow& row) {
    return sample.seconds > 0 ? double(row.forks) / sample.seconds : 0.0;
}

// Measured against the counter's step and not against the attributed forks, so with unattributed
// forks the shares of all rows can add up to less than 100. A step of 0 gives 0.
double origin_share(const OriginSample& sample, const OriginRow& row) {
    return sample.step > 0 ? 100.0 * double(row.forks) / double(sample.step) : 0.0;
}

std::vector<std::string> origin_console_lines(const OriginSample& sample) {
    std::string summary = formatted("    who: %llu of %llu forks",
                                 static_cast<unsigned long long>(sample.attributed),
                                 static_cast<unsigned long long>(sample.step)) +
                          percent_of(sample.attributed, sample.step) + ", " +
                          source_word(sample.source) + lost_text(sample);
    std::vector<std::string> lines{summary};
    LeftOut left_out;
    // The "+k more" line is added below the rows here and takes none of their places: 7 rows show
    // as 5 and "+2 more commands".
    const auto rows = shown_rows(sample, std::size_t(ORIGIN_ROWS), false, left_out);
    // The names' column is as wide as the widest shown, so that the figures stay in line.
    int width = COMMAND_COLUMNS;
    for (const OriginRow& row : rows)
        width = std::max(width, int(columns_of(escape_command(row.maker.command, true))));
    for (const OriginRow& row : rows) {
        // With no parent above 0 the text is empty but still padded, so the user and service
        // columns stay in place.
        const std::string parent =
            row.parent > 0 ? formatted("pid %ld", static_cast<long>(row.parent)) : "";
        lines.push_back(fitted(
            "    " + padded(escape_command(row.maker.command, true), width) +
            formatted(" %9.2f forks/s  %5.1f%%  ", origin_rate(sample, row),
                      origin_share(sample, row)) +
            padded(parent, PARENT_COLUMNS) + "  " + padded(or_none(row.user), USER_COLUMNS) +
            "  " + or_none(escape_command(row.maker.service, true))));
        const std::string chain = chain_text(row, true);
        const std::string children = children_text(row, true);
        if (chain.empty() && children.empty()) continue;
        std::string context = "      ";
        if (!chain.empty()) context += "ancestors: " + chain + (children.empty() ? "" : "   ");
        if (!children.empty()) context += "children run: " + children;
        lines.push_back(fitted(context));
    }
    if (left_out.rows > 0)
        lines.push_back(formatted("    %s, %llu fork%s", more_commands(left_out).c_str(),
                                  static_cast<unsigned long long>(left_out.forks),
                                  left_out.forks == 1 ? "" : "s"));
    return lines;
}

OriginPanel origin_panel(const OriginSample& sample) {
    OriginPanel panel;
    panel.heading = formatted("who forks, sample %ld: ", static_cast<long>(sample.index));
    const std::string named = formatted("%llu of %llu forks",
                                        static_cast<unsigned long long>(sample.attributed),
                                        static_cast<unsigned long long>(sample.step)) +
                              percent_of(sample.attributed, sample.step);
    // Only the scan sets a hint; for the other sources it stays empty.
    switch (sample.source) {
    case OriginSource::tracepoint:
    case OriginSource::exact:
        panel.heading += named + ", " + source_word(sample.source) + lost_text(sample);
        break;
    case OriginSource::scan:
        panel.heading += "scan saw " + named;
        panel.hint = EXACT_COUNTS_HINT;
        break;
    case OriginSource::example: panel.heading += named + ", example data"; break;
    }
    LeftOut left_out;
    for (const OriginRow& row : shown_rows(sample, ORIGIN_PANEL_ROWS, true, left_out)) {
        // The cells follow the order of ORIGIN_COLUMNS. Blanks stay as they are, since each value
        // has a cell of its own and needs no escape to stand apart from the next.
        panel.rows.push_back({escape_command(row.maker.command, false),
                              formatted("%.2f", origin_rate(sample, row)),
                              formatted("%.1f%%", origin_share(sample, row)),
                              row.parent > 0 ? std::to_string(row.parent) : std::string(),
                              or_none(row.user), or_none(escape_command(row.maker.service, false)),
                              chain_text(row, false), children_text(row, false)});
    }
    if (left_out.rows > 0) {
        // A row holding nothing but the summed forks lets origin_rate and origin_share work for
        // the remainder as for a command. The five empty cells keep it as wide as the other rows.
        OriginRow rest;
        rest.forks = left_out.forks;
        panel.rows.push_back({more_commands(left_out), formatted("%.2f", origin_rate(sample, rest)),
                              formatted("%.1f%%", origin_share(sample, rest)), "", "", "", "", ""});
    }
    return panel;
}

OriginPanel waiting_origin_panel(OriginSource source) {
    // The scan is worded apart because it alone carries the hint, here as in origin_panel.
    if (source == OriginSource::scan) return {"who forks: scan of /proc", EXACT_COUNTS_HINT, {}};
    return {std::string("who forks: ") + source_word(source), "", {}};
}

OriginPanel unavailable_origin_panel(const std::string& reason) {
    return {"who forks: " + reason, "", {}};
}

std::string origin_source_line(OriginSource source) {
    switch (source) {
    case OriginSource::tracepoint:
        return "pidpulse: --who counts forks on the scheduler's fork tracepoint (exact)";
    case OriginSource::exact: return "pidpulse: --who reads the kernel's process events (exact)";
    case OriginSource::scan:
        return "pidpulse: --who scans /proc; exact counts: run as root, or setcap "
               "cap_bpf,cap_perfmon+ep";
    // The example source reads nothing from the system, so it leaves the switch and gives an empty
    // line.
    case OriginSource::example: break;
    }
    return "";
}

OriginPanel unnamed_origin_panel(int32_t index) {
    return {formatted("who forks, sample %ld: nothing named", static_cast<long>(index)), "", {}};
}
