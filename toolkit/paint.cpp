#include "toolkit/paint.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "toolkit/hash.h"
#include "toolkit/pen_check.h"

namespace {

// What decides the effect of a request besides its own arguments; the font only for text.
constexpr unsigned long PEN_STATE = GCFunction | GCPlaneMask | GCForeground | GCBackground |
                                    GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle |
                                    GCFillStyle | GCDashOffset | GCArcMode;

// The pen's fields, each named as in XGCValues.
#define PEN_FIELDS(FIELD)                                                                 \
    FIELD(foreground) FIELD(background) FIELD(plane_mask) FIELD(font) FIELD(function)      \
    FIELD(line_width) FIELD(line_style) FIELD(cap_style) FIELD(join_style) FIELD(fill_style) \
    FIELD(dash_offset) FIELD(arc_mode)
#define COPY_FIELD(name) to.name = from.name;

XGCValues values_of(const Pen& from) {
    XGCValues to{};
    PEN_FIELDS(COPY_FIELD)
    return to;
}

Pen gc_pen(Display* display, GC gc) {
    XGCValues values;
    XGetGCValues(display, gc, PEN_STATE | GCFont, &values);
    return pen_from(values);
}

// How far a stroke reaches past its path. Thin lines (width 0 or 1) stay on the pixels of
// the path; a wide one reaches half its width aside, a rectangle's or arc's square corners
// a little more, and a polyline's mitred joins much further, from width 1 on: X bevels
// joins sharper than about 11 degrees, so a miter stays within 5.5 widths.
int line_reach(const Pen& pen) { return pen.line_width <= 1 ? 0 : pen.line_width / 2 + 1; }
int outline_reach(const Pen& pen) { return pen.line_width <= 1 ? 0 : pen.line_width + 1; }
int join_reach(const Pen& pen) { return 6 * pen.line_width + 1; }

// How far a polyline reaches around its path away from its joins: its segments and caps
// stay within a width.
int body_reach(const Pen& pen) { return pen.line_width + 1; }

// How far a polyline of count points reaches around its point i. A mitred join reaches
// half a width over the sine of half its angle out along the bisector; a repeated point or
// a closed path's ends as far as any join.
int point_reach(const XPoint* p, uint32_t i, uint32_t count, const Pen& pen) {
    if (pen.line_width == 0) return body_reach(pen);
    const bool closed = count > 2 && p[0].x == p[count - 1].x && p[0].y == p[count - 1].y;
    if (i == 0 || i + 1 == count) return closed ? join_reach(pen) : body_reach(pen);
    const double ax = p[i - 1].x - p[i].x, ay = p[i - 1].y - p[i].y;
    const double bx = p[i + 1].x - p[i].x, by = p[i + 1].y - p[i].y;
    const double lengths = std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by));
    const double turned = lengths - (ax * bx + ay * by);  // |a||b| (1 - cos angle)
    if (lengths == 0 || turned <= 0) return join_reach(pen);
    const double miter = pen.line_width * std::sqrt(lengths / (2 * turned));
    return std::min(join_reach(pen), std::max(body_reach(pen), int(miter) + 3));
}

PaintRect around(long x0, long y0, long x1, long y1, int reach) {
    auto clamp = [](long v) { return static_cast<int>(std::clamp(v, -(1L << 20), 1L << 20)); };
    return {clamp(std::min(x0, x1) - reach), clamp(std::min(y0, y1) - reach),
            clamp(std::max(x0, x1) + reach + 1), clamp(std::max(y0, y1) + reach + 1)};
}

static_assert(sizeof(ShapeKey) == 18 * sizeof(int) + sizeof(double), "its bytes name it");

void name_command(const PaintRecording& recording, PaintCommand& c) {
    NameHash name;
    name.add(c.op);
    if (c.op == PaintOp::composite) {
        name.add(recording.shapes[c.at]);
    } else {
        Pen pen = c.pen;
        if (c.op != PaintOp::text) pen.font = 0;
        name.add(pen);
    }
    name.add(c.clipped);
    if (c.clipped) name.add(c.clip);
    name.add(c.args);
    if (c.op == PaintOp::text) name.add_bytes(recording.text.data() + c.at, c.size);
    if (c.op == PaintOp::lines)
        name.add_bytes(recording.points.data() + c.at, c.size * sizeof(XPoint));
    c.name = name.value;
}

// The command reaches reach; kept when any of that lies inside its clip and the target.
void finish(PaintRecording& recording, PaintCommand& c, PaintRect reach) {
    if (c.clipped) reach = intersection(reach, c.clip);
    c.reach = intersection(reach, {0, 0, recording.width, recording.height});
    if (c.reach.empty()) {
        recording.commands.pop_back();
        return;
    }
    name_command(recording, c);
    recording.bounds = bounding(recording.bounds, c.reach);
}

