#pragma once
// Rounded anti-aliased boxes rendered in software, cached, and blended into a drawable.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/rgb.h"

struct ShapeKey {
    int width = 0;
    int height = 0;
    int radius = 0;
    int border_width = 0;
    int shadow_offset = 0;
    int shadow_blur = 0;
    double shadow_alpha = 0.0;
    Rgb top_color;
    Rgb bottom_color;
    Rgb border_color;
    Rgb backdrop;
    friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};

// W x H words row by row; ARGB (alpha in bits 24..31, not premultiplied) from
// render_box_argb, 0x00RRGGBB from render_box_opaque.
struct BoxImage {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    int margin = 0;
};

int corner_radius_for(int w, int h, int font_height);
int text_inset(const XFontStruct* font);
bool hit_rounded_box(int x, int y, int x0, int y0, int x1, int y1, int radius);

// True: drawn, or wholly outside the drawable. False: nothing drawn, draw the plain fallback.
bool composite_rounded_box(Display* display, Drawable drawable, GC gc, int x0, int y0, int x1,
                           int y1, int radius, Rgb top_color, Rgb bottom_color, Rgb border_color,
                           double strength);

// The shape a composite_rounded_box call draws, under the current look.
ShapeKey shape_key_for(int w, int h, int radius, Rgb top_color, Rgb bottom_color, Rgb border_color,
                       double strength);

BoxImage render_box_argb(const ShapeKey& key);
BoxImage render_box_opaque(const ShapeKey& key);

// Entries in the process-wide shape cache.
std::size_t shape_cache_size();
