#pragma once
// Rounded boxes rendered in software: anti-aliased corners, a vertical gradient, a border
// ramp and a soft drop shadow, as 32-bit words; rendered shapes are cached by their key.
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

// A rendered image and, per row, the one run of opaque words [begin, end): on a warm draw
// those are copied without looking at what lies under them.
struct CachedShape {
    BoxImage image;
    std::vector<int> opaque_begin;
    std::vector<int> opaque_end;
};

// The compositor's caches are emptied whole once they pass a limit, instead of tracking
// use per entry: rendered shapes (here), and the per-place records with their composed
// pixels on the server (known_content.h; boxes that moved, or widgets that came and went,
// and the next draw at each place then reads the drawable as it is). Each has a count and
// a byte bound, whichever comes first.
constexpr std::size_t SHAPE_CACHE_LIMIT = 1024;
constexpr std::size_t SHAPE_CACHE_BYTES = 16u << 20;
constexpr std::size_t PLACE_LIMIT = 256;
constexpr std::size_t PLACE_RECORD_BYTES = 4u << 20;
constexpr std::size_t PLACE_SERVER_BYTES = 32u << 20;

// The shape a composite_rounded_box call draws, under the current look.
ShapeKey shape_key_for(int w, int h, int radius, Rgb top_color, Rgb bottom_color, Rgb border_color,
                       double strength);

BoxImage render_box_argb(const ShapeKey& key);
BoxImage render_box_opaque(const ShapeKey& key);

// The cached rendering of key, rendered on a miss.
const CachedShape& cached_shape(const ShapeKey& key);
// Entries in the process-wide shape cache.
std::size_t shape_cache_size();
