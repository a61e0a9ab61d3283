/*
 * Finds and checks the --metrics path at start-up, then writes that file anew for each sample.
 * Until open_metrics_output has stored the path, write_sample_metrics does nothing. The sample
 * count and command rows stay in MetricsOutput and carry over between samples.
 */
#include "app/metrics_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "engine/who.h"
#include "shell/csv_log.h"

namespace {

double coverage(const OriginSample& origins) {
    // A step of 0 leaves nothing unnamed and must not be divided by; 30 attributed of 40 give
    // 0.75, and 45 of 40 are capped at 1.
    if (origins.step == 0) return 1.0;
    const double named = static_cast<double>(origins.attributed);
    return std::min(1.0, named / static_cast<double>(origins.step));
}

}  // namespace

// Nothing means the option is absent; an empty string means it came without a file, which main
// ends with status 2.
std::optional<std::string> metrics_path(const std::vector<std::string>& extra_args) {
    const std::string joined = METRICS_OPTION_JOINED;
    for (std::size_t i = 0; i < extra_args.size(); ++i) {
        const std::string& argument = extra_args[i];
        if (argument.compare(0, joined.size(), joined) == 0) return argument.substr(joined.size());
        if (argument == METRICS_OPTION)
            return i + 1 < extra_args.size() ? extra_args[i + 1] : std::string();
    }
    return std::nullopt;
}

std::string refuse_metrics_path(const std::string& path) {
    // Non-blocking, so that a FIFO is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A path that cannot be opened, such as a file not there yet, is not refused.
    if (fd < 0) return "";
    const std::string why = unsuitable_file(fd);
    ::close(fd);
    if (why.empty()) return "";
    return "metrics file " + path + " is " + why + "; refusing to write to it";
}

void open_metrics_output(MetricsOutput& output, const std::string& path) {
    output.open = true;
    output.file.path = path;
}

void write_sample_metrics(MetricsOutput& output, const WhoEngine& who, const SampleRow& sample,
                          const std::optional<OriginSample>& origins) {
    if (!output.open) return;
    ++output.samples;
    MetricsFigures figures;
    figures.forks_total = sample.counter;
    figures.fork_rate = sample.rate;
    figures.running = read_procs_running();
    figures.samples = output.samples;
    figures.who = who.enabled;
    figures.who_exact = who.source != OriginSource::scan;
    // Without origins the rows gathered so far are still written.
    if (origins) {
        add_origin_rows(output.commands, origins->rows);
        figures.who_coverage = coverage(*origins);
    }
    figures.commands = &output.commands;
    write_metrics_file(output.file, metrics_text(figures));
}
