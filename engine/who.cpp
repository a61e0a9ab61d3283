#include "engine/who.h"

#include <linux/capability.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <span>
#include <string_view>

#include "engine/fork_origins.h"
#include "engine/fork_trace.h"
#include "engine/message.h"
#include "engine/privilege.h"
#include "engine/process_context.h"
#include "engine/proc_connector.h"
#include "engine/task_scan.h"

namespace {

// What the loop reads per wait, so that a flood of events never keeps it from the window.
constexpr std::size_t LOOP_DRAIN_LIMIT = 4096;
// A flood, read in batches: more than this many events at once, or events again within
// this many milliseconds of the last read (a stream the loop would otherwise wake up for
// a few events at a time).
constexpr std::size_t BUSY_EVENTS = 32;
constexpr int BUSY_GAP_MS = 50;  // twice the pause the loop gives a busy source
// At a sample everything queued is read (the buffer holds fewer), for the interval to end
// where the counter was read.
constexpr std::size_t SAMPLE_DRAIN_LIMIT = 1 << 20;

struct ExampleOrigin {
    const char* command;
    uint64_t forks;
    int32_t parent;
};

// Per example step: its commands, adding up to the step's forks (the rate rounded).
using ExampleStep = std::array<ExampleOrigin, ORIGIN_ROWS>;
constexpr std::array<ExampleStep, EXAMPLE_RATES.size()> EXAMPLE_ORIGINS{{
    {{{"systemd", 2, 1}, {"cron", 1, 640}}},
    {{{"bash", 5, 2211}, {"systemd", 2, 1}, {"sshd", 1, 812}}},
    {{{"make", 30, 4120}, {"sh", 12, 0}, {"bash", 3, 2211}}},
    {{{"make", 64, 4120}, {"sh", 40, 0}, {"gcc", 14, 0}, {"bash", 3, 2211}}},
    {{{"sh", 96, 0}, {"make", 70, 4120}, {"gcc", 38, 0}, {"bash", 4, 2211}, {"systemd", 2, 1}}},
    {{{"gcc", 41, 0}, {"sh", 30, 0}, {"make", 10, 4120}, {"bash", 4, 2211}}},
    {{{"make", 8, 4120}, {"bash", 4, 2211}}},
    {{{"bash", 2, 2211}, {"systemd", 1, 1}}},
}};

// Who each example command is, the same in every step: a build in a login session, and
// the system's own services.
struct ExampleContext {
    const char* command;
    uint32_t uid;
    const char* user;
    const char* service;
    std::array<const char*, ANCESTOR_LIMIT> ancestors;
    std::array<const char*, 2> children_run;
};
constexpr uint32_t EXAMPLE_USER = 1000;
constexpr std::array<ExampleContext, 7> EXAMPLE_CONTEXTS{{
    {"systemd", 0, "root", "init.scope", {}, {"cron", "sshd"}},
    {"cron", 0, "root", "cron.service", {"systemd"}, {"sh"}},
    {"sshd", 0, "root", "ssh.service", {"sshd", "systemd"}, {"sshd"}},
    {"bash", EXAMPLE_USER, "dev", "session-2.scope", {"sshd", "sshd", "systemd"}, {"make"}},
    {"make", EXAMPLE_USER, "dev", "session-2.scope", {"bash", "sshd", "sshd"}, {"sh", "gcc"}},
    {"sh", EXAMPLE_USER, "dev", "session-2.scope", {"make", "bash", "sshd"}, {"gcc"}},
    {"gcc", EXAMPLE_USER, "dev", "session-2.scope", {"sh", "make", "bash"}, {"cc1", "as"}},
}};

OriginRow example_row(const ExampleOrigin& origin) {
    OriginRow row{maker_named(origin.command), origin.forks, origin.parent, {}, {}, {}};
    for (const ExampleContext& context : EXAMPLE_CONTEXTS) {
        if (row.maker.command != context.command) continue;
        row.maker.uid = context.uid;
        row.maker.service = context.service;
        row.user = context.user;
        for (const char* ancestor : context.ancestors)
            if (ancestor) row.ancestors.emplace_back(ancestor);
        for (const char* program : context.children_run)
            if (program) row.children_run.emplace_back(program);
    }
    return row;
}

// The sample's attribution kept, and what the panel shows after it.
void keep_sample(WhoEngine& state, const OriginSample& sample) {
    OriginSample kept = sample;
    keep_first_rows(kept, ORIGIN_PANEL_ROWS);
    state.history.push_back(std::move(kept));
    while (state.history.front().index <= sample.index - HISTORY_LIMIT) state.history.pop_front();
    if (state.shown && !who_sample(state, *state.shown)) state.shown.reset();
    state.panel =
        origin_panel(state.shown ? *who_sample(state, *state.shown) : state.history.back());
}

void forget_samples(WhoEngine& state) {
    state.history.clear();
    state.shown.reset();
}

}  // namespace

