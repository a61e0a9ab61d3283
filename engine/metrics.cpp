/*
 * Turns the figures of a sample into exposition text and puts that text in place of the metrics
 * file. add_origin_rows first folds a step's rows into the running CommandCounters. metrics_text
 * then reads those counters through the pointer in MetricsFigures, and write_metrics_file hands
 * the finished text to replace_file. The counters and the failing flag belong to the caller and
 * must live across samples, since both carry what earlier calls left in them.
 */
#include "engine/metrics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "engine/formatted.h"
#include "engine/message.h"

namespace {

// One family: its HELP and TYPE lines, then its samples.
void family(std::string& text, const char* name, const char* type, const char* help) {
    // The help text goes in unescaped, so it must hold no newline or backslash; the callers pass
    // literals.
    text.append("# HELP ").append(name).append(" ").append(help).append("\n");
    text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void value_line(std::string& text, const char* name, const std::string& value) {
    text.append(name).append(" ").append(value).append("\n");
}

// Ten digits are more than a rate or a share has; the format takes any float literal.
std::string number(double value) { return formatted("%.10g", value); }
// Counters stay out of the double overload because it would round them: 12345678901 would come out
// as 1.23456789e+10.
std::string number(uint64_t value) { return std::to_string(value); }

// The user label: the name the rows gave the uid, else the uid; empty when not known.
std::string user_label(const CommandCounters& counters, uint32_t uid) {
    if (uid == UNKNOWN_UID) return "";
    const auto named = counters.users.find(uid);
    // A uid without a name still gets a label of its own, so uid 1000 shows as "1000".
    return named != counters.users.end() ? named->second : std::to_string(uid);
}

void command_line(std::string& text, const CommandCounters& counters, const ForkMaker& maker,
                  uint64_t forks) {
    // All three labels are written even when empty, and each value is escaped first, so a quote in
    // a command cannot end its label early.
    text.append("pidpulse_command_forks_total{command=\"")
        .append(metrics_label_value(maker.command))
        .append("\",user=\"")
        .append(metrics_label_value(user_label(counters, maker.uid)))
        .append("\",service=\"")
        .append(metrics_label_value(maker.service))
        .append("\"} ")
        .append(number(forks))
        .append("\n");
}

void command_family(std::string& text, const CommandCounters& counters) {
    family(text, "pidpulse_command_forks_total", "counter",
           "New processes and threads made by a command since pidpulse started.");
    // Pointers to the map's keys spare copying the strings; they hold because nothing changes the
    // map while rows is in use.
    std::vector<std::pair<const ForkMaker*, uint64_t>> rows;
    for (const auto& [maker, forks] : counters.named) rows.emplace_back(&maker, forks);
    // A steady order, so that two files of the same counts are the same bytes.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        // Orders by the uid's number, not by the user name shown.
        return std::tie(a.first->command, a.first->uid, a.first->service) <
               std::tie(b.first->command, b.first->uid, b.first->service);
    });
    for (const auto& [maker, forks] : rows) command_line(text, counters, *maker, forks);
    // Written last, and only once something has been counted there.
    if (counters.other > 0)
        command_line(text, counters, maker_named(OTHER_COMMANDS), counters.other);
}

// A write that the kernel cuts short is continued; false with errno at a failure.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            // A write that returns 0 sets no errno, so one is chosen here for the caller's
            // message.
            errno = ENOSPC;
            return false;
        } else if (errno != EINTR) {
            // EINTR falls through to another try with done unchanged.
            return false;
        }
    }
    return true;
}

// Readable by node_exporter, which runs as a user of its own.
constexpr mode_t METRICS_FILE_MODE = 0644;

}  // namespace