XRectangle x_rectangle(const PaintRect& r) {
    auto side = [](long size) { return static_cast<unsigned short>(protocol_size(size)); };
    return {protocol_coord(r.left), protocol_coord(r.top), side(long{r.right} - r.left),
            side(long{r.bottom} - r.top)};
}

// One request as the protocol takes it: what a paint sends at once and a replay repeats.
void issue(Display* display, Drawable drawable, GC gc, PaintOp op, const int* a,
           const char* text, const XPoint* points, int count) {
    auto u = [](int v) { return static_cast<unsigned>(v); };
    switch (op) {
    case PaintOp::fill:
        XFillRectangle(display, drawable, gc, a[0], a[1], u(a[2]), u(a[3]));
        break;
    case PaintOp::rectangle:
        XDrawRectangle(display, drawable, gc, a[0], a[1], u(a[2]), u(a[3]));
        break;
    case PaintOp::line:
        XDrawLine(display, drawable, gc, a[0], a[1], a[2], a[3]);
        break;
    case PaintOp::lines:
        // Xlib's prototype predates const; it does not write the points.
        XDrawLines(display, drawable, gc, const_cast<XPoint*>(points), count, CoordModeOrigin);
        break;
    case PaintOp::text:
        XDrawString(display, drawable, gc, a[0], a[1], text, count);
        break;
    case PaintOp::fill_arc:
        XFillArc(display, drawable, gc, a[0], a[1], u(a[2]), u(a[3]), a[4], a[5]);
        break;
    case PaintOp::arc:
        XDrawArc(display, drawable, gc, a[0], a[1], u(a[2]), u(a[3]), a[4], a[5]);
        break;
    case PaintOp::composite:
        break;
    }
}

// One line attribute (the mask says which) through XChangeGC, which sends it at once.
void change_line(Painter& p, unsigned long mask, int value, int Pen::*field) {
    XGCValues values;
    values.line_width = values.line_style = value;
    XChangeGC(p.display, p.gc, mask, &values);
    if (p.recording) p.recording->pen.*field = value;
}

// The command starts with what the painter holds: the pen the setters left, its clip.
PaintCommand& add_command(Painter& p, PaintOp op) {
    PaintCommand& c = p.recording->commands.emplace_back();
    c.op = op;
    c.pen = p.recording->pen;
    if (p.clip) {
        c.clipped = true;
        c.clip = *p.clip;
    }
    return c;
}

// Sends the request, or keeps it while a recording is open; reach(pen) is where it can
// paint with the GC's pen.
template <typename Reach>
void paint(Painter& p, PaintOp op, std::initializer_list<int> args, Reach reach,
           std::string_view text = {}, const XPoint* points = nullptr, int count = 0) {
    int a[6] = {};
    std::copy(args.begin(), args.end(), a);
    if (!text.empty()) count = static_cast<int>(text.size());
    if (!p.recording) {
        issue(p.display, p.target, p.gc, op, a, text.data(), points, count);
        return;
    }
    PaintRecording& recording = *p.recording;
    PaintCommand& c = add_command(p, op);
    std::copy(a, a + 6, c.args);
    check_pen(p.gc, c.pen);
    c.size = static_cast<uint32_t>(count);
    if (op == PaintOp::text) {
        c.at = static_cast<uint32_t>(recording.text.size());
        recording.text.insert(recording.text.end(), text.begin(), text.end());
    }
    if (points) {
        c.at = static_cast<uint32_t>(recording.points.size());
        recording.points.insert(recording.points.end(), points, points + count);
    }
    finish(recording, c, reach(c.pen));
}

bool solid_copy(const PaintCommand& c) {
    return c.pen.function == GXcopy && c.pen.fill_style == FillSolid &&
           (c.pen.plane_mask & 0xFFFFFFUL) == 0xFFFFFFUL;
}

// A thin solid outline with some area is its perimeter, corners and all (measured against
// the server; a degenerate one is not).
bool thin_outline(const PaintCommand& c) {
    return c.op == PaintOp::rectangle && solid_copy(c) && c.pen.line_width <= 1 &&
           c.pen.line_style == LineSolid && c.args[2] >= 1 && c.args[3] >= 1;
}

}  // namespace

Pen pen_from(const XGCValues& from) {
    Pen to;
    PEN_FIELDS(COPY_FIELD)
    return to;
}

std::vector<XRectangle> x_rectangles(const std::vector<PaintRect>& rects) {
    std::vector<XRectangle> out;
    out.reserve(rects.size());
    for (const PaintRect& r : rects) out.push_back(x_rectangle(r));
    return out;
}

