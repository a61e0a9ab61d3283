#pragma once
// Capturing a window's pixels from the server into a PNG file.
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

// width * height pixels as red, green, blue bytes, rows top to bottom.
struct CapturedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Reads the window's pixels and decodes them through its visual (masks, or the colormap
// where pixels are indices). Touches no file, so a caller that shares the connection with
// another thread holds the display lock around this only. The fallback size is used when
// the window's attributes cannot be read. On false, error holds the message.
bool capture_pixels(Display* display, Window window, int fallback_width, int fallback_height,
                    CapturedImage& image, std::string& error);

// capture_pixels, then the PNG file. On false, error holds the message and no file was
// written.
bool capture_window(Display* display, Window window, int fallback_width, int fallback_height,
                    const std::string& path, std::string& error);
