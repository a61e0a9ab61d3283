#pragma once
// --who: which commands make the new processes and threads of each sample. Exact where
// the capabilities allow: counted in the kernel on the scheduler's fork tracepoint
// (engine/fork_trace.cpp), else from the kernel's process events
// (engine/proc_connector.cpp); else from a scan of /proc at each sample
// (engine/task_scan.cpp). Each live or example sample
// gets its lines on the console, under its sample line, and the panel texts for the
// window. Nothing here runs without --who.
#include <cstdint>
#include <string>
#include <vector>

#include <chrono>
#include <deque>
#include <optional>

#include "engine/fork_origins.h"
#include "engine/fork_trace.h"
#include "engine/origin_texts.h"
#include "engine/proc_connector.h"
#include "engine/process_context.h"
#include "engine/sampling.h"
#include "engine/task_scan.h"

struct WhoSetup {
    std::string proc_root = "/proc";
    bool connector = true;   // try the kernel's sources: the tracepoint, the events
    bool tracepoint = true;  // the fork tracepoint among them, first
    std::string passwd_path = "/etc/passwd";  // where users' names are read
    ForkTraceLoad trace_load = ForkTraceLoad::as_built;  // refused: the tests' refusal
};

// What --who keeps between samples; its front end owns one and passes it.
struct WhoEngine {
    bool enabled = false;
    OriginSource source = OriginSource::scan;
    WhoSetup setup;
    ForkTrace trace;
    bool trace_failure_said = false;
    ProcConnector connector;
    ParentTable parents;
    TaskScan scan;
    bool scan_ready = false;   // the scan has its baseline
    uint64_t lost_before = 0;  // events lost before this interval
    bool loss_said = false;
    PasswdFile passwd;  // the users' names, as of the last sample
    std::chrono::steady_clock::time_point last_read;  // of the events, by the loop
    // The attribution of every kept sample of the watch, oldest first, bounded like the
    // rate history: each with its first ORIGIN_PANEL_ROWS rows, the others counted.
    std::deque<OriginSample> history;
    std::optional<int32_t> shown;  // the sample the panel shows; none: the newest
    OriginPanel panel;
};

// The application option, as the shell's parser hands it on.
constexpr const char* WHO_OPTION = "--who";
bool who_requested(const std::vector<std::string>& extra_args);

// Chooses and opens the source, the first that can be used of the fork tracepoint, the
// process events and the scan; says once on stderr why when one is there but cannot be
// used (with what the verifier said of a program it refused; a missing capability is no
// surprise and goes unsaid).
void open_who(WhoEngine& who, const WhoSetup& setup = {});
void close_who(WhoEngine& who);
// Right after open_who, for the rest of the run: every capability given up but what the
// source still needs, none of them effective. The tracepoint's program, once attached,
// needs none; the process events keep CAP_NET_ADMIN permitted, to unsubscribe at close.
bool keep_who_privileges(const WhoEngine& who, std::string& error);
// The way out of a run that ends without close_who (a signal, the X server gone): the
// process events unsubscribed, once. Only system calls: safe in a signal handler.
void leave_who(WhoEngine& who);

// The process events' socket, for the front end's loop to read while it waits on a watch;
// -1 for a scan or without --who.
int who_event_fd(const WhoEngine& who);
// Reads what is queued on it (a bounded batch); true when the source is busy, so that the
// loop reads it in batches.
bool read_who_events(WhoEngine& who);

// A new watch, begun by Refresh; counter_read is false when it could not read the counter.
void begin_who(WhoEngine& who, bool counter_read);
// After a live sample's line: closes its interval (the sample's); its attribution, none
// without --who or when nothing can be named.
std::optional<OriginSample> report_who(WhoEngine& who, const SampleRow& sample);
// Step i of the example: its fixed attribution, none without --who. Step 0 begins a new
// history, as the example replaces the samples.
std::optional<OriginSample> report_example_who(WhoEngine& who, int i);

// The kept attribution of the sample numbered index, or null.
const OriginSample* who_sample(const WhoEngine& who, int32_t index);
// The panel shows the sample numbered index (a row of the table was selected) until the
// watch begins again or the sample leaves the history; the newest sample lets the panel
// follow the watch again.
void show_who_sample(WhoEngine& who, int32_t index);

// The example's attribution of its step i, fixed like its rates.
OriginSample example_origins(int i);
