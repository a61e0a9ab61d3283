// The rounded look on X: radius and inset rules, the hit test, and the compositor that
// reads back what lies under a box, blends the cached shape over it and puts the result.
#include "toolkit/rounded.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

#include "toolkit/look.h"
#include "toolkit/x_errors.h"

namespace {

// The words are written and read as 0x00RRGGBB: the visual must be laid out so.
bool rgb_visual(Display* display) {
    int screen = DefaultScreen(display);
    const Visual* visual = DefaultVisual(display, screen);
    return visual->c_class == TrueColor && DefaultDepth(display, screen) >= 24 &&
           visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
           visual->blue_mask == 0xFF;
}

// Each channel (s * a + b * (255 - a)) / 255, truncated. At a = 255 that is s's colour and
// at a = 0 the drawable's, exactly, so the word needs no branch on its alpha. Red and blue
// go through together in two 16-bit lanes (no sum exceeds 65025), and x / 255 is computed
// as (x + 1 + (x >> 8)) >> 8, which is exact for every such x.
uint32_t blend_word(uint32_t s, uint32_t b) {
    const uint32_t a = s >> 24, rest = 255 - a;
    uint32_t rb = (s & 0xFF00FF) * a + (b & 0xFF00FF) * rest;
    rb = ((rb + 0x10001 + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    uint32_t g = ((s >> 8) & 0xFF) * a + ((b >> 8) & 0xFF) * rest;
    g = (g + 1 + (g >> 8)) >> 8;
    return rb | g << 8;
}

// The size of a drawable the toolkit does not own: a reply to wait for.
bool asked_size(Display* display, Drawable drawable, int& width, int& height) {
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    if (!XGetGeometry(display, drawable, &root, &x, &y, &w, &h, &border, &depth)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// A fetched image's pixels as 0x00RRGGBB words, row by row.
void read_words(XImage* fetched, uint32_t* out) {
    const bool direct = fetched->bits_per_pixel == 32 && fetched->byte_order == LSBFirst;
    for (int y = 0; y < fetched->height; ++y) {
        uint32_t* row = out + static_cast<std::size_t>(y) * fetched->width;
        const char* data = fetched->data + static_cast<std::ptrdiff_t>(y) * fetched->bytes_per_line;
        for (int x = 0; x < fetched->width; ++x) {
            uint32_t b;
            if (direct) {
                std::memcpy(&b, data + 4 * static_cast<std::ptrdiff_t>(x), 4);
            } else {
                b = static_cast<uint32_t>(XGetPixel(fetched, x, y));
            }
            row[x] = b & 0xFFFFFF;
        }
    }
}

}  // namespace

void blend_shape(const CachedShape& shape, int image_x, int image_y, const PaintRect& rect,
                 const uint32_t* under, uint32_t* out) {
    const BoxImage& image = shape.image;
    const int width = rect.right - rect.left;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint32_t* src = image.pixels.data() +
                              static_cast<std::size_t>(y - image_y) * image.width +
                              (rect.left - image_x);
        const std::size_t row = static_cast<std::size_t>(y - rect.top) * width;
        for (int x = 0; x < width; ++x) out[row + x] = blend_word(src[x], under[row + x]);
    }
}

bool put_words(Display* display, Drawable drawable, GC gc, uint32_t* words, int width,
               int height, int x, int y) {
    // The words, not copied, as an LSBFirst image of the root format.
    int screen = DefaultScreen(display);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                                 static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                                 reinterpret_cast<char*>(words), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, 0);
    if (!image) return false;
    image->byte_order = LSBFirst;
    XPutImage(display, drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    image->data = nullptr;  // the words belong to the caller
    XDestroyImage(image);
    return true;
}

std::vector<uint32_t> blend_over_read_back(Display* display, Drawable drawable,
                                           const CachedShape& shape, int image_x, int image_y,
                                           const PaintRect& rect) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    XImage* fetched = get_image_or_null(display, drawable, rect.left, rect.top,
                                        static_cast<unsigned>(width),
                                        static_cast<unsigned>(height));
    if (!fetched) return {};
    std::vector<uint32_t> words(static_cast<std::size_t>(width) * height);
    read_words(fetched, words.data());
    XDestroyImage(fetched);
    blend_shape(shape, image_x, image_y, rect, words.data(), words.data());
    return words;
}

int corner_radius_for(int w, int h, int font_height) {
    const RoundedLook& look = rounded_look();
    int b = std::min(std::max(font_height, look.base_radius), 40);
    double f = (h >= 90 || w >= 300) ? look.large_radius_factor : look.small_radius_factor;
    return std::max(std::min(nearest(b * f), std::min(w, h) / 2), 0);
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
    // The nearest point of the box shrunk by l on each side (2 * l fits in either side).
    long long dx = x - std::clamp(x, x0 + l, x1 - l);
    long long dy = y - std::clamp(y, y0 + l, y1 - l);
    return dx * dx + dy * dy <= static_cast<long long>(l) * l;
}

bool composite_rounded_box(Painter& painter, int x0, int y0, int x1, int y1, int radius,
                           Rgb top_color, Rgb bottom_color, Rgb border_color, double strength) {
    const int w = x1 - x0, h = y1 - y0;
    Display* display = painter.display;
    const Drawable drawable = painter.target;
    if (w <= 2 || h <= 2 || !rgb_visual(display)) return false;

    const ShapeKey key =
        shape_key_for(w, h, radius, top_color, bottom_color, border_color, strength);
    const CachedShape& shape = cached_shape(key);
    const int ox = x0 - shape.image.margin, oy = y0 - shape.image.margin;
    if (painter.recording) {
        record_composite(painter, key, ox, oy);
        return true;
    }

    int dw = 0, dh = 0;
    if (!asked_size(display, drawable, dw, dh)) return false;
    const PaintRect rect = intersection(
        {ox, oy, ox + shape.image.width, oy + shape.image.height}, {0, 0, dw, dh});
    if (rect.empty()) return true;
    std::vector<uint32_t> words = blend_over_read_back(display, drawable, shape, ox, oy, rect);
    if (words.empty()) {
        // The content cannot be read: compose over the look's backdrop, the server clips.
        BoxImage opaque = render_box_opaque(key);
        return put_words(display, drawable, painter.gc, opaque.pixels.data(), opaque.width,
                         opaque.height, ox, oy);
    }
    return put_words(display, drawable, painter.gc, words.data(), rect.right - rect.left,
                     rect.bottom - rect.top, rect.left, rect.top);
}