void begin_recording(Painter& painter, PaintRecording& recording) {
    recording.commands.clear();
    recording.text.clear();
    recording.points.clear();
    recording.shapes.clear();
    recording.bounds = {};
    recording.first_pen = recording.pen = gc_pen(painter.display, painter.gc);
    painter.recording = &recording;
}

void end_recording(Painter& painter) { painter.recording = nullptr; }

void record_composite(Painter& painter, const ShapeKey& key, int image_x, int image_y) {
    PaintRecording& recording = *painter.recording;
    PaintCommand& c = add_command(painter, PaintOp::composite);
    c.at = static_cast<uint32_t>(recording.shapes.size());
    recording.shapes.push_back(key);
    c.args[0] = image_x;
    c.args[1] = image_y;
    const PaintRect touch = cached_shape(key).touch;
    finish(recording, c, {image_x + touch.left, image_y + touch.top, image_x + touch.right,
                          image_y + touch.bottom});
}

bool sets_its_reach(const PaintCommand& c) { return c.op == PaintOp::fill && solid_copy(c); }

bool known_on_client(const PaintCommand& c) { return sets_its_reach(c) || thin_outline(c); }

void paint_words(const PaintCommand& c, uint32_t* words, const PaintRect& rect) {
    const int x = c.args[0], y = c.args[1], w = c.args[2], h = c.args[3];
    const PaintRect edges[] = {{x, y, x + w + 1, y + 1},
                               {x, y + h, x + w + 1, y + h + 1},
                               {x, y, x + 1, y + h + 1},
                               {x + w, y, x + w + 1, y + h + 1}};
    const uint32_t value = static_cast<uint32_t>(c.pen.foreground & 0xFFFFFF);
    const int width = rect.right - rect.left;
    auto paint = [&](PaintRect part) {
        if (c.clipped) part = intersection(part, c.clip);
        part = intersection(part, rect);
        if (part.empty()) return;
        for (int row = part.top; row < part.bottom; ++row) {
            uint32_t* out = words + static_cast<std::size_t>(row - rect.top) * width;
            std::fill(out + (part.left - rect.left), out + (part.right - rect.left), value);
        }
    };
    if (c.op == PaintOp::fill) {
        paint({x, y, x + w, y + h});
        return;
    }
    for (const PaintRect& edge : edges) paint(edge);
}

void send_command(Display* display, Drawable drawable, GC gc, const PaintRecording& recording,
                  const PaintCommand& c, const std::vector<XRectangle>& clip) {
    XGCValues pen = values_of(c.pen);
    XChangeGC(display, gc, PEN_STATE | (c.op == PaintOp::text ? GCFont : 0), &pen);
    if (c.clipped) {
        std::vector<XRectangle> inside;
        for (const XRectangle& r : clip) {
            const PaintRect part = intersection({r.x, r.y, r.x + r.width, r.y + r.height}, c.clip);
            if (!part.empty()) inside.push_back(x_rectangle(part));
        }
        XSetClipRectangles(display, gc, 0, 0, inside.data(), static_cast<int>(inside.size()),
                           Unsorted);
    }
    issue(display, drawable, gc, c.op, c.args, recording.text.data() + c.at,
          recording.points.data() + c.at, static_cast<int>(c.size));
    if (c.clipped) {
        XSetClipRectangles(display, gc, 0, 0, const_cast<XRectangle*>(clip.data()),
                           static_cast<int>(clip.size()), Unsorted);
    }
}

void set_foreground(Painter& p, unsigned long pixel) {
    XSetForeground(p.display, p.gc, pixel);
    if (p.recording) p.recording->pen.foreground = pixel;
}

void set_font(Painter& p, Font font) {
    XSetFont(p.display, p.gc, font);
    if (p.recording) p.recording->pen.font = font;
}

void set_line_width(Painter& p, int width) { change_line(p, GCLineWidth, width, &Pen::line_width); }

void set_line_style(Painter& p, int style) { change_line(p, GCLineStyle, style, &Pen::line_style); }

void command_pieces(const PaintRecording& recording, const PaintCommand& c, int length,
                    std::vector<PaintRect>& pieces) {
    pieces.clear();
    if (c.op != PaintOp::lines || c.size < 2) {
        pieces.push_back(c.reach);
        return;
    }
    const XPoint* p = recording.points.data() + c.at;
    const int body = body_reach(c.pen);
    int reach = point_reach(p, 0, c.size, c.pen);
    for (uint32_t i = 0; i + 1 < c.size; ++i) {
        const int next = point_reach(p, i + 1, c.size, c.pen);
        // Cut along its path into parts a length or less across, so that a slanted segment
        // does not reach all of its box.
        const int dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
        const int parts = std::max(1, (std::min(std::abs(dx), std::abs(dy)) + length - 1) / length);
        for (int k = 0; k < parts; ++k) {
            auto from = [&](int d) { return floor_div(std::min(d * k, d * (k + 1)), parts); };
            auto to = [&](int d) { return -floor_div(-std::max(d * k, d * (k + 1)), parts); };
            int grown = k == 0 ? reach : body;
            if (k + 1 == parts) grown = std::max(grown, next);
            const PaintRect piece = intersection(around(p[i].x + from(dx), p[i].y + from(dy),
                                                        p[i].x + to(dx), p[i].y + to(dy), grown),
                                                 c.reach);
            if (!piece.empty()) pieces.push_back(piece);
        }
        reach = next;
    }
}

