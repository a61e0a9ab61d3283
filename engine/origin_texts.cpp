#include "engine/origin_texts.h"

#include <algorithm>
#include <span>

#include "engine/formatted.h"
#include "engine/message.h"

namespace {

constexpr std::size_t COMMAND_COLUMNS = 15;  // a command as the kernel keeps it

const char* source_word(OriginSource source) {
    switch (source) {
    case OriginSource::exact: return "exact";
    case OriginSource::scan: return "scan";
    case OriginSource::example: return "example";
    }
    return "";
}

std::string percent_of(uint64_t part, uint64_t whole) {
    return whole == 0 ? std::string()
                      : formatted(" (%.1f%%)", 100.0 * double(part) / double(whole));
}

// The rows a sample shows: its first ORIGIN_ROWS.
std::span<const OriginRow> shown_rows(const OriginSample& sample) {
    return std::span(sample.rows).first(std::min<std::size_t>(sample.rows.size(), ORIGIN_ROWS));
}

// The columns of an escaped name on a terminal: printable UTF-8 by then, a column a
// character.
std::size_t columns_of(const std::string& text) {
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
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
                          source_word(sample.source);
    if (sample.lost > 0)
        summary += formatted(", %llu events lost", static_cast<unsigned long long>(sample.lost));
    std::vector<std::string> lines{summary};
    // The names' column is as wide as the widest shown, so that the figures stay in line.
    std::vector<std::string> names;
    std::size_t width = COMMAND_COLUMNS;
    for (const OriginRow& row : shown_rows(sample)) {
        names.push_back(escape_command(row.maker.command, true));
        width = std::max(width, columns_of(names.back()));
    }
    std::size_t at = 0;
    for (const OriginRow& row : shown_rows(sample)) {
        const std::string& name = names[at++];
        std::string line = "    " + name + std::string(width - columns_of(name), ' ') +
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
    case OriginSource::exact:
        panel.heading = "who forks: exact";
        if (sample.lost > 0)
            panel.heading +=
                formatted(", %llu events lost", static_cast<unsigned long long>(sample.lost));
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
