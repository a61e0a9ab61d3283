#pragma once
// Styles, fonts, cached text widths and colour pixels, fitted and centred text.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/environment.h"
#include "toolkit/rgb.h"

struct Painter;

struct Style {
    unsigned long face_pixel = 0;
    unsigned long shade_pixel = 0;
    unsigned long frame_pixel = 0;
    unsigned long text_pixel = 0;
    Rgb face_rgb;
    Rgb shade_rgb;
    Rgb frame_rgb;
    Rgb text_rgb;
    bool has_rgb = false;
    int corner_radius = 0;
    int line_width = 1;
    XFontStruct* font = nullptr;  // borrowed from the font cache
    std::string name;
};

struct StyleSet {
    std::vector<Style> styles;
    Display* display = nullptr;
    int screen = 0;
    int current = 0;
};

XFontStruct* load_font_cached(Display* display, const std::string& name);
// Frees every font loaded on the display, before it closes; styles using them are void.
void release_fonts(Display* display);
int text_width(const XFontStruct* font, std::string_view text);
// On a TrueColor visual with 8 bits a channel the pixel is the channels at their masks'
// places, as the server would allocate it, without asking; false on any other visual.
bool true_colour_pixel(Display* display, int screen, Rgb rgb, unsigned long& pixel);
// The server is asked (once, then cached) only where true_colour_pixel cannot tell.
unsigned long pixel_for_rgb(Display* display, int screen, Rgb rgb);

void add_style(StyleSet& set, const std::string& name, Rgb face, Rgb shade, Rgb frame, Rgb text,
               int corner_radius, int line_width, const std::string& font_name);
Style find_style(StyleSet& set, const std::string& name);

std::string fit_text(const Style& style, const std::string& text, int max_width);
void draw_text_centered(Painter& painter, const Style& style, int x0, int y0, int x1, int y1,
                        const std::string& text);

// Past this many widths the cache is emptied whole: bounded memory, no per-entry
// bookkeeping. A frame measures about a hundred texts and a live sample adds a few new ones,
// so the bound is reached (and the memory for it taken) within minutes, not in an hour.
constexpr std::size_t TEXT_WIDTH_CACHE_LIMIT = 1024;

// Entries in the text-width cache.
std::size_t text_width_cache_size();
