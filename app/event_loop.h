#pragma once
// The event loop: X events to the widgets in the widget table's order, an idle tick after
// every quiet second while watching.
#include <X11/Xlib.h>

struct App;

// One event through the dispatch table; false when it is the close request.
bool dispatch_event(App& app, XEvent& event);
// A live sample, its line on stdout, the status line and a frame.
void idle_tick(App& app);
// Runs until the window's close request, or a termination signal when stop_fd is its
// pipe (app/background.h).
void run_event_loop(App& app, int stop_fd = -1);
