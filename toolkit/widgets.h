#pragma once
// The toolkit at a glance: the Widget block, the four widget kinds, and every operation
// on them. Widgets are plain records that draw with the Painter they are given (paint.h);
// there is no widget tree, no event routing and no layout: the application owns each
// widget, places it once and calls the kind's operations itself, on the thread that runs
// its event loop.
//
// Everything a window's frames keep between them (the back buffer, the recorded steps, the
// kept boxes, the painter with its open recording, clip and scratch buffers) is in that
// window's DrawContext (frame.h), which its application owns and passes. What stays
// process-wide, all of it on the drawing thread and unlocked unless said:
// - the look, settled once at start-up by the option parser and only read afterwards: the
//   render mode and RoundedLook (look.h), current_theme (theme.h; constructors take their
//   colours from it), the cache switch (environment.h);
// - caches that fill as widgets draw: text widths and rendered shapes, emptied whole at a
//   bound (styles.h, box_raster.h); fonts by name, the list of fonts loaded that
//   release_fonts frees, and colour pixels the visual cannot tell, bounded by the fonts and
//   colours the styles and widgets name (styles.h);
// - the read-back error filter (x_errors.h), installed once under the display lock; with
//   the render mode's first read, the only state another thread may touch.
// The helpers that derive geometry from a widget's fields are in widget_geometry.h.
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/rgb.h"

struct Painter;
struct StyleSet;

// ---- The shared block -------------------------------------------------------------

struct Widget {
    Display* display = nullptr;     // the connection; not owned
    int screen = 0;                 // screen number, for colours without a style set
    StyleSet* style_set = nullptr;  // not owned: styles, and the screen colours come from
    int left = 0;                   // the box as two corners, in window pixels
    int top = 0;
    int right = 0;                  // left + width
    int bottom = 0;                 // top + height
    std::string class_name;         // the kind's fixed name; read by nothing in the toolkit
    std::string text;               // caption of Label and Button; the others do not draw it
    std::string style_name{};       // empty or unknown: the set's current style
    bool visible = true;            // false: draws nothing, refuses the pointer
    bool enabled = true;            // false: disabled text colour, refuses pointer and keys
    bool focused = false;           // set by an accepted press, never cleared; routes keys
};

// The pointer hit test of every kind: the box with its edges, rounded corners while the
// look is active.
bool contains_point(const Widget& widget, int x, int y);

// ---- Label ------------------------------------------------------------------------

struct Label {
    Widget base;
    double h_align = 0.0;              // each line in the inset width: 0 left, 1 right
    double v_align = 0.5;              // the block of lines in the height
    bool wrap = false;                 // break at spaces to fit the width
    bool show_selection = false;       // draw the selection highlight
    bool mnemonics = true;             // "&" marks the next byte and is dropped; "&&" is "&"
    int selection_start = -1;          // byte offsets into text, [start, end)
    int selection_end = -1;
    Rgb disabled_text_rgb;             // theme muted, else (140, 140, 140)
    Rgb selection_rgb{160, 190, 230};  // fill of the highlight

    Label(Display* display, int screen, StyleSet* style_set, int x, int y, int width, int height);
};

void set_text(Label& label, const std::string& text);
std::vector<std::string> layout_lines(const Label& label, const XFontStruct* font);
void draw(Label& label, Painter& painter);

// ---- Button -----------------------------------------------------------------------

struct Button {
    Widget base;
    bool pressed = false;                  // a press was taken, its release not yet
    bool inner_frame = false;              // a one-pixel frame just inside the face
    int result_code = 0;                   // recorded on activation; 0 records nothing
    Rgb disabled_text_rgb{140, 140, 140};  // not from the theme
    std::function<void()> action;          // run on activation; may be empty
    bool result_set = false;               // an activation recorded result_code
    int last_result = 0;                   // the result_code it recorded

    Button(Display* display, int screen, StyleSet* style_set, int x, int y, int width, int height);
};

void set_action(Button& button, std::function<void()> action);
bool press(Button& button, int x, int y, unsigned button_number);
bool release(Button& button, int x, int y, unsigned button_number);
bool key(Button& button, KeySym keysym);
void activate(Button& button);
void draw(Button& button, Painter& painter);

// ---- Graph ------------------------------------------------------------------------

