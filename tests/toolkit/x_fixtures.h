#pragma once
// Helpers of the drawing tests: a private X server for odd set-ups (another depth, an empty
// font path), the process-wide look set per test, and read-backs of whole rectangles.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "shell/themes.h"
#include "tests/support/canvas.h"
#include "tests/support/x_server.h"
#include "toolkit/look.h"

// An Xvfb of its own, for what the shared test server must not be changed for.
struct PrivateXServer {
    XvfbProcess server;
    Display* display = nullptr;

    explicit PrivateXServer(const char* screen)
        : server(start_xvfb_or_skip(screen)), display(XOpenDisplay(server.display.c_str())) {}
    ~PrivateXServer() {
        if (display) XCloseDisplay(display);
        stop_xvfb(server);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
};

// The look is process-wide: every test states the one it wants.
inline void use_look(const char* theme_name) {
    unsetenv("FERNKIT_ROUNDED");
    if (theme_name) {
        apply_rounded_style(find_theme(theme_name));
    } else {
        rounded_look() = RoundedLook{};
    }
}

// 0xRRGGBB words of a rectangle of a drawable, row by row; empty when it cannot be read.
inline std::vector<uint32_t> read_rect(Display* display, Drawable drawable, int x, int y, int width,
                                       int height) {
    std::vector<uint32_t> words;
    XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return words;
    words.reserve(static_cast<std::size_t>(width) * height);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            words.push_back(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFFu);
        }
    }
    XDestroyImage(image);
    return words;
}
