#pragma once
// Every request of the toolkit that paints, and of the application's drawing steps. On the
// drawable a recording is open for (the frame's back buffer, see frame.h) a request is not
// sent but kept as a command: the frame renderer then knows what each step paints, where,
// and whether it changed, before anything goes to the server. On any other drawable it goes
// out as it is.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/box_raster.h"
#include "toolkit/paint_rect.h"

enum class PaintOp : uint8_t { fill, rectangle, line, lines, text, fill_arc, arc, composite };

// What a paint's pixels depend on in its GC besides its own arguments (the font only for
// text): XGCValues without the rest, and without padding, so that its bytes name it.
struct Pen {
    unsigned long foreground = 0;
    unsigned long background = 1;
    unsigned long plane_mask = ~0UL;
    Font font = 0;
    int function = GXcopy;
    int line_width = 0;
    int line_style = LineSolid;
    int cap_style = CapButt;
    int join_style = JoinMiter;
    int fill_style = FillSolid;
    int dash_offset = 0;
    int arc_mode = ArcPieSlice;
    friend bool operator==(const Pen&, const Pen&) = default;
};
static_assert(sizeof(Pen) == 4 * sizeof(unsigned long) + 8 * sizeof(int), "its bytes name it");

Pen pen_from(const XGCValues& values);

// One kept request with the pen the setters left; its text, points or shape lie in the
// recording, from `at`, `size` of them. A composite is a rounded box: where its shape's
// image starts is in args 0 and 1.
struct PaintCommand {
    PaintOp op = PaintOp::fill;
    bool clipped = false;
    Pen pen;
    PaintRect clip;
    int args[6] = {};
    uint32_t at = 0;
    uint32_t size = 0;
    PaintRect reach;    // every pixel it can change, inside the target
    uint64_t name = 0;  // equal names, equal effect on every pixel they reach
};

struct PaintRecording {
    Drawable target = 0;
    int width = 0;  // the target's size: nothing beyond it is kept
    int height = 0;
    std::vector<PaintCommand> commands;
    std::vector<char> text;      // of the text commands
    std::vector<XPoint> points;  // of the polylines
    std::vector<ShapeKey> shapes;  // of the composites
    GC pen_gc = nullptr;         // the GC the pen follows: read once, then set by the setters
    Pen first_pen;               // its state then
    Pen pen;
};

// The part of a polyline's reach that its segment from point i to i + 1 can paint, its
// joins included: the polyline paints nowhere else than in these.
PaintRect segment_reach(const PaintRecording& recording, const PaintCommand& lines,
                        std::size_t i);

// Requests painted onto recording.target until end_recording are kept in it, replacing
// what it held.
void begin_recording(PaintRecording& recording);
void end_recording();
// The open recording when drawable is its target, else null.
PaintRecording* recording_for(Drawable drawable);
// Keeps a rounded box, cut to gc's clip; image_x and image_y are where its shape's image
// starts.
void record_composite(PaintRecording& recording, GC gc, const ShapeKey& key, int image_x,
                      int image_y);

// A kept request (not a composite) sent with gc, which takes on its pen. Its own clip is
// laid within the rectangles the caller clips to; the GC is left clipped to them again.
void send_command(Display* display, Drawable drawable, GC gc, const PaintRecording& recording,
                  const PaintCommand& command, const std::vector<XRectangle>& clip);
// The client can tell exactly what the command leaves (solid fills, and thin solid outlines
// of rectangles, copying every plane), and paint_words paints that into the 0x00RRGGBB
// words of rect. Text, lines, arcs and other pens only the server knows.
bool known_on_client(const PaintCommand& command);
void paint_words(const PaintCommand& command, uint32_t* words, const PaintRect& rect);

// The pen setters: gc takes the value, and an open recording keeps it as the pen of its
// next commands, so that no command asks the GC what it holds. A GC the toolkit paints
// with is changed through these alone while a recording is open.
void set_foreground(Display* display, GC gc, unsigned long pixel);
void set_font(Display* display, GC gc, Font font);
void set_line_width(Display* display, GC gc, int width);
void set_line_style(Display* display, GC gc, int style);

// What drawing the recording's requests again would do to its GC, without drawing: the GC
// takes the pen the recording ended with. False (nothing changed) when the GC does not hold
// the pen the recording began with.
bool repeat_pen_changes(Display* display, const PaintRecording& recording);

// Plain copies through gc: GXcopy on every plane, whatever a replayed pen left there.
void set_copy_pen(Display* display, GC gc);

void fill_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                    unsigned height);
void draw_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                    unsigned height);
void draw_line(Display* display, Drawable drawable, GC gc, int x0, int y0, int x1, int y1);
void draw_lines(Display* display, Drawable drawable, GC gc, const XPoint* points, int count);
// font is the one set on the GC; its bounds limit where the text can land.
void draw_string(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x,
                 int y, const char* text, int length);
void fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
              unsigned height, int angle1, int angle2);
void draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
              unsigned height, int angle1, int angle2);

// One clip rectangle on the GC, and back to none. The paint layer keeps the clip of each
// GC itself: Xlib cannot tell it.
void set_clip_rectangle(Display* display, GC gc, const PaintRect& rect);
void clear_clip(Display* display, GC gc);

// The rectangles as the protocol takes them, clamped to its 16-bit range.
std::vector<XRectangle> x_rectangles(const std::vector<PaintRect>& rects);
