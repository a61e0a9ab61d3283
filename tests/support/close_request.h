#pragma once
// The close request a window manager's close button sends, for tests that play its part.
#include <X11/Xlib.h>

// A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent to window and flushed;
// false when XSendEvent could not convert it.
bool send_close_request(Display* display, Window window);
