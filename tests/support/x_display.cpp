// gtest before Xlib: Xlib defines macros such as None and Bool.
#include <gtest/gtest.h>

#include "tests/support/x_display.h"

#include <X11/Xutil.h>

#include <cstdlib>

#include "tests/support/x_server.h"

// The first call opens the connection and later calls return the same one, even if it is null,
// adding a failure each time. require_x_server has to come first because it may set DISPLAY, which
// XOpenDisplay(nullptr) reads.
Display* test_display() {
    static Display* display = [] {
        require_x_server();
        return XOpenDisplay(nullptr);
    }();
    if (!display) ADD_FAILURE() << "no X server at DISPLAY=" << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
    return display;
}

Window make_test_window(Display* display, int width, int height, unsigned long background,
                        bool map, int x, int y) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height,
                                        0, 0, background);
    if (!map) return window;
    // Selected before mapping: an Expose sent earlier would be lost and the loop below would wait
    // forever.
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XWindowEvent(display, window, StructureNotifyMask | ExposureMask, &event);
        if (event.type == Expose) break;
    }
    XSelectInput(display, window, NoEventMask);
    return window;
}

uint32_t pixel_at(Display* display, Drawable drawable, int x, int y) {
    XImage* image = XGetImage(display, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
    // Cannot be mistaken for a colour, since real values are masked to 24 bits.
    if (!image) return 0xFFFFFFFFu;
    uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return value;
}
