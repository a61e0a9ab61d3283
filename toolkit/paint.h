#pragma once
// Every request of the toolkit that paints, and of the application's drawing steps, made
// through a Painter. While a recording is open on it (a frame drawing a step into its back
// buffer, see frame.h) a request is not sent but kept as a command: the frame renderer then
// knows what each step paints, where, and whether it changed, before anything goes to the
// server. Otherwise it goes out as it is.
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
    std::vector<char> text;        // of the text commands
    std::vector<XPoint> points;    // of the polylines
    std::vector<ShapeKey> shapes;  // of the composites
    PaintRect bounds;              // every command's reach
    Pen first_pen;                 // the GC's when the recording began
    Pen pen;                       // then as the setters left it
};

// Buffers a warm draw reuses so that it allocates nothing; they hold nothing from one draw
// to the next.
struct PaintScratch {
    std::vector<std::string> lines{};  // a label's
    std::vector<XPoint> points{};      // a polyline's
    std::string text{};                // a cut cell, a legend entry, the readout
};

// What a draw paints with. A frame keeps one in its DrawContext and opens a recording on it
// for each step; a draw onto any other drawable makes one on the spot:
// Painter{display, drawable, gc}, and its requests go out as they are.
struct Painter {
    Display* display = nullptr;
    Drawable target = 0;
    GC gc = nullptr;
    PaintRecording* recording = nullptr;  // open for target, or none
    std::optional<PaintRect> clip{};      // what set_clip_rectangle gave gc: Xlib cannot tell
    PaintScratch scratch{};
};

// Requests painted through the painter until end_recording are kept in recording, replacing
// what it held.
void begin_recording(Painter& painter, PaintRecording& recording);
void end_recording(Painter& painter);
// Keeps a rounded box, cut to the painter's clip; image_x and image_y are where its shape's
// image starts.
void record_composite(Painter& painter, const ShapeKey& key, int image_x, int image_y);

// A kept request (not a composite) sent with gc, which takes on its pen. Its own clip is
// laid within the rectangles the caller clips to; the GC is left clipped to them again.
void send_command(Display* display, Drawable drawable, GC gc, const PaintRecording& recording,
                  const PaintCommand& command, const std::vector<XRectangle>& clip);
// Rectangles inside the command's reach that hold every pixel it can change, for telling
// which cells it reaches: its reach, or for a polyline its segments' cut into parts at most
// length across, joins and caps included, so that a line across a plot reaches the cells
// along it and not the whole plot.
void command_pieces(const PaintRecording& recording, const PaintCommand& command, int length,
                    std::vector<PaintRect>& pieces);
// The client can tell exactly what the command leaves (solid fills, and thin solid outlines
// of rectangles, copying every plane), and paint_words paints that into the 0x00RRGGBB
// words of rect. Text, lines, arcs and other pens only the server knows.
bool known_on_client(const PaintCommand& command);
// Every pixel of its reach takes the command's colour, whatever lay there: a solid fill.
bool sets_its_reach(const PaintCommand& command);
void paint_words(const PaintCommand& command, uint32_t* words, const PaintRect& rect);

// The pen setters: the painter's GC takes the value, and an open recording keeps it as the
// pen of its next commands, so that no command asks the GC what it holds. A GC the toolkit
// paints with is changed through these alone while a recording is open.
void set_foreground(Painter& painter, unsigned long pixel);
void set_font(Painter& painter, Font font);
void set_line_width(Painter& painter, int width);
void set_line_style(Painter& painter, int style);

// What drawing the recording's requests again would do to the painter's GC, without
// drawing: the GC takes the pen the recording ended with. False (nothing changed) when the
// GC does not hold the pen the recording began with.
bool repeat_pen_changes(const Painter& painter, const PaintRecording& recording);

// Plain copies through gc: GXcopy on every plane, whatever a replayed pen left there.
void set_copy_pen(Display* display, GC gc);

void fill_rectangle(Painter& painter, int x, int y, unsigned width, unsigned height);
void draw_rectangle(Painter& painter, int x, int y, unsigned width, unsigned height);
void draw_line(Painter& painter, int x0, int y0, int x1, int y1);
void draw_lines(Painter& painter, const XPoint* points, int count);
// font is the one set on the GC; its bounds limit where the text can land.
void draw_string(Painter& painter, const XFontStruct* font, int x, int y, std::string_view text);
void fill_arc(Painter& painter, int x, int y, unsigned width, unsigned height, int angle1,
              int angle2);
void draw_arc(Painter& painter, int x, int y, unsigned width, unsigned height, int angle1,
              int angle2);

// A widget's draw ends here: what went out is flushed. Inside a recording nothing went out,
// and the frame flushes once when it has painted.
void flush_painter(Painter& painter);

// One clip rectangle on the painter's GC, and back to none.
void set_clip_rectangle(Painter& painter, const PaintRect& rect);
void clear_clip(Painter& painter);

// The rectangles as the protocol takes them, clamped to its 16-bit range.
std::vector<XRectangle> x_rectangles(const std::vector<PaintRect>& rects);
