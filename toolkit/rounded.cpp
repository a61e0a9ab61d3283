// The rounded look on X: radius and inset rules, the hit test, and the compositor that
// reads back what lies under a box, blends the cached shape over it and puts the result.
#include "toolkit/rounded.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "toolkit/box_raster.h"
#include "toolkit/known_content.h"
#include "toolkit/look.h"
#include "toolkit/styles.h"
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

// One partial pixel: what is there (0xRRGGBB), unless it still shows what this place wrote
// last, in which case what lay under that; then the shape's word over it.
inline void blend_partial(uint32_t s, uint32_t b, uint32_t& under, uint32_t& written) {
    b = b == written ? under : b;
    under = b;
    written = blend_word(s, b);
}

// Where a box's image, clipped to the drawable, lies: in the shape and on the drawable.
struct Clip {
    int sx = 0;
    int sy = 0;
    Place place;
};

const uint32_t* shape_row(const CachedShape& shape, const Clip& clip, int y) {
    const BoxImage& image = shape.image;
    return image.pixels.data() + static_cast<std::size_t>(clip.sy + y) * image.width + clip.sx;
}

// A row's opaque run, in place coordinates.
std::pair<int, int> opaque_span(const CachedShape& shape, const Clip& clip, int y) {
    const std::size_t k = static_cast<std::size_t>(clip.sy + y);
    const int begin = std::clamp(shape.opaque_begin[k] - clip.sx, 0, clip.place.width);
    return {begin, std::clamp(shape.opaque_end[k] - clip.sx, begin, clip.place.width)};
}

// The pixels that carry a place's state: touched by the box, outside its opaque runs.
std::vector<PartialRun> partial_runs(const CachedShape& shape, const Clip& clip) {
    std::vector<PartialRun> runs;
    int count = 0;
    for (int y = 0; y < clip.place.height; ++y) {
        const uint32_t* src = shape_row(shape, clip, y);
        const auto [opaque_begin, opaque_end] = opaque_span(shape, clip, y);
        for (int x = 0; x < clip.place.width;) {
            if ((x >= opaque_begin && x < opaque_end) || (src[x] >> 24) == 0) {
                ++x;
                continue;
            }
            PartialRun run{y, x, x, count};
            while (run.end < clip.place.width && (src[run.end] >> 24) != 0 &&
                   !(run.end >= opaque_begin && run.end < opaque_end))
                ++run.end;
            count += run.end - run.begin;
            x = run.end;
            runs.push_back(run);
        }
    }
    return runs;
}

// Where the box touches anything at all, one bit a pixel, rows padded to bytes, as
// XCreateBitmapFromData takes them; and the bounding box of those pixels.
std::vector<uint8_t> touch_mask(const CachedShape& shape, const Clip& clip, PaintRect& touch) {
    const int stride = (clip.place.width + 7) / 8;
    std::vector<uint8_t> bits(static_cast<std::size_t>(stride) * clip.place.height, 0);
    touch = {};
    for (int y = 0; y < clip.place.height; ++y) {
        const uint32_t* src = shape_row(shape, clip, y);
        uint8_t* row = bits.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < clip.place.width; ++x) {
            if ((src[x] >> 24) == 0) continue;
            row[x / 8] |= static_cast<uint8_t>(1u << (x % 8));
            const int px = clip.place.left + x, py = clip.place.top + y;
            touch = bounding(touch, {px, py, px + 1, py + 1});
        }
    }
    return bits;
}

// The state at (row, x) under the old runs, or -1.
int old_index(const std::vector<PartialRun>& runs, std::size_t& cursor, int row, int x) {
    while (cursor < runs.size() &&
           (runs[cursor].row < row || (runs[cursor].row == row && runs[cursor].end <= x)))
        ++cursor;
    if (cursor == runs.size()) return -1;
    const PartialRun& run = runs[cursor];
    return run.row == row && run.begin <= x ? run.first + x - run.begin : -1;
}

