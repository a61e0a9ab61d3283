// The rounded look on X: radius and inset rules, the hit test, and the compositor that
// reads back what lies under a box, blends the cached shape over it and puts the result.
#include "toolkit/rounded.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "toolkit/box_raster.h"
#include "toolkit/hash.h"
#include "toolkit/look.h"
#include "toolkit/x_errors.h"

namespace {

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
        for (int v : {p.left, p.top, p.width, p.height}) hash_mix(h, std::hash<int>{}(v));
        return h;
    }
};

// written doubles as the buffer that is put, so a warm redraw allocates nothing.
struct PlaceRecord {
    std::vector<uint32_t> under;
    std::vector<uint32_t> written;
};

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

