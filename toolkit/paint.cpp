#include "toolkit/paint.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "toolkit/hash.h"
#include "toolkit/known_content.h"

namespace {

enum class Op : uint8_t { fill, rectangle, line, lines, text, fill_arc, arc };

struct GcClip {
    GC gc = nullptr;
    PaintRect rect;
};

// Few GCs ever get a clip (the shared one, while the graph draws its series).
std::vector<GcClip>& gc_clips() {
    static std::vector<GcClip> clips;
    return clips;
}

const PaintRect* clip_of(GC gc) {
    for (const GcClip& clip : gc_clips()) {
        if (clip.gc == gc) return &clip.rect;
    }
    return nullptr;
}

// What decides the effect of a request besides its own arguments.
constexpr unsigned long PEN_STATE = GCFunction | GCPlaneMask | GCForeground | GCLineWidth |
                                    GCLineStyle | GCCapStyle | GCJoinStyle | GCFillStyle |
                                    GCFont | GCDashOffset | GCArcMode;

// The name of one request: its kind, the pen it was drawn with and its arguments, made
// only when the request paints over pixels whose names matter. Xlib keeps the GC's values
// on the client side, so reading them sends nothing.
struct Request {
    GC gc;
    Op op;
    XGCValues pen{};
    PaintRect reach;

    Request(Display* display, GC g, Op o) : gc(g), op(o) {
        XGetGCValues(display, gc, PEN_STATE, &pen);
    }

    // How far a stroke reaches past its path. Thin lines (width 0 or 1) stay on the
    // pixels of the path; a wide one reaches half its width aside, a rectangle's or arc's
    // square corners a little more, and a polyline's mitred joins much further: X bevels
    // joins sharper than about 11 degrees, so a miter stays within 5.5 widths.
    int line_reach() const { return pen.line_width <= 1 ? 0 : pen.line_width / 2 + 1; }
    int outline_reach() const { return pen.line_width <= 1 ? 0 : pen.line_width + 1; }
    int join_reach() const { return pen.line_width <= 1 ? 1 : 6 * pen.line_width + 1; }

    // Every pixel of reach takes the foreground: a solid fill that copies all planes.
    bool covers() const {
        return pen.function == GXcopy && pen.fill_style == FillSolid &&
               (pen.plane_mask & 0xFFFFFFUL) == 0xFFFFFFUL;
    }

    // arguments(name) folds the request's own arguments into its name.
    template <typename Arguments>
    void tell(Drawable drawable, bool fills, Arguments arguments) {
        const PaintRect* clip = clip_of(gc);
        if (clip) reach = intersection(reach, *clip);
        if (!names_matter(drawable, reach)) {
            note_reach(reach);
            return;
        }
        Fnv64 name;
        name.add(op);
        for (unsigned long v : {static_cast<unsigned long>(pen.function), pen.plane_mask,
                                pen.foreground, static_cast<unsigned long>(pen.line_width),
                                static_cast<unsigned long>(pen.line_style),
                                static_cast<unsigned long>(pen.cap_style),
                                static_cast<unsigned long>(pen.join_style),
                                static_cast<unsigned long>(pen.fill_style), pen.font,
                                static_cast<unsigned long>(pen.dash_offset),
                                static_cast<unsigned long>(pen.arc_mode)})
            name.add(v);
        name.add(clip != nullptr);
        if (clip) name.add(*clip);
        arguments(name);
        note_paint(drawable, reach, name.value, fills && covers());
    }
};

PaintRect around(long x0, long y0, long x1, long y1, int reach) {
    auto clamp = [](long v) { return static_cast<int>(std::clamp(v, -(1L << 20), 1L << 20)); };
    return {clamp(std::min(x0, x1) - reach), clamp(std::min(y0, y1) - reach),
            clamp(std::max(x0, x1) + reach + 1), clamp(std::max(y0, y1) + reach + 1)};
}

PaintRect box_of(int x, int y, unsigned width, unsigned height) {
    return {x, y, static_cast<int>(std::min<long>(long{x} + width, INT_MAX)),
            static_cast<int>(std::min<long>(long{y} + height, INT_MAX))};
}

void name_arc(Fnv64& name, int x, int y, unsigned width, unsigned height, int angle1,
              int angle2) {
    name.add(box_of(x, y, width, height));
    name.add(angle1);
    name.add(angle2);
}

}  // namespace

