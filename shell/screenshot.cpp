#include "shell/screenshot.h"

#include <X11/Xutil.h>

#include <array>
#include <ctime>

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

// How a pixel value becomes red, green and blue. A TrueColor or DirectColor pixel holds
// one index per channel at the visual's masks; any other pixel indexes the colormap.
struct PixelDecoder {
    std::array<unsigned long, 3> masks{};
    std::array<int, 3> shifts{};
    std::array<std::vector<uint8_t>, 3> channels;  // 8-bit value of each channel index
    std::vector<uint8_t> colormap;                 // 3 bytes per colormap entry
};

// XColor channels are 16 bits wide.
uint8_t eight_bits(unsigned short value) {
    return static_cast<uint8_t>((static_cast<unsigned>(value) * 255 + 32767) / 65535);
}

// One channel of a TrueColor visual is a number 0..max, spread evenly over 0..255 (a
// 5-bit 31 is 255); DirectColor looks each index up in the channel's own colormap.
bool make_channel(Display* display, Colormap colormap, bool direct, unsigned long mask,
                  unsigned short XColor::*field, std::vector<uint8_t>& table, int& shift) {
    if (mask == 0) return false;
    shift = __builtin_ctzl(mask);
    const unsigned long max = mask >> shift;
    table.resize(max + 1);
    if (!direct) {
        for (unsigned long i = 0; i <= max; ++i)
            table[i] = static_cast<uint8_t>((i * 255 + max / 2) / max);
        return true;
    }
    std::vector<XColor> colors(max + 1);
    for (unsigned long i = 0; i <= max; ++i) colors[i].pixel = i << shift;
    XQueryColors(display, colormap, colors.data(), static_cast<int>(colors.size()));
    for (unsigned long i = 0; i <= max; ++i) table[i] = eight_bits(colors[i].*field);
    return true;
}

bool make_decoder(Display* display, Visual* visual, int depth, Colormap colormap,
                  PixelDecoder& decoder, std::string& error) {
    const int kind = visual->c_class;
    if (kind == TrueColor || kind == DirectColor) {
        decoder.masks = {visual->red_mask, visual->green_mask, visual->blue_mask};
        const std::array<unsigned short XColor::*, 3> fields = {&XColor::red, &XColor::green,
                                                                &XColor::blue};
        bool ok = true;
        for (int c = 0; c < 3; ++c) {
            ok = ok && make_channel(display, colormap, kind == DirectColor, decoder.masks[c],
                                    fields[c], decoder.channels[c], decoder.shifts[c]);
        }
        if (ok) return true;
    } else if (visual->map_entries > 0) {
        // PseudoColor, StaticColor, GrayScale, StaticGray: one query for the whole map.
        std::vector<XColor> colors(static_cast<std::size_t>(visual->map_entries));
        for (std::size_t i = 0; i < colors.size(); ++i) colors[i].pixel = i;
        XQueryColors(display, colormap, colors.data(), visual->map_entries);
        for (const XColor& color : colors) {
            decoder.colormap.insert(decoder.colormap.end(), {eight_bits(color.red),
                                                             eight_bits(color.green),
                                                             eight_bits(color.blue)});
        }
        return true;
    }
    error = "cannot decode the pixels of a " + std::to_string(depth) + "-bit visual";
    return false;
}

void decode(const PixelDecoder& decoder, unsigned long pixel, uint8_t* out) {
    if (!decoder.colormap.empty()) {
        const std::size_t at = pixel * 3;
        const bool known = at < decoder.colormap.size();
        for (int c = 0; c < 3; ++c) out[c] = known ? decoder.colormap[at + c] : 0;
        return;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = decoder.channels[c][(pixel & decoder.masks[c]) >> decoder.shifts[c]];
}

// Reads the window into rgb; false when the server refused the read. any_lit tells
// whether some channel of some pixel is non-zero.
bool read_pixels(Display* display, Window window, const PixelDecoder& decoder,
                 CapturedImage& image, bool& any_lit) {
    XImage* pixels = get_image_or_null(display, window, 0, 0, static_cast<unsigned>(image.width),
                                       static_cast<unsigned>(image.height));
    if (pixels == nullptr) return false;
    image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
    any_lit = false;
    uint8_t* out = image.rgb.data();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            decode(decoder, XGetPixel(pixels, x, y), out);
            any_lit = any_lit || out[0] != 0 || out[1] != 0 || out[2] != 0;
            out += 3;
        }
    }
    XDestroyImage(pixels);
    return true;
}

}  // namespace

bool capture_pixels(Display* display, Window window, int fallback_width, int fallback_height,
                    CapturedImage& image, std::string& error) {
    image.width = fallback_width;
    image.height = fallback_height;
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    Colormap colormap = DefaultColormap(display, screen);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) != 0) {
        image.width = attributes.width;
        image.height = attributes.height;
        visual = attributes.visual;
        depth = attributes.depth;
        colormap = attributes.colormap;
    }
    // A zero-sized request would be a protocol error (BadValue) rather than a soft failure.
    if (image.width <= 0 || image.height <= 0) {
        error = "XGetImage failed";
        return false;
    }
    PixelDecoder decoder;
    if (!make_decoder(display, visual, depth, colormap, decoder, error)) return false;

    bool any_lit = false;
    for (int attempt = 1; attempt <= CAPTURE_ATTEMPTS; ++attempt) {
        // Every drawing request sent so far must have reached the window before reading it.
        XSync(display, False);
        settle();
        if (!read_pixels(display, window, decoder, image, any_lit)) {
            error = "XGetImage failed";
            return false;
        }
        if (any_lit) break;
    }
    if (!any_lit) {
        error = "screenshot is solid black after retries";
        return false;
    }
    return true;
}

bool capture_window(Display* display, Window window, int fallback_width, int fallback_height,
                    const std::string& path, std::string& error) {
    CapturedImage image;
    return capture_pixels(display, window, fallback_width, fallback_height, image, error) &&
           write_png(path, image.width, image.height, image.rgb, error);
}
