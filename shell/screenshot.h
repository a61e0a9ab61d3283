#pragma once
// Capturing a window's pixels from the server into a PNG file.
#include <X11/Xlib.h>

#include <string>

// The fallback size is used when the window's attributes cannot be read. The caller holds
// the display lock when another thread shares the connection. On false, error holds the
// message and no file was written.
bool capture_window(Display* display, Window window, int fallback_width, int fallback_height,
                    const std::string& path, std::string& error);