PaintRect intersection(const PaintRect& a, const PaintRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

PaintRect bounding(const PaintRect& a, const PaintRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool overlaps(const PaintRect& a, const PaintRect& b) { return !intersection(a, b).empty(); }

void fill_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                    unsigned height) {
    XFillRectangle(display, drawable, gc, x, y, width, height);
    if (!is_back_buffer(drawable)) return;
    Request request(display, gc, Op::fill);
    request.reach = box_of(x, y, width, height);
    request.tell(drawable, true, [&](Fnv64& name) { name.add(box_of(x, y, width, height)); });
}

void draw_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                    unsigned height) {
    XDrawRectangle(display, drawable, gc, x, y, width, height);
    if (!is_back_buffer(drawable)) return;
    Request request(display, gc, Op::rectangle);
    request.reach = around(x, y, long{x} + width, long{y} + height, request.outline_reach());
    request.tell(drawable, false, [&](Fnv64& name) { name.add(box_of(x, y, width, height)); });
}

void draw_line(Display* display, Drawable drawable, GC gc, int x0, int y0, int x1, int y1) {
    XDrawLine(display, drawable, gc, x0, y0, x1, y1);
    if (!is_back_buffer(drawable)) return;
    Request request(display, gc, Op::line);
    request.reach = around(x0, y0, x1, y1, request.line_reach());
    request.tell(drawable, false, [&](Fnv64& name) {
        for (int v : {x0, y0, x1, y1}) name.add(v);
    });
}

void draw_lines(Display* display, Drawable drawable, GC gc, const XPoint* points, int count) {
    // Xlib's prototype predates const; it does not write the points.
    XDrawLines(display, drawable, gc, const_cast<XPoint*>(points), count, CoordModeOrigin);
    if (!is_back_buffer(drawable) || count < 1) return;
    Request request(display, gc, Op::lines);
    long x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    for (int i = 0; i < count; ++i) {
        x0 = std::min<long>(x0, points[i].x);
        x1 = std::max<long>(x1, points[i].x);
        y0 = std::min<long>(y0, points[i].y);
        y1 = std::max<long>(y1, points[i].y);
    }
    request.reach = around(x0, y0, x1, y1, request.join_reach());
    request.tell(drawable, false, [&](Fnv64& name) {
        name.add_bytes(points, sizeof(XPoint) * static_cast<std::size_t>(count));
    });
}

void draw_string(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x,
                 int y, const char* text, int length) {
    XDrawString(display, drawable, gc, x, y, text, length);
    if (!is_back_buffer(drawable)) return;
    Request request(display, gc, Op::text);
    // The ink of these glyphs, from the font's metrics on the client; no font, no ink.
    if (!font) return;
    int direction, ascent, descent;
    XCharStruct ink{};
    XTextExtents(const_cast<XFontStruct*>(font), text, length, &direction, &ascent, &descent,
                 &ink);
    request.reach = {x + ink.lbearing, y - ink.ascent, x + ink.rbearing, y + ink.descent};
    request.tell(drawable, false, [&](Fnv64& name) {
        name.add(x);
        name.add(y);
        name.add_bytes(text, static_cast<std::size_t>(length));
    });
}

void fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
              unsigned height, int angle1, int angle2) {
    XFillArc(display, drawable, gc, x, y, width, height, angle1, angle2);
    if (!is_back_buffer(drawable)) return;
    Request request(display, gc, Op::fill_arc);
    request.reach = around(x, y, long{x} + width, long{y} + height, 1);
    request.tell(drawable, false,
                 [&](Fnv64& name) { name_arc(name, x, y, width, height, angle1, angle2); });
}

void draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
              unsigned height, int angle1, int angle2) {
    XDrawArc(display, drawable, gc, x, y, width, height, angle1, angle2);
    if (!is_back_buffer(drawable)) return;
    Request request(display, gc, Op::arc);
    request.reach = around(x, y, long{x} + width, long{y} + height, request.outline_reach());
    request.tell(drawable, false,
                 [&](Fnv64& name) { name_arc(name, x, y, width, height, angle1, angle2); });
}

void set_clip_rectangle(Display* display, GC gc, const PaintRect& rect) {
    XRectangle clip{static_cast<short>(rect.left), static_cast<short>(rect.top),
                    static_cast<unsigned short>(std::max(rect.right - rect.left, 0)),
                    static_cast<unsigned short>(std::max(rect.bottom - rect.top, 0))};
    XSetClipRectangles(display, gc, 0, 0, &clip, 1, YXBanded);
    for (GcClip& entry : gc_clips()) {
        if (entry.gc == gc) {
            entry.rect = rect;
            return;
        }
    }
    gc_clips().push_back({gc, rect});
}

void clear_clip(Display* display, GC gc) {
    XSetClipMask(display, gc, None);
    auto& clips = gc_clips();
    clips.erase(std::remove_if(clips.begin(), clips.end(),
                               [gc](const GcClip& clip) { return clip.gc == gc; }),
                clips.end());
}