// The record takes the shape it is drawn with now. Partial pixels it had before keep their
// state, as with a pressed button's new face; new ones start unknown.
void adopt_shape(PlaceRecord& r, const ShapeKey& key, const CachedShape& shape,
                 const Clip& clip) {
    if (r.has_key && r.key == key && r.shape_x == clip.sx && r.shape_y == clip.sy) return;
    std::vector<PartialRun> runs = partial_runs(shape, clip);
    const std::size_t count = runs.empty() ? 0 : runs.back().first + runs.back().end -
                                                     runs.back().begin;
    PlaceRecord next;
    next.under.assign(count, 0);
    next.written.assign(count, 0);
    next.seen.assign(count, 0);
    next.seen_name.assign(count, fresh_name());
    next.content_name.assign(count, fresh_name());
    std::size_t cursor = 0;
    for (const PartialRun& run : runs) {
        for (int x = run.begin; x < run.end; ++x) {
            const int was = old_index(r.runs, cursor, run.row, x);
            if (was < 0) continue;
            const std::size_t i = static_cast<std::size_t>(run.first + x - run.begin);
            const std::size_t j = static_cast<std::size_t>(was);
            next.under[i] = r.under[j];
            next.written[i] = r.written[j];
            next.seen[i] = r.seen[j];
            next.seen_name[i] = r.seen_name[j];
            next.content_name[i] = content_name_of(r, cursor, j);
        }
    }
    r.shows_output.assign(runs.size(), 0);
    r.runs = std::move(runs);
    r.under = std::move(next.under);
    r.written = std::move(next.written);
    r.seen = std::move(next.seen);
    r.seen_name = std::move(next.seen_name);
    r.content_name = std::move(next.content_name);
    std::vector<uint8_t> mask = touch_mask(shape, clip, r.touch);
    r.mask_stale = r.mask_stale || mask != r.mask_bits;
    r.mask_bits = std::move(mask);
    r.key = key;
    r.has_key = true;
    r.steady = false;
    r.new_shape = true;
    r.shape_x = clip.sx;
    r.shape_y = clip.sy;
    r.output_ready = false;
}

enum class Known { no, same_output, yes };

// Every partial pixel either still carries the name of the place's own last output, or
// the name it carried when the place last looked; then what the box writes is known. It
// is the last output itself when the pixels show it, or show what they showed before a
// blend that changed nothing.
Known known_content(const PlaceRecord& r) {
    bool same = !r.new_shape;
    for (std::size_t k = 0; k < r.runs.size(); ++k) {
        if (r.shows_output[k]) continue;
        const PartialRun& run = r.runs[k];
        for (int x = run.begin; x < run.end; ++x) {
            const std::size_t i = static_cast<std::size_t>(run.first + x - run.begin);
            const uint64_t name = r.content_name[i];
            if (name == r.output_name) continue;
            if (name != r.seen_name[i]) return Known::no;
            same = same && r.steady;
        }
    }
    return same ? Known::same_output : Known::yes;
}

// The composed words of the whole clipped image, reused from draw to draw.
std::vector<uint32_t>& composed_words(std::size_t size) {
    static std::vector<uint32_t> words;
    if (words.size() < size) words.resize(size);
    return words;
}

// For each partial pixel, with b the content there (from its index, place row and column
// and the name it carries): blend it in. True when what the place writes changed.
template <typename Content>
bool blend_partials(PlaceRecord& r, const CachedShape& shape, const Clip& clip,
                    Content content) {
    bool changed = false, steady = true;
    for (std::size_t k = 0; k < r.runs.size(); ++k) {
        const PartialRun& run = r.runs[k];
        const uint32_t* src = shape_row(shape, clip, run.row);
        for (int x = run.begin; x < run.end; ++x) {
            const std::size_t i = static_cast<std::size_t>(run.first + x - run.begin);
            const uint64_t name = content_name_of(r, k, i);
            const uint32_t b = content(i, run.row, x, name);
            r.seen[i] = b;
            r.seen_name[i] = name;
            const uint32_t under = r.under[i], written = r.written[i];
            blend_partial(src[x], b, r.under[i], r.written[i]);
            changed = changed || r.written[i] != written;
            steady = steady && r.under[i] == under;
        }
    }
    r.steady = steady && !changed;
    r.new_shape = false;
    return changed;
}