bool read_who_events(WhoEngine& state) {
    const auto now = std::chrono::steady_clock::now();
    const bool again = now - state.last_read < std::chrono::milliseconds(BUSY_GAP_MS);
    state.last_read = now;
    return drain_proc_connector(state.connector, state.parents, LOOP_DRAIN_LIMIT) > BUSY_EVENTS ||
           again;
}

namespace {

std::string missing_proc_reason(const std::string& proc_root) {
    return access((proc_root + "/stat").c_str(), F_OK) == 0 ? "cannot read /proc/stat"
                                                            : "/proc is not mounted";
}

// CLOCK_BOOTTIME, which the start times in /proc follow, less the events' CLOCK_MONOTONIC:
// the time the machine was suspended.
int64_t boot_offset_ns() {
    timespec boot{}, monotonic{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    return (int64_t(boot.tv_sec) - monotonic.tv_sec) * 1000000000 + boot.tv_nsec -
           monotonic.tv_nsec;
}

// The exact interval: the events up to until_ns, where the counter was read, and the
// losses.
OriginTally close_exact(WhoEngine& state, uint64_t until_ns, uint64_t& lost) {
    state.parents.boot_offset_ns = boot_offset_ns();
    drain_proc_connector(state.connector, state.parents, SAMPLE_DRAIN_LIMIT, until_ns);
    const uint64_t lost_now = lost_proc_events(state.connector);
    lost = lost_now - state.lost_before;
    state.lost_before = lost_now;
    if (lost > 0 && !state.loss_said) {
        write_message({"pidpulse: process events lost: the kernel's queue for them overflowed; "
                       "each sample that lost some says how many"});
        state.loss_said = true;
    }
    return close_parents(state.parents);
}

// Why a source cannot be used, with what came with it (a verifier's log) line by line.
void say_unusable(const std::string& reason, const char* instead) {
    const std::size_t first_end = std::min(reason.find('\n'), reason.size());
    write_message({"pidpulse: ", std::string_view(reason).substr(0, first_end), instead});
    for (std::size_t at = first_end; at < reason.size();) {
        const std::size_t end = std::min(reason.find('\n', at + 1), reason.size());
        const std::string_view line = std::string_view(reason).substr(at + 1, end - at - 1);
        if (!line.empty()) write_message({"pidpulse:   ", line});
        at = end;
    }
}

bool open_trace(WhoEngine& state) {
    std::string error;
    switch (open_fork_trace(state.trace, error, state.setup.trace_load)) {
    case ForkTraceOpen::ok: return true;
    case ForkTraceOpen::denied:
    case ForkTraceOpen::absent: return false;
    case ForkTraceOpen::failed: say_unusable(error, "; --who goes on without it"); return false;
    }
    return false;
}

// The tracepoint's interval: what its program counted since the last read.
bool close_traced(WhoEngine& state, OriginTally& tally, uint64_t& lost, bool none_forked) {
    std::string error;
    if (read_fork_trace(state.trace, tally, lost, error, none_forked)) return true;
    if (!state.trace_failure_said) say_unusable(error, "");
    state.trace_failure_said = true;
    state.panel = unavailable_origin_panel(error);
    return false;
}

}  // namespace

bool who_requested(const std::vector<std::string>& extra_args) {
    return std::find(extra_args.begin(), extra_args.end(), WHO_OPTION) != extra_args.end();
}

void open_who(WhoEngine& state, const WhoSetup& setup) {
    close_who(state);
    state.enabled = true;
    state.setup = setup;
    state.source = OriginSource::scan;
    state.parents = ParentTable{};
    state.parents.proc_root = setup.proc_root;
    state.parents.ticks_per_second = sysconf(_SC_CLK_TCK);
    state.parents.boot_offset_ns = boot_offset_ns();
    state.scan = TaskScan{};
    state.scan.proc_root = setup.proc_root;
    state.scan_ready = false;
    state.loss_said = false;
    state.trace_failure_said = false;
    state.passwd = PasswdFile{setup.passwd_path};
    if (setup.connector && setup.tracepoint && open_trace(state)) {
        state.source = OriginSource::tracepoint;
    } else if (setup.connector) {
        std::string error;
        switch (open_proc_connector(state.connector, error)) {
        case ConnectorOpen::ok: state.source = OriginSource::exact; break;
        case ConnectorOpen::denied: break;
        case ConnectorOpen::failed: say_unusable(error, "; --who scans /proc instead"); break;
        }
    }
    state.lost_before = lost_proc_events(state.connector);
    state.panel = waiting_origin_panel(state.source);
}

void close_who(WhoEngine& state) {
    close_fork_trace(state.trace);
    close_proc_connector(state.connector);
    state.connector = ProcConnector{};
    state.parents = ParentTable{};
    state.enabled = false;
}

bool keep_who_privileges(const WhoEngine& state, std::string& error) {
    const uint64_t keep =
        state.source == OriginSource::exact ? capability_bit(CAP_NET_ADMIN) : 0;
    return keep_only_permitted(keep, error);
}

void leave_who(WhoEngine& state) { leave_proc_events(state.connector); }

int who_event_fd(const WhoEngine& state) {
    return state.enabled && state.source == OriginSource::exact ? state.connector.fd : -1;
}

void begin_who(WhoEngine& state, bool counter_read) {
    if (!state.enabled) return;
    forget_samples(state);
    if (!counter_read) {
        state.panel = unavailable_origin_panel(missing_proc_reason(state.setup.proc_root));
        return;
    }
    if (state.source == OriginSource::tracepoint) {
        // What was counted before the watch belongs to none of its samples.
        OriginTally before;
        uint64_t lost = 0;
        if (!close_traced(state, before, lost, false)) return;
    } else if (state.source == OriginSource::exact) {
        // What came before the watch belongs to none of its samples. The events are not
        // read between watches, so the parents known may have changed unseen.
        discard_proc_events(state.connector);
        clear_parents(state.parents);
        state.lost_before = lost_proc_events(state.connector);
    } else {
        state.scan_ready = begin_task_scan(state.scan);
    }
    state.panel = state.scan_ready || state.source != OriginSource::scan
                      ? waiting_origin_panel(state.source)
                      : unavailable_origin_panel("cannot read /proc/loadavg");
}

std::optional<OriginSample> report_who(WhoEngine& state, const SampleRow& sample) {
    if (!state.enabled) return std::nullopt;
    OriginSample origins;
    origins.source = state.source;
    origins.index = sample.index;
    origins.step = sample.step;
    origins.seconds = sample.seconds;
    OriginTally tally;
    if (state.source == OriginSource::tracepoint) {
        if (!close_traced(state, tally, origins.lost, sample.step == 0)) return std::nullopt;
    } else if (state.source == OriginSource::exact) {
        tally = close_exact(state, sample.read_ns ? sample.read_ns : UINT64_MAX, origins.lost);
    } else if (!state.scan_ready || !scan_new_tasks(state.scan, tally)) {
        state.panel = unavailable_origin_panel("cannot read /proc/loadavg");
        return std::nullopt;
    }
    origins.attributed = tally.forks;
    origins.rows = top_origins(tally, tally.commands.size());
    // Every row, not only the shown ones: the metrics label each with its user.
    name_users(origins.rows, state.passwd);
    keep_sample(state, origins);
    return origins;
}

OriginSample example_origins(int i) {
    const std::size_t step = static_cast<std::size_t>(i);
    OriginSample sample;
    sample.source = OriginSource::example;
    sample.index = i;
    sample.step = static_cast<uint64_t>(std::llround(EXAMPLE_RATES.at(step)));
    // The interval the example's rate implies for its forks.
    sample.seconds = double(sample.step) / EXAMPLE_RATES.at(step);
    for (const ExampleOrigin& origin : EXAMPLE_ORIGINS.at(step)) {
        if (origin.forks == 0) break;
        sample.rows.push_back(example_row(origin));
        sample.attributed += origin.forks;
    }
    return sample;
}

std::optional<OriginSample> report_example_who(WhoEngine& state, int i) {
    if (!state.enabled) return std::nullopt;
    if (i == 0) forget_samples(state);
    OriginSample sample = example_origins(i);
    keep_sample(state, sample);
    return sample;
}

const OriginSample* who_sample(const WhoEngine& state, int32_t index) {
    // Kept in order of their numbers, one at most per sample.
    auto found = std::lower_bound(
        state.history.begin(), state.history.end(), index,
        [](const OriginSample& sample, int32_t wanted) { return sample.index < wanted; });
    return found != state.history.end() && found->index == index ? &*found : nullptr;
}

void show_who_sample(WhoEngine& state, int32_t index) {
    if (!state.enabled) return;
    const OriginSample* sample = who_sample(state, index);
    const bool newest = !state.history.empty() && index == state.history.back().index;
    if (newest) {
        state.shown.reset();
    } else {
        state.shown = index;
    }
    state.panel = sample ? origin_panel(*sample) : unnamed_origin_panel(index);
}
