#include "shell/screenshot.h"

#include <X11/Xutil.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "shell/png.h"
#include "toolkit/x_errors.h"

namespace {

// A window freshly mapped may not have been painted yet, or a compositor may still hand
// back black; a few spaced attempts tell a late first frame from a really black window.
constexpr int CAPTURE_ATTEMPTS = 3;
constexpr long SETTLE_NANOSECONDS = 300L * 1000 * 1000;

void settle() {
    timespec wait{0, SETTLE_NANOSECONDS};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

// Reads the window into rgb as 0xRRGGBB pixels; false when the server refused the read.
// any_lit tells whether some channel of some pixel is non-zero.
bool read_pixels(Display* display, Window window, int width, int height,
                 std::vector<uint8_t>& rgb, bool& any_lit) {
    XImage* image = get_image_or_null(display, window, 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height));
    if (image == nullptr) return false;
    rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    any_lit = false;
    uint8_t* out = rgb.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The 24-bit TrueColor layout is assumed; the visual's masks are not consulted.
            const unsigned long pixel = XGetPixel(image, x, y);
            out[0] = static_cast<uint8_t>((pixel >> 16) & 0xFF);
            out[1] = static_cast<uint8_t>((pixel >> 8) & 0xFF);
            out[2] = static_cast<uint8_t>(pixel & 0xFF);
            any_lit = any_lit || out[0] != 0 || out[1] != 0 || out[2] != 0;
            out += 3;
        }
    }
    XDestroyImage(image);
    return true;
}

}  // namespace

bool capture_window(Display* display, Window window, int fallback_width, int fallback_height,
                    const std::string& path, std::string& error) {
    int width = fallback_width;
    int height = fallback_height;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) != 0) {
        width = attributes.width;
        height = attributes.height;
    }
    // A zero-sized request would be a protocol error (BadValue) rather than a soft failure.
    if (width <= 0 || height <= 0) {
        error = "XGetImage failed";
        return false;
    }

    std::vector<uint8_t> rgb;
    bool any_lit = false;
    for (int attempt = 1; attempt <= CAPTURE_ATTEMPTS; ++attempt) {
        // Every drawing request sent so far must have reached the window before reading it.
        XSync(display, False);
        settle();
        if (!read_pixels(display, window, width, height, rgb, any_lit)) {
            error = "XGetImage failed";
            return false;
        }
        if (any_lit) break;
    }
    if (!any_lit) {
        error = "screenshot is solid black after retries";
        return false;
    }
    return write_png(path, width, height, rgb, error);
}
