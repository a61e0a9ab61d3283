#pragma once
// --console: the live watch without a window and without any X connection, for hosts
// that have no display. The same lines as the window run's, a sample every quiet second;
// SIGINT or SIGTERM ends it with Stop's report.
#include <string>
#include <vector>

struct App;

constexpr const char* CONSOLE_OPTION = "--console";
bool console_requested(const std::vector<std::string>& extra_args);

// Runs app's watch to its end; the exit status: 0 after Stop's report, 1 when the counter
// cannot be read at the start, as then there is nothing to watch.
int run_console(App& app);