// Plain ints: every kind other than line draws from candles.
namespace SeriesKind {
enum : int { line = 0, ohlc_bars = 1, candlesticks = 2 };
}

struct Candle {
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
};

struct Series {
    std::string name;
    Rgb rgb;
    int kind = SeriesKind::line;
    std::vector<double> values{};
    std::vector<Candle> candles{};
    Rgb up_rgb{0, 150, 0};
    Rgb down_rgb{200, 30, 30};
};

struct Graph {
    Widget base;
    std::vector<Series> series;         // drawn in this order; the legend follows it
    std::vector<std::string> x_labels;  // entry i labels point index i
    double view_offset = 0.0;           // first point in view, may be fractional
    double view_span = 0.0;             // points in view; 0 or more than there are: all
    bool auto_range = true;             // fit the value axis to the points in view
    double fixed_min = 0.0;             // the value axis while auto_range is off
    double fixed_max = 1.0;
    int min_left_margin = 56;           // least width of the value-label strip
    int left_margin = 56;               // that strip's width, set by every draw
    int bottom_margin = 20;             // room for the index labels
    bool dragging = false;              // a left-button drag is panning
    int drag_start_x = 0;               // where the drag began
    double drag_start_offset = 0.0;     // view_offset when it began
    bool hover = false;                 // a pointer position is known (never cleared)
    int hover_x = 0;                    // the last pointer position, for the crosshair
    int hover_y = 0;
    Rgb background_rgb;                 // plot and readout fill: theme background, else white
    Rgb grid_rgb;                       // value grid lines: theme border, else grey 225
    Rgb axis_rgb;                       // axis, frame, crosshair: theme muted, else grey 150
    // Told the new view after a zoom, a drag step, a pan key or a reset.
    std::function<void(double offset, double visible)> on_view_change;

    // Builds the demo chart as well.
    Graph(Display* display, int screen, StyleSet* style_set, int x, int y, int width, int height);
};

void add_line_series(Graph& graph, const std::string& name, Rgb rgb,
                     const std::vector<double>& values);
void clear_series(Graph& graph);
int max_points(const Graph& graph);
double visible_points(const Graph& graph);
double pixels_per_point(const Graph& graph);
std::pair<double, double> value_range(const Graph& graph);
std::string format_value(double v);
void zoom(Graph& graph, double factor, double anchor);
bool pointer_press(Graph& graph, int x, int y, unsigned button_number);
void pointer_motion(Graph& graph, int x, int y);
bool pointer_release(Graph& graph, unsigned button_number);
bool key(Graph& graph, KeySym keysym);
void draw(Graph& graph, Painter& painter);

// ---- ListView ---------------------------------------------------------------------

namespace ViewMode {
enum : int { icons = 0, list = 1, large_list = 2, report = 3 };
}

struct Column {
    std::string name;
    int width = 0;
};

struct ListView {
    Widget base;
    int view_mode = ViewMode::report;
    std::vector<Column> columns;                // report columns, left to right
    std::vector<std::vector<std::string>> rows;  // each row's cells, one per column
    int selected = 0;                           // the highlighted row
    int scroll_top = 0;                         // first row shown (not in the icon mode)
    int header_height = 20;                     // report header strip
    int row_height = 18;                        // report rows
    Rgb background_rgb;                         // theme background, else white
    Rgb selection_rgb{180, 205, 240};           // fill of the selected row
    Rgb grid_rgb;                               // row lines: theme border, else grey 215
    Rgb disabled_text_rgb;                      // theme muted, else (140, 140, 140)
    std::function<void()> on_select;            // told after a press or key selects

    // Fills the demo columns and rows as well.
    ListView(Display* display, int screen, StyleSet* style_set, int x, int y, int width,
             int height);
};

void add_column(ListView& list_view, const std::string& name, int width);
void clear_columns(ListView& list_view);
bool pointer_press(ListView& list_view, int x, int y, unsigned button_number);
bool key(ListView& list_view, KeySym keysym);
void ensure_selected_visible(ListView& list_view);
std::string fit_cell(ListView& list_view, const std::string& text, int limit, bool strict);
void draw(ListView& list_view, Painter& painter);
// A name of everything draw reads (the rows it can show, its fields, its style and the look);
// equal names, equal requests.
uint64_t input_name(const ListView& list_view);
