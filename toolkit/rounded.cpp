#include "toolkit/rounded.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

#include "toolkit/look.h"
#include "toolkit/x_errors.h"

namespace {

// Past this many shapes the cache is emptied whole instead of tracking use per entry.
constexpr std::size_t SHAPE_CACHE_LIMIT = 1024;

struct ShapeKeyHash {
    std::size_t operator()(const ShapeKey& key) const {
        std::size_t h = 0;
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        auto mix_rgb = [&mix](Rgb c) {
            mix(static_cast<std::size_t>(static_cast<uint32_t>(c.r)) << 32 ^
                static_cast<uint32_t>(c.g) << 16 ^ static_cast<uint32_t>(c.b));
        };
        mix(static_cast<uint32_t>(key.width));
        mix(static_cast<uint32_t>(key.height));
        mix(static_cast<uint32_t>(key.radius));
        mix(static_cast<uint32_t>(key.border_width));
        mix(static_cast<uint32_t>(key.shadow_offset));
        mix(static_cast<uint32_t>(key.shadow_blur));
        mix(std::hash<double>{}(key.shadow_alpha));
        mix_rgb(key.top_color);
        mix_rgb(key.bottom_color);
        mix_rgb(key.border_color);
        mix_rgb(key.backdrop);
        return h;
    }
};

// A rendered image and, per row, the one run of opaque words [begin, end): on a warm draw
// those are copied without looking at the window content.
struct CachedShape {
    BoxImage image;
    std::vector<int> opaque_begin;
    std::vector<int> opaque_end;
};

using ShapeCache = std::unordered_map<ShapeKey, CachedShape, ShapeKeyHash>;

ShapeCache& shape_cache() {
    static ShapeCache cache;
    return cache;
}

int image_margin(const ShapeKey& key) {
    return key.shadow_alpha > 0 ? std::abs(key.shadow_offset) + key.shadow_blur + 2 : 2;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Signed distance from a pixel centre to the rounded rectangle: negative inside.
double rounded_distance(double px, double py, double w, double h, double r) {
    double qx = std::fabs(px - w / 2) - (w / 2 - r);
    double qy = std::fabs(py - h / 2) - (h / 2 - r);
    double ox = std::max(qx, 0.0);
    double oy = std::max(qy, 0.0);
    return std::min(std::max(qx, qy), 0.0) + std::sqrt(ox * ox + oy * oy) - r;
}

double smoothstep01(double u) {
    if (u <= 0) return 0;
    if (u >= 1) return 1;
    return u * u * (3 - 2 * u);
}

// What both renderers share for one pixel outside the interior shortcut.
struct EdgePixel {
    double coverage = 0;      // of the box itself
    double shadow_alpha = 0;  // of the shadow beneath it
    Rgb colour;               // row colour with the border ramp applied
};

// The geometry of one key, walked pixel by pixel by both renderers.
struct BoxRaster {
    const ShapeKey& key;
    int margin;
    int width;   // of the image
    int height;  // of the image
    std::vector<Rgb> row_colours;

    explicit BoxRaster(const ShapeKey& k)
        : key(k),
          margin(image_margin(k)),
          width(k.width + 2 * margin),
          height(k.height + 2 * margin),
          row_colours(static_cast<std::size_t>(height)) {
        const int h = key.height;
        for (int k_row = 0; k_row < height; ++k_row) {
            double t = h >= 2 ? clamp01(static_cast<double>(k_row - margin) / (h - 1)) : 0.0;
            auto channel = [t](int top, int bottom) { return nearest(top + (bottom - top) * t); };
            row_colours[static_cast<std::size_t>(k_row)] = {
                channel(key.top_color.r, key.bottom_color.r),
                channel(key.top_color.g, key.bottom_color.g),
                channel(key.top_color.b, key.bottom_color.b)};
        }
    }

    // The inner band between the corners, clear of the border ramp: the row colour, opaque.
    bool interior(int mx, int my) const {
        const int w = key.width, h = key.height, r = key.radius, bw = key.border_width;
        return r < mx && mx < w - r - 1 && bw < my && my < h - bw - 1 && bw < mx && mx < w - bw - 1;
    }

    EdgePixel edge(int mx, int my, Rgb row_colour) const {
        const double w = key.width, h = key.height, r = key.radius;
        const double px = mx + 0.5, py = my + 0.5;
        EdgePixel out;
        double sd = rounded_distance(px, py, w, h, r);
        if (key.shadow_alpha > 0) {
            double sd_s = rounded_distance(px, py - key.shadow_offset, w, h, r);
            double blur = key.shadow_blur > 0 ? key.shadow_blur : 1;
            out.shadow_alpha = key.shadow_alpha * smoothstep01(0.5 - sd_s / blur);
        }
        out.coverage = clamp01(0.5 - sd);
        out.colour = row_colour;
        const int bw = key.border_width;
        if (out.coverage > 0 && bw > 0 && sd > -bw) {
            double v = clamp01((sd + bw) / bw);
            auto ramp = [v](int c, int border) { return nearest(c + (border - c) * v); };
            out.colour = {ramp(row_colour.r, key.border_color.r),
                          ramp(row_colour.g, key.border_color.g),
                          ramp(row_colour.b, key.border_color.b)};
        }
        return out;
    }
};

// Zero words of the raster's size, margin included.
BoxImage blank_image(const BoxRaster& raster) {
    BoxImage image;
    image.width = raster.width;
    image.height = raster.height;
    image.margin = raster.margin;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    return image;
}

uint32_t rgb_word(int r, int g, int b) {
    return (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8) |
           static_cast<uint32_t>(b & 0xFF);
}

uint32_t rgb_word(Rgb c) { return rgb_word(c.r, c.g, c.b); }

bool deep_true_colour(Display* display) {
    int screen = DefaultScreen(display);
    return DefaultVisual(display, screen)->c_class == TrueColor &&
           DefaultDepth(display, screen) >= 24;
}

// Wraps 0x00RRGGBB words (not copied, not owned) as an LSBFirst image of the root format.
XImage* wrap_words(Display* display, uint32_t* words, int width, int height) {
    int screen = DefaultScreen(display);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                                 static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                                 reinterpret_cast<char*>(words), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, 0);
    if (image) image->byte_order = LSBFirst;
    return image;
}

void put_and_release(Display* display, Drawable drawable, GC gc, XImage* image, int x, int y) {
    XPutImage(display, drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(image->width),
              static_cast<unsigned>(image->height));
    image->data = nullptr;  // the words belong to the caller
    XDestroyImage(image);
}

CachedShape with_opaque_runs(BoxImage image) {
    CachedShape shape;
    shape.opaque_begin.assign(static_cast<std::size_t>(image.height), 0);
    shape.opaque_end.assign(static_cast<std::size_t>(image.height), 0);
    for (int k = 0; k < image.height; ++k) {
        const uint32_t* row = image.pixels.data() + static_cast<std::size_t>(k) * image.width;
        auto opaque = [row](int i) { return (row[i] >> 24) == 255; };
        int begin = 0;
        while (begin < image.width && !opaque(begin)) ++begin;
        int end = begin;
        while (end < image.width && opaque(end)) ++end;
        shape.opaque_begin[static_cast<std::size_t>(k)] = begin;
        shape.opaque_end[static_cast<std::size_t>(k)] = end;
    }
    shape.image = std::move(image);
    return shape;
}

const CachedShape& cached_shape(const ShapeKey& key) {
    ShapeCache& cache = shape_cache();
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    CachedShape shape = with_opaque_runs(render_box_argb(key));
    if (cache.size() > SHAPE_CACHE_LIMIT) cache.clear();
    return cache.emplace(key, std::move(shape)).first->second;
}

// A box redrawn at the same place finds its own last output there, and its shadow,
// blended over that once more, would darken with every frame until it is black. So each
// place remembers what lay under its last draw and what that draw wrote: a pixel that
// still shows what was written stands for what lay under it. A repainted pixel is taken as
// the new content.
struct Place {
    Drawable drawable = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

struct PlaceHash {
    std::size_t operator()(const Place& p) const {
        std::size_t h = std::hash<unsigned long>{}(p.drawable);
        for (int v : {p.left, p.top, p.width, p.height})
            h ^= std::hash<int>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

// written doubles as the buffer that is put, so a warm redraw allocates nothing.
struct PlaceRecord {
    std::vector<uint32_t> under;
    std::vector<uint32_t> written;
};

// Past this many places (boxes that moved, or widgets that came and went) the records are
// dropped whole; the next draw at each place then reads the window as it is.
constexpr std::size_t PLACE_LIMIT = 256;

std::unordered_map<Place, PlaceRecord, PlaceHash>& place_records() {
    static std::unordered_map<Place, PlaceRecord, PlaceHash> records;
    return records;
}

PlaceRecord& place_record(const Place& place) {
    auto& records = place_records();
    auto found = records.find(place);
    if (found != records.end()) return found->second;
    if (records.size() >= PLACE_LIMIT) records.clear();
    PlaceRecord& record = records[place];
    const std::size_t size = static_cast<std::size_t>(place.width) * place.height;
    record.under.assign(size, 0);
    record.written.assign(size, 0);
    return record;
}

// Each channel (s * a + b * (255 - a)) / 255, truncated. At a = 255 that is s's colour and
// at a = 0 the window's, exactly, so the word needs no branch on its alpha. Red and blue go
// through together in two 16-bit lanes (no sum exceeds 65025), and x / 255 is computed as
// (x + 1 + (x >> 8)) >> 8, which is exact for every such x.
uint32_t blend_word(uint32_t s, uint32_t b) {
    const uint32_t a = s >> 24, rest = 255 - a;
    uint32_t rb = (s & 0xFF00FF) * a + (b & 0xFF00FF) * rest;
    rb = ((rb + 0x10001 + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    uint32_t g = ((s >> 8) & 0xFF) * a + ((b >> 8) & 0xFF) * rest;
    g = (g + 1 + (g >> 8)) >> 8;
    return rb | g << 8;
}

// One span of a row: the window word b (0xRRGGBB), unless it still shows what this place
// wrote last, in which case what lay under that; then the shape's word over it. A new
// record is all zeros, which maps black to black, so it needs no case of its own.
inline void blend_word_into(uint32_t s, uint32_t b, uint32_t& under, uint32_t& written) {
    b &= 0xFFFFFF;
    b = b == written ? under : b;
    under = b;
    written = blend_word(s, b);
}

// Blends the shape's words over the window content into the place's record, row by row.
// Inside a row's opaque run the window is not read at all. The common 32-bit little-endian
// image is read word by word; anything else through XGetPixel.
void blend_over(const CachedShape& shape, XImage* fetched, int sx, int sy, int width, int height,
                PlaceRecord& place) {
    const BoxImage& image = shape.image;
    const bool direct = fetched->bits_per_pixel == 32 && fetched->byte_order == LSBFirst;
    for (int y = 0; y < height; ++y) {
        const std::size_t k = static_cast<std::size_t>(sy + y);
        const uint32_t* src = image.pixels.data() + k * image.width + sx;
        const std::size_t row_start = static_cast<std::size_t>(y) * width;
        uint32_t* under = place.under.data() + row_start;
        uint32_t* written = place.written.data() + row_start;
        const char* row = fetched->data + static_cast<std::ptrdiff_t>(y) * fetched->bytes_per_line;
        auto blend_span = [&](int from, int to) {
            if (direct) {
                for (int x = from; x < to; ++x) {
                    uint32_t b;
                    std::memcpy(&b, row + 4 * static_cast<std::ptrdiff_t>(x), 4);
                    blend_word_into(src[x], b, under[x], written[x]);
                }
                return;
            }
            for (int x = from; x < to; ++x) {
                // An opaque word needs no window word: spare the XGetPixel.
                uint32_t b = (src[x] >> 24) == 255
                                 ? 0
                                 : static_cast<uint32_t>(XGetPixel(fetched, x, y));
                blend_word_into(src[x], b, under[x], written[x]);
            }
        };
        const int begin = std::clamp(shape.opaque_begin[k] - sx, 0, width);
        const int end = std::clamp(shape.opaque_end[k] - sx, begin, width);
        blend_span(0, begin);
        for (int x = begin; x < end; ++x) under[x] = written[x] = src[x] & 0xFFFFFF;
        blend_span(end, width);
    }
}

}  // namespace

int corner_radius_for(int w, int h, int font_height) {
    const RoundedLook& look = rounded_look();
    int b = std::min(std::max(font_height, look.base_radius), 40);
    double f = (h >= 90 || w >= 300) ? look.large_radius_factor : look.small_radius_factor;
    int r = nearest(b * f);
    r = std::min(r, std::min(w, h) / 2);
    return std::max(r, 0);
}

int text_inset(const XFontStruct* font) {
    if (!rounded_active()) return 2;
    const RoundedLook& look = rounded_look();
    int height = font ? font->ascent + font->descent : 0;
    int b = std::min(std::max(height, look.base_radius), 40);
    return std::max(2, nearest(b * look.text_inset_factor));
}

bool hit_rounded_box(int x, int y, int x0, int y0, int x1, int y1, int radius) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    if (!rounded_active() || radius <= 0) return true;
    int l = std::min(std::min(x1 - x0, y1 - y0) >> 1, radius);
    auto centre = [l](int v, int lo, int hi) {
        if (v < lo + l) return lo + l;
        return v < hi - l ? v : hi - l;
    };
    long long dx = x - centre(x, x0, x1);
    long long dy = y - centre(y, y0, y1);
    return dx * dx + dy * dy <= static_cast<long long>(l) * l;
}

BoxImage render_box_argb(const ShapeKey& key) {
    BoxRaster raster(key);
    BoxImage image = blank_image(raster);
    for (int k = 0; k < image.height; ++k) {
        const Rgb row = raster.row_colours[static_cast<std::size_t>(k)];
        const uint32_t opaque_row = 0xFF000000u | rgb_word(row);
        uint32_t* out = image.pixels.data() + static_cast<std::size_t>(k) * image.width;
        const int my = k - raster.margin;
        for (int i = 0; i < image.width; ++i) {
            const int mx = i - raster.margin;
            if (raster.interior(mx, my)) {
                out[i] = opaque_row;
                continue;
            }
            EdgePixel p = raster.edge(mx, my, row);
            if (p.coverage == 0) {
                if (p.shadow_alpha > 0)
                    out[i] = static_cast<uint32_t>(nearest(255 * p.shadow_alpha)) << 24;
                continue;
            }
            double a = p.shadow_alpha * (1 - p.coverage) + p.coverage;
            auto seen = [&p, a](int c) { return nearest(c * p.coverage / a); };
            out[i] = static_cast<uint32_t>(nearest(255 * a)) << 24 |
                     rgb_word(seen(p.colour.r), seen(p.colour.g), seen(p.colour.b));
        }
    }
    return image;
}

BoxImage render_box_opaque(const ShapeKey& key) {
    BoxRaster raster(key);
    BoxImage image = blank_image(raster);
    const Rgb backdrop = key.backdrop;
    for (int k = 0; k < image.height; ++k) {
        const Rgb row = raster.row_colours[static_cast<std::size_t>(k)];
        uint32_t* out = image.pixels.data() + static_cast<std::size_t>(k) * image.width;
        const int my = k - raster.margin;
        for (int i = 0; i < image.width; ++i) {
            const int mx = i - raster.margin;
            if (raster.interior(mx, my)) {
                out[i] = rgb_word(row);
                continue;
            }
            EdgePixel p = raster.edge(mx, my, row);
            auto shade = [&p](int c) { return nearest(c * (1 - p.shadow_alpha)); };
            Rgb g{shade(backdrop.r), shade(backdrop.g), shade(backdrop.b)};
            if (p.coverage == 0) {
                out[i] = rgb_word(g);
                continue;
            }
            auto over = [&p](int gc, int c) { return nearest(gc + p.coverage * (c - gc)); };
            out[i] = rgb_word(over(g.r, p.colour.r), over(g.g, p.colour.g), over(g.b, p.colour.b));
        }
    }
    return image;
}

ShapeKey shape_key_for(int w, int h, int radius, Rgb top_color, Rgb bottom_color, Rgb border_color,
                       double strength) {
    const RoundedLook& look = rounded_look();
    ShapeKey key;
    key.width = w;
    key.height = h;
    key.radius = std::min(radius, std::min(w, h) >> 1);
    key.border_width = look.border_width;
    key.shadow_offset = look.shadow_offset;
    key.shadow_blur = look.shadow_blur;
    key.shadow_alpha = strength * look.shadow_opacity;
    key.top_color = top_color;
    key.bottom_color = bottom_color;
    key.border_color = border_color;
    key.backdrop = look.backdrop;
    return key;
}

bool composite_rounded_box(Display* display, Drawable drawable, GC gc, int x0, int y0, int x1,
                           int y1, int radius, Rgb top_color, Rgb bottom_color, Rgb border_color,
                           double strength) {
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 2 || h <= 2) return false;
    if (!deep_true_colour(display)) return false;

    const ShapeKey key =
        shape_key_for(w, h, radius, top_color, bottom_color, border_color, strength);
    const CachedShape& cached = cached_shape(key);
    const BoxImage& shape = cached.image;

    Window root;
    int gx, gy;
    unsigned dw, dh, border, depth;
    if (!XGetGeometry(display, drawable, &root, &gx, &gy, &dw, &dh, &border, &depth)) return false;

    const int ox = x0 - shape.margin, oy = y0 - shape.margin;
    const long left = std::max(ox, 0), top = std::max(oy, 0);
    const long right = std::min(static_cast<long>(dw), static_cast<long>(ox) + shape.width);
    const long bottom = std::min(static_cast<long>(dh), static_cast<long>(oy) + shape.height);
    if (right <= left || bottom <= top) return true;
    const int cw = static_cast<int>(right - left), ch = static_cast<int>(bottom - top);

    XImage* fetched =
        get_image_or_null(display, drawable, static_cast<int>(left), static_cast<int>(top),
                          static_cast<unsigned>(cw), static_cast<unsigned>(ch));
    if (fetched) {
        PlaceRecord& place = place_record(
            {drawable, static_cast<int>(left), static_cast<int>(top), cw, ch});
        blend_over(cached, fetched, static_cast<int>(left) - ox, static_cast<int>(top) - oy, cw, ch,
                   place);
        XDestroyImage(fetched);
        XImage* image = wrap_words(display, place.written.data(), cw, ch);
        if (!image) return false;
        put_and_release(display, drawable, gc, image, static_cast<int>(left),
                        static_cast<int>(top));
        return true;
    }

    // The content cannot be read: compose over the look's backdrop and let the server clip.
    // What this writes is no longer the output a record of the place describes.
    place_records().erase({drawable, static_cast<int>(left), static_cast<int>(top), cw, ch});
    BoxImage opaque = render_box_opaque(key);
    XImage* image = wrap_words(display, opaque.pixels.data(), opaque.width, opaque.height);
    if (!image) return false;
    put_and_release(display, drawable, gc, image, ox, oy);
    return true;
}

std::size_t shape_cache_size() { return shape_cache().size(); }
