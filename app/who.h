#pragma once
// --who: which commands make the new processes and threads of each sample. Exact from the
// kernel's process events where the capability allows (app/proc_connector.cpp), else
// from a scan of /proc at each sample (app/task_scan.cpp). Each live or example sample
// gets its lines on the console, under its sample line, and the panel texts for the
// window. Nothing here runs without --who.
#include <cstdint>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/origin_texts.h"
#include "app/sampling.h"

struct WhoSetup {
    std::string proc_root = "/proc";
    bool connector = true;        // try the process events
    bool kernel_counting = true;  // and the filter that counts forks in the kernel
};

// The application option, as the shell's parser hands it on.
constexpr const char* WHO_OPTION = "--who";
bool who_requested(const std::vector<std::string>& extra_args);

// Chooses and opens the source; says on stderr why when the process events are there but
// cannot be used (a missing capability is no surprise and goes unsaid).
void open_who(const WhoSetup& setup = {});
void close_who();
bool who_enabled();
OriginSource who_source();
// The process events' socket, for the main loop to read while it waits on a watch; none
// for a scan.
SideInput who_input();

// A new watch, begun by Refresh; counter_read is false when it could not read the counter.
void begin_who(bool counter_read);
// After a live sample's line: closes its interval (the sample's) and writes its lines.
void report_who(const SampleRow& sample);
// After the line of step i of the example: its fixed lines.
void report_example_who(int i);

// What the window's panel shows: the newest sample's attribution (after "Show example
// data", that of its last step), the source before the first sample, or why nothing can
// be named.
const OriginPanel& who_panel();

// The example's attribution of its step i, fixed like its rates.
OriginSample example_origins(int i);
