#pragma once
// --who: which commands make the new processes and threads of each sample. Exact from the
// kernel's process events where the capability allows (engine/proc_connector.cpp), else
// from a scan of /proc at each sample (engine/task_scan.cpp). Each live or example sample
// gets its lines on the console, under its sample line, and the panel texts for the
// window. Nothing here runs without --who.
#include <cstdint>
#include <string>
#include <vector>

#include <chrono>
#include <optional>

#include "engine/fork_origins.h"
#include "engine/origin_texts.h"
#include "engine/proc_connector.h"
#include "engine/sampling.h"
#include "engine/task_scan.h"

struct WhoSetup {
    std::string proc_root = "/proc";
    bool connector = true;  // try the process events
};

// What --who keeps between samples; its front end owns one and passes it.
struct WhoEngine {
    bool enabled = false;
    OriginSource source = OriginSource::scan;
    WhoSetup setup;
    ProcConnector connector;
    ParentTable parents;
    TaskScan scan;
    bool scan_ready = false;   // the scan has its baseline
    uint64_t lost_before = 0;  // events lost before this interval
    bool loss_said = false;
    std::chrono::steady_clock::time_point last_read;  // of the events, by the loop
    OriginPanel panel;
};

// The application option, as the shell's parser hands it on.
constexpr const char* WHO_OPTION = "--who";
bool who_requested(const std::vector<std::string>& extra_args);

// Chooses and opens the source; says on stderr why when the process events are there but
// cannot be used (a missing capability is no surprise and goes unsaid).
void open_who(WhoEngine& who, const WhoSetup& setup = {});
void close_who(WhoEngine& who);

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
// Step i of the example: its fixed attribution, none without --who.
std::optional<OriginSample> report_example_who(WhoEngine& who, int i);

// The example's attribution of its step i, fixed like its rates.
OriginSample example_origins(int i);
