#include "shell/options.h"

int main(int argc, char** argv) {
    switch (parse_common_options(argc, argv, "pidpulse", "1.0.0",
                                 "app options: none (GUI app; common options above)", {},
                                 {"process_count", "procs_running"}, app_options())) {
    case ParseOutcome::exit_ok: return 0;
    case ParseOutcome::exit_error: return 2;
    case ParseOutcome::run: break;
    }
    return 0;
}
