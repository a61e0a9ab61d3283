#pragma once
// The sampler thread behind --logging and --screenshot, the signals and the exit hook.
#include <X11/Xlib.h>

// Opens the log (exit(2) when it cannot), installs the SIGTERM and SIGINT handlers and
// starts the detached sampler thread, which ends the process itself.
void start_background_work(Display* display, Window window);