bool repeat_pen_changes(const Painter& painter, const PaintRecording& recording) {
    if (!(gc_pen(painter.display, painter.gc) == recording.first_pen)) return false;
    if (recording.pen == recording.first_pen) return true;
    // The font only when the step set one: the GC's first may be no font at all.
    XGCValues last = values_of(recording.pen);
    const bool font = recording.pen.font != recording.first_pen.font;
    XChangeGC(painter.display, painter.gc, PEN_STATE | (font ? GCFont : 0), &last);
    return true;
}

void set_copy_pen(Display* display, GC gc) {
    XGCValues copy{};
    copy.function = GXcopy;
    copy.plane_mask = AllPlanes;
    XChangeGC(display, gc, GCFunction | GCPlaneMask, &copy);
}

void fill_rectangle(Painter& p, int x, int y, unsigned width, unsigned height) {
    paint(p, PaintOp::fill, {x, y, int(width), int(height)}, [&](const Pen&) {
        return PaintRect{x, y, static_cast<int>(std::min<long>(long{x} + width, INT_MAX)),
                         static_cast<int>(std::min<long>(long{y} + height, INT_MAX))};
    });
}

void draw_rectangle(Painter& p, int x, int y, unsigned width, unsigned height) {
    paint(p, PaintOp::rectangle, {x, y, int(width), int(height)}, [&](const Pen& pen) {
        return around(x, y, long{x} + width, long{y} + height, outline_reach(pen));
    });
}

void draw_line(Painter& p, int x0, int y0, int x1, int y1) {
    paint(p, PaintOp::line, {x0, y0, x1, y1},
          [&](const Pen& pen) { return around(x0, y0, x1, y1, line_reach(pen)); });
}

void draw_lines(Painter& p, const XPoint* points, int count) {
    paint(p, PaintOp::lines, {}, [&](const Pen& pen) {
        PaintRect box;
        for (int i = 0; i < count; ++i)
            box = bounding(box, {points[i].x, points[i].y, points[i].x + 1, points[i].y + 1});
        return around(box.left, box.top, box.right - 1, box.bottom - 1, join_reach(pen));
    }, {}, points, count);
}

void draw_string(Painter& p, const XFontStruct* font, int x, int y, std::string_view text) {
    // The ink of these glyphs, from the font's metrics on the client; without the font,
    // anywhere.
    paint(p, PaintOp::text, {x, y}, [&](const Pen&) {
        if (!font) return PaintRect{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
        int direction, ascent, descent;
        XCharStruct ink{};
        XTextExtents(const_cast<XFontStruct*>(font), text.data(), static_cast<int>(text.size()),
                     &direction, &ascent, &descent, &ink);
        return PaintRect{x + ink.lbearing, y - ink.ascent, x + ink.rbearing, y + ink.descent};
    }, text);
}

void fill_arc(Painter& p, int x, int y, unsigned width, unsigned height, int angle1, int angle2) {
    paint(p, PaintOp::fill_arc, {x, y, int(width), int(height), angle1, angle2},
          [&](const Pen&) { return around(x, y, long{x} + width, long{y} + height, 1); });
}

void draw_arc(Painter& p, int x, int y, unsigned width, unsigned height, int angle1, int angle2) {
    paint(p, PaintOp::arc, {x, y, int(width), int(height), angle1, angle2}, [&](const Pen& pen) {
        return around(x, y, long{x} + width, long{y} + height, outline_reach(pen));
    });
}

// While a recording is open the clip goes into its commands, not to the server: a step
// that clips and unclips again sends nothing.
void set_clip_rectangle(Painter& p, const PaintRect& rect) {
    if (!p.recording) {
        XRectangle clip = x_rectangle(rect);
        XSetClipRectangles(p.display, p.gc, 0, 0, &clip, 1, YXBanded);
    }
    p.clip = rect;
}

void flush_painter(Painter& p) {
    if (!p.recording) XFlush(p.display);
}

void clear_clip(Painter& p) {
    if (!p.recording) XSetClipMask(p.display, p.gc, None);
    p.clip.reset();
}
