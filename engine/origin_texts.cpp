#include "engine/origin_texts.h"

#include <algorithm>
#include <span>

#include "engine/formatted.h"
#include "engine/message.h"

namespace {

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
    const char* what = sample.source == OriginSource::tracepoint ? "forks not named"
                                                                 : "events lost";
    return formatted(", %llu %s", static_cast<unsigned long long>(sample.lost), what);
}

std::string percent_of(uint64_t part, uint64_t whole) {
    return whole == 0 ? std::string()
                      : formatted(" (%.1f%%)", 100.0 * double(part) / double(whole));
}

// The rows a sample shows: its first ORIGIN_ROWS.
std::span<const OriginRow> shown_rows(const OriginSample& sample) {
    return std::span(sample.rows).first(std::min<std::size_t>(sample.rows.size(), ORIGIN_ROWS));
}

}  // namespace

std::string escape_command(const std::string& command, bool escape_blanks) {
    // The backslash doubled first, so that no name can pass for an escaped one; then what
    // a terminal would act on, as every message shows it.
    std::string text;
    for (const char c : command) {
        if (c == '\\') {
            text += "\\\\";
        } else if (escape_blanks && c == ' ') {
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
    for (const OriginRow& row : shown_rows(sample)) {
        std::string line = "    " + formatted("%-15s", escape_command(row.maker.command, true).c_str()) +
                           formatted(" %9.2f forks/s  %5.1f%%", origin_rate(sample, row),
                                  origin_share(sample, row));
        if (row.parent > 0) line += formatted("  pid %ld", static_cast<long>(row.parent));
        lines.push_back(line);
    }
    return lines;
}

OriginPanel origin_panel(const OriginSample& sample) {
    OriginPanel panel;
    switch (sample.source) {
    case OriginSource::tracepoint:
    case OriginSource::exact:
        panel.heading = std::string("who forks: ") + source_word(sample.source) +
                        lost_text(sample);
        break;
    case OriginSource::scan:
        panel.heading = formatted("who forks: scan saw %llu of %llu forks",
                               static_cast<unsigned long long>(sample.attributed),
                               static_cast<unsigned long long>(sample.step)) +
                        percent_of(sample.attributed, sample.step);
        panel.hint = EXACT_COUNTS_HINT;
        break;
    case OriginSource::example: panel.heading = "who forks: example data"; break;
    }
    for (const OriginRow& row : shown_rows(sample)) {
        panel.rows.push_back({escape_command(row.maker.command, false),
                              formatted("%.2f", origin_rate(sample, row)),
                              formatted("%.1f%%", origin_share(sample, row)),
                              row.parent > 0 ? std::to_string(row.parent) : std::string()});
    }
    return panel;
}

OriginPanel waiting_origin_panel(OriginSource source) {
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
    case OriginSource::example: break;
    }
    return "";
}
