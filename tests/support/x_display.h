#pragma once
// Tests against a real X server: DISPLAY's, or without one a private Xvfb (x_server.h).
#include <X11/Xlib.h>

#include <cstdint>

// The test server's connection, opened once; fails the test when there is none.
Display* test_display();

// A top-level window of the given size and background, mapped and viewable when this
// returns (unless map is false).
Window make_test_window(Display* display, int width, int height, unsigned long background,
                        bool map = true, int x = 0, int y = 0);

// The pixel at (x, y) of a drawable as 0xRRGGBB.
uint32_t pixel_at(Display* display, Drawable drawable, int x, int y);