void add_origin_rows(CommandCounters& counters, const std::vector<OriginRow>& rows) {
    for (const OriginRow& row : rows) {
        // emplace leaves the first name a uid was given in place, and the size check bounds this
        // map too.
        if (!row.user.empty() && counters.users.size() < METRICS_LABEL_SETS)
            counters.users.emplace(row.maker.uid, row.user);
        // Forks already pooled in the tally join the shared counter directly and take up no named
        // slot.
        if (row.maker.command == OTHER_COMMANDS) {
            counters.other += row.forks;
            continue;
        }
        auto kept = counters.named.find(row.maker);
        if (kept != counters.named.end()) {
            // The + 1 keeps a place for the shared counter: with a limit of 64, the 63rd maker
            // still enters (62 + 1 < 64), the 64th does not.
            kept->second += row.forks;
        } else if (counters.named.size() + 1 < METRICS_LABEL_SETS) {
            counters.named.emplace(row.maker, row.forks);
        } else {
            counters.other += row.forks;
        }
    }
}

std::string metrics_label_value(const std::string& text) {
    const std::string shown = escape_command(text, false);
    std::string value;
    value.reserve(shown.size());
    for (const char c : shown) {
        // Works on text that is already escaped: a control byte shown as \x1b becomes \\x1b here,
        // which a parser reads back as \x1b.
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '"') {
            value += "\\\"";
        } else if (c == '\n') {
            value += "\\n";
        } else {
            value += c;
        }
    }
    return value;
}

std::string metrics_text(const MetricsFigures& figures) {
    std::string text;
    family(text, "pidpulse_forks_total", "counter",
           "Processes and threads forked since boot (the processes line of /proc/stat).");
    value_line(text, "pidpulse_forks_total", number(figures.forks_total));
    family(text, "pidpulse_fork_rate", "gauge", "Forks per second over the last sample.");
    value_line(text, "pidpulse_fork_rate", number(figures.fork_rate));
    // A figure that could not be read is left out altogether, so that it is not taken for a zero.
    if (figures.running) {
        family(text, "pidpulse_running_processes", "gauge",
               "Runnable processes (procs_running of /proc/stat).");
        value_line(text, "pidpulse_running_processes", std::to_string(*figures.running));
    }
    family(text, "pidpulse_samples_total", "counter", "Live samples taken since pidpulse started.");
    value_line(text, "pidpulse_samples_total", number(figures.samples));
    if (!figures.who) return text;
    if (figures.commands) command_family(text, *figures.commands);
    family(text, "pidpulse_who_exact", "gauge",
           "1 when every fork is counted (process events or tracepoint), 0 for a scan of /proc.");
    value_line(text, "pidpulse_who_exact", figures.who_exact ? "1" : "0");
    if (figures.who_coverage) {
        family(text, "pidpulse_who_coverage_ratio", "gauge",
               "Share of the last sample's forks named under a command.");
        value_line(text, "pidpulse_who_coverage_ratio", number(*figures.who_coverage));
    }
    return text;
}

bool replace_file(const std::string& path, const std::string& text, std::string& error) {
    const std::size_t slash = path.rfind('/');
    // The directory keeps its slash: "out/p.prom" gives "out/" and "out/.p.prom.XXXXXX". Staying
    // in one directory keeps both names on one filesystem, which rename needs.
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Hidden and without the .prom ending, so that the textfile collector never reads it.
    std::string temporary = directory + "." + base + ".XXXXXX";
    // Fills in the X's within temporary itself, so the rename and the unlink below use the real
    // name. The file starts out readable by its owner alone, hence the fchmod.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write metrics file " + path + ": " + std::strerror(errno);
        return false;
    }
    // No fsync: the file is replaced every second, and what a crash could cost is the last
    // sample, which the next run replaces anyway.
    bool ok = fchmod(fd, METRICS_FILE_MODE) == 0 && write_all(fd, text);
    // Kept at once, because close and unlink may overwrite errno before the message is built.
    int saved = errno;
    // close can report a write error that came late; an earlier failure keeps its own reason.
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // Reached with the new file complete and closed, so readers never find a partial one under
    // path.
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (ok) return true;
    ::unlink(temporary.c_str());
    error = "cannot write metrics file " + path + ": " + std::strerror(saved);
    return false;
}

void write_metrics_file(MetricsFile& file, const std::string& text) {
    std::string error;
    const bool written = replace_file(file.path, text, error);
    // Speaks only on the change from working to failing; a success clears the flag, so the next
    // failure is reported again.
    if (!written && !file.failing)
        write_message({"error: ", error, "; the last file written stays until a write succeeds"});
    file.failing = !written;
}
