#pragma once
// Rounded boxes rendered in software: anti-aliased corners, a vertical gradient, a border
// ramp and a soft drop shadow, as 32-bit words; rendered shapes are cached by their key.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/paint_rect.h"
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

// A rendered image and the rectangle of its words that are not wholly transparent, in
// image coordinates.
struct CachedShape {
    BoxImage image;
    PaintRect touch;
};

// Rendered shapes are emptied whole once they pass a count or a byte bound, instead of
// tracking use per entry.
constexpr std::size_t SHAPE_CACHE_LIMIT = 1024;
constexpr std::size_t SHAPE_CACHE_BYTES = 16u << 20;

// The shape a composite_rounded_box call draws, under the current look.
ShapeKey shape_key_for(int w, int h, int radius, Rgb top_color, Rgb bottom_color, Rgb border_color,
                       double strength);

BoxImage render_box_argb(const ShapeKey& key);
BoxImage render_box_opaque(const ShapeKey& key);

// The cached rendering of key, rendered on a miss.
const CachedShape& cached_shape(const ShapeKey& key);
// Entries in the process-wide shape cache.
std::size_t shape_cache_size();
