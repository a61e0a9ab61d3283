#pragma once
// The toolkit at a glance: the Widget block, the four widget kinds, and every operation
// on them. Widgets are plain records that draw straight onto the window with Xlib; there
// is no widget tree, no event routing and no layout: the application owns each widget,
// places it once and calls the kind's operations itself.
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/boxes.h"
#include "toolkit/look.h"
#include "toolkit/rgb.h"
#include "toolkit/rounded.h"
#include "toolkit/styles.h"

// ---- The shared block -------------------------------------------------------------

struct Widget {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    StyleSet* style_set = nullptr;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::string class_name;
    std::string text;
    std::string style_name;
    bool visible = true;
    bool enabled = true;
    bool focused = false;
};

Widget make_widget(Display* display, int screen, Window window, GC gc, StyleSet* style_set, int x,
                   int y, int width, int height, const char* class_name, const char* text);

// The pointer hit test of every kind: the box with its edges, rounded corners while the
// look is active.
bool contains_point(const Widget& widget, int x, int y);

// ---- Label ------------------------------------------------------------------------

struct Label {
    Widget base;
    double h_align = 0.0;
    double v_align = 0.5;
    bool wrap = false;
    bool show_selection = false;
    bool mnemonics = true;
    int selection_start = -1;
    int selection_end = -1;
    Rgb disabled_text_rgb;
    Rgb selection_rgb{160, 190, 230};

    Label(Display* display, int screen, Window window, GC gc, StyleSet* style_set, int x, int y,
          int width, int height);
};

void set_text(Label& label, const std::string& text);
std::vector<std::string> layout_lines(const Label& label, const XFontStruct* font);
void draw(Label& label);

// ---- Button -----------------------------------------------------------------------

struct Button {
    Widget base;
    bool pressed = false;
    bool inner_frame = false;
    int result_code = 0;
    Rgb disabled_text_rgb{140, 140, 140};
    std::function<void()> action;
    bool result_set = false;
    int last_result = 0;

    Button(Display* display, int screen, Window window, GC gc, StyleSet* style_set, int x, int y,
           int width, int height);
};

void set_action(Button& button, std::function<void()> action);
bool press(Button& button, int x, int y, unsigned button_number);
bool release(Button& button, int x, int y, unsigned button_number);
bool key(Button& button, KeySym keysym);
void activate(Button& button);
void draw(Button& button);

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
    std::vector<double> values;
    std::vector<Candle> candles;
    Rgb up_rgb{0, 150, 0};
    Rgb down_rgb{200, 30, 30};
};

struct Graph {
    Widget base;
    std::vector<Series> series;
    std::vector<std::string> x_labels;
    double view_offset = 0.0;
    double view_span = 0.0;
    bool auto_range = true;
    double fixed_min = 0.0;
    double fixed_max = 1.0;
    int min_left_margin = 56;
    int left_margin = 56;
    int bottom_margin = 20;
    bool dragging = false;
    int drag_start_x = 0;
    double drag_start_offset = 0.0;
    bool hover = false;
    int hover_x = 0;
    int hover_y = 0;
    Rgb background_rgb;
    Rgb grid_rgb;
    Rgb axis_rgb;
    std::function<void(double offset, double visible)> on_view_change;

    // Builds the demo chart as well.
    Graph(Display* display, int screen, Window window, GC gc, StyleSet* style_set, int x, int y,
          int width, int height);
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
void draw(Graph& graph);

// The plot rectangle inside the widget, from the left margin of the last draw.
struct PlotBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int bottom = 0;
};
PlotBox plot_box(const Graph& graph);

// Value-axis ticks: a step of 1, 2 or 5 times a power of ten for about six intervals; no
// ticks (step 0) for a range that is empty, inverted or not finite.
double tick_step(double lo, double hi);
std::vector<double> value_ticks(double lo, double hi);
// Left-margin width that fits the widest tick label of lo .. hi (null font: 8 px a byte).
int fit_left_margin(const Graph& graph, const XFontStruct* font, double lo, double hi);
// Every step-th index in view gets a label, so that the labels do not overlap.
int index_label_step(int plot_width, double visible);
// The crosshair readout for the hover position against the value range lo .. hi.
std::string readout_text(const Graph& graph, double lo, double hi);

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
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
    int selected = 0;
    int scroll_top = 0;
    int header_height = 20;
    int row_height = 18;
    Rgb background_rgb;
    Rgb selection_rgb{180, 205, 240};
    Rgb grid_rgb;
    Rgb disabled_text_rgb;
    std::function<void()> on_select;

    // Fills the demo columns and rows as well.
    ListView(Display* display, int screen, Window window, GC gc, StyleSet* style_set, int x, int y,
             int width, int height);
};

void add_column(ListView& list_view, const std::string& name, int width);
void clear_columns(ListView& list_view);
bool pointer_press(ListView& list_view, int x, int y, unsigned button_number);
bool key(ListView& list_view, KeySym keysym);
void ensure_selected_visible(ListView& list_view);
std::string fit_cell(ListView& list_view, const std::string& text, int limit, bool strict);
void draw(ListView& list_view);

// Icon cells per line, at least 1.
int icon_columns(const ListView& list_view);
// Rows that fit in the list, large-list and report modes (may be 0 or less when tiny).
int lines_shown(const ListView& list_view);
