#pragma once
// What a window manager, taskbar or desktop reads from the window besides its title.
#include <X11/Xlib.h>

// WM_CLASS, WM_CLIENT_MACHINE with _NET_WM_PID, _NET_WM_NAME in UTF-8, _NET_WM_ICON, the
// smallest size in WM_NORMAL_HINTS, WM_HINTS (takes input, starts in the normal state) and
// WM_PROTOCOLS with WM_DELETE_WINDOW, whose atom it returns; set before the window is
// first mapped, when a window manager reads them.
Atom set_window_properties(Display* display, Window window, const char* title);