// Opaque runs from the shape, partial pixels from the record; the rest as base has it.
void compose_words(const PlaceRecord& r, const CachedShape& shape, const Clip& clip,
                   uint32_t* out) {
    for (int y = 0; y < clip.place.height; ++y) {
        const uint32_t* src = shape_row(shape, clip, y);
        uint32_t* row = out + static_cast<std::size_t>(y) * clip.place.width;
        const auto [begin, end] = opaque_span(shape, clip, y);
        for (int x = begin; x < end; ++x) row[x] = src[x] & 0xFFFFFF;
    }
    for (const PartialRun& run : r.runs) {
        uint32_t* row = out + static_cast<std::size_t>(run.row) * clip.place.width;
        const auto first = r.written.begin() + run.first;
        std::copy(first, first + (run.end - run.begin), row + run.begin);
    }
}

// The words of a fetched image, 0xRRGGBB: the common 32-bit little-endian layout straight
// from its data, anything else through XGetPixel. Opaque runs are not read at all.
void read_words(XImage* fetched, const CachedShape& shape, const Clip& clip, uint32_t* out) {
    const bool direct = fetched->bits_per_pixel == 32 && fetched->byte_order == LSBFirst;
    for (int y = 0; y < clip.place.height; ++y) {
        uint32_t* row = out + static_cast<std::size_t>(y) * clip.place.width;
        const char* data = fetched->data + static_cast<std::ptrdiff_t>(y) * fetched->bytes_per_line;
        const auto [begin, end] = opaque_span(shape, clip, y);
        for (int x = 0; x < clip.place.width; ++x) {
            if (x == begin) x = end;
            if (x >= clip.place.width) break;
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

// A GC for plain copies and puts between a place's pixmaps, one per display.
GC plain_gc(Display* display, Drawable drawable) {
    static std::vector<std::pair<Display*, GC>> gcs;
    for (const auto& [d, gc] : gcs) {
        if (d == display) return gc;
    }
    XGCValues values{};
    values.graphics_exposures = False;
    GC gc = XCreateGC(display, drawable, GCGraphicsExposures, &values);
    gcs.emplace_back(display, gc);
    return gc;
}

// The place's pixmap, mask and masked GC on a back buffer, made or brought up to date.
void prepare_server_side(PlaceRecord& r, Drawable drawable) {
    Display* display = r.display;
    const Place& p = r.place;
    if (!r.output) {
        const int depth = DefaultDepth(display, DefaultScreen(display));
        r.output = XCreatePixmap(display, drawable, static_cast<unsigned>(p.width),
                                 static_cast<unsigned>(p.height), static_cast<unsigned>(depth));
    }
    if (!r.mask_stale && r.copy_gc) return;
    Pixmap mask = XCreateBitmapFromData(display, drawable,
                                        reinterpret_cast<const char*>(r.mask_bits.data()),
                                        static_cast<unsigned>(p.width),
                                        static_cast<unsigned>(p.height));
    if (r.copy_gc) {
        XSetClipMask(display, r.copy_gc, mask);
    } else {
        XGCValues values{};
        values.graphics_exposures = False;
        values.clip_mask = mask;
        values.clip_x_origin = p.left;
        values.clip_y_origin = p.top;
        r.copy_gc = XCreateGC(display, drawable,
                              GCGraphicsExposures | GCClipMask | GCClipXOrigin | GCClipYOrigin,
                              &values);
    }
    if (r.mask) XFreePixmap(display, r.mask);
    r.mask = mask;
    r.mask_stale = false;
}

// Puts the composed words where the place's pixels go: into its pixmap on a back buffer,
// straight onto anything else.
bool put_words(PlaceRecord& r, Drawable drawable, GC gc, uint32_t* words, bool back_buffer) {
    XImage* image = wrap_words(r.display, words, r.place.width, r.place.height);
    if (!image) return false;
    if (back_buffer) {
        prepare_server_side(r, drawable);
        put_and_release(r.display, r.output, plain_gc(r.display, drawable), image, 0, 0);
    } else {
        put_and_release(r.display, drawable, gc, image, r.place.left, r.place.top);
    }
    return true;
}

// The place's composed pixels from its pixmap, through the mask: what the box does not
// touch keeps what is there.
void copy_output(PlaceRecord& r, Drawable drawable) {
    const Place& p = r.place;
    XCopyArea(r.display, r.output, drawable, r.copy_gc, 0, 0, static_cast<unsigned>(p.width),
              static_cast<unsigned>(p.height), p.left, p.top);
    r.output_ready = true;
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
    if (!rgb_visual(display)) return false;

    const ShapeKey key =
        shape_key_for(w, h, radius, top_color, bottom_color, border_color, strength);
    const CachedShape& shape = cached_shape(key);

    int dw = 0, dh = 0;
    const bool back_buffer = back_buffer_size(drawable, dw, dh);
    if (!back_buffer && !asked_size(display, drawable, dw, dh)) return false;

    const int ox = x0 - shape.image.margin, oy = y0 - shape.image.margin;
    const long left = std::max(ox, 0), top = std::max(oy, 0);
    const long right = std::min(static_cast<long>(dw), static_cast<long>(ox) + shape.image.width);
    const long bottom = std::min(static_cast<long>(dh), static_cast<long>(oy) + shape.image.height);
    if (right <= left || bottom <= top) return true;
    const Clip clip{static_cast<int>(left) - ox, static_cast<int>(top) - oy,
                    {drawable, static_cast<int>(left), static_cast<int>(top),
                     static_cast<int>(right - left), static_cast<int>(bottom - top)}};

    PlaceRecord& r = place_record(display, clip.place);
    adopt_shape(r, key, shape, clip);
    const std::size_t size = static_cast<std::size_t>(clip.place.width) * clip.place.height;
    uint32_t* words = composed_words(size).data();
    // What a back buffer holds is known: the box needs no read-back, and while its output
    // stays the same, no upload either.
    const bool server_side = back_buffer && !cache_disabled();
    const Known known = server_side ? known_content(r) : Known::no;
    if (known != Known::no) {
        const bool changed =
            known == Known::yes &&
            blend_partials(r, shape, clip, [&r](std::size_t i, int, int, uint64_t name) {
                return name == r.output_name ? r.written[i] : r.seen[i];
            });
        if (changed || !r.output_ready) {
            std::fill(words, words + size, 0);  // masked out
            compose_words(r, shape, clip, words);
            if (!put_words(r, drawable, gc, words, true)) return false;
            r.output_name = fresh_name();
        }
        copy_output(r, drawable);
        note_composite(r);
        return true;
    }

    XImage* fetched = get_image_or_null(display, drawable, clip.place.left, clip.place.top,
                                        static_cast<unsigned>(clip.place.width),
                                        static_cast<unsigned>(clip.place.height));
    if (!fetched) {
        // The content cannot be read: compose over the look's backdrop and let the server
        // clip. What this writes is no longer the output a record of the place describes.
        forget_place(clip.place);
        BoxImage opaque = render_box_opaque(key);
        XImage* image = wrap_words(display, opaque.pixels.data(), opaque.width, opaque.height);
        if (!image) return false;
        put_and_release(display, drawable, gc, image, ox, oy);
        return true;
    }
    read_words(fetched, shape, clip, words);
    XDestroyImage(fetched);
    const int width = clip.place.width;
    auto read = [words, width](std::size_t, int row, int x, uint64_t) {
        return words[static_cast<std::size_t>(row) * width + x];
    };
    const bool changed = blend_partials(r, shape, clip, read);
    compose_words(r, shape, clip, words);
    if (!put_words(r, drawable, gc, words, server_side)) return false;
    if (changed || !r.output_ready) r.output_name = fresh_name();
    if (server_side) copy_output(r, drawable);
    if (back_buffer) note_composite(r);
    return true;
}
