#pragma once
// The window, its widgets and its drawing context: the one state block the application
// works with, and the widget table everything else follows from.
#include <X11/Xlib.h>

#include <array>
#include <cstdint>

#include "toolkit/frame.h"
#include "toolkit/widgets.h"

struct Theme;

// Set once at start-up, read by the whole application on the main thread. The widgets
// live on the heap for the life of the window and are never freed.
struct AppWindow {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;                // the screen's default GC, shared by every widget
    const Theme* theme = nullptr;   // the parsed theme, or null
    StyleSet* styles = nullptr;     // freed by close_app_window
    Atom delete_atom = 0;           // "WM_DELETE_WINDOW"; the close request carries it
    Label* title_label = nullptr;
    Label* status_label = nullptr;
    Graph* rate_graph = nullptr;
    ListView* sample_table = nullptr;
    Button* refresh_button = nullptr;
    Button* stop_button = nullptr;
    Button* example_button = nullptr;
    Label* summary_label = nullptr;
    Label* origin_heading = nullptr;    // with --who: the panel beside the table
    ListView* origin_table = nullptr;
    Label* origin_hint = nullptr;
    DrawContext draw;               // the back buffer and what frames keep; freed at close
};

AppWindow& app();

// The widgets by their row in the widget table, which is also their order in a frame.
// Rows that are not present come last, so the others keep their place.
namespace AppWidget {
enum : int {
    title,
    status,
    graph,
    table,
    refresh,
    stop,
    example,
    summary,
    origin_heading,
    origin_table,
    origin_hint,
    count
};
}

// One row of the widget table: where the widget sits, how it draws, and how it takes
// events (null: it takes none of that kind). Each handler says whether the widget took the
// event and needs drawing.
struct WidgetRow {
    int x, y, width, height;
    const char* text;  // a label's or button's first text
    bool (*present)();  // null: always there
    void (*create)(const WidgetRow& row);
    void (*draw)(Painter& painter);
    int event_order;  // its place when events are offered; -1: offered none
    bool (*key)(KeySym keysym);
    bool (*press)(int x, int y, unsigned button);
    bool (*release)(int x, int y, unsigned button);
    bool (*motion)(int x, int y);
    uint64_t (*inputs)() = nullptr;  // what its draw step reads; null: drawn whenever asked
};

extern const std::array<WidgetRow, AppWidget::count> WIDGET_TABLE;
bool row_present(const WidgetRow& row);

// The frame bit of a widget's row (render_steps).
constexpr uint64_t step_bit(int widget) { return uint64_t{1} << widget; }

// Opens the display and creates the window; false (message on stderr) without a display.
bool open_app_window();
// Names, maps and decorates the window, registers the styles, creates the widgets and
// hands the drawing context their draw steps.
void finish_app_window();
// Frees what the window's drawing holds (buffer, kept boxes, GCs, styles, fonts), before
// the display closes.
void close_app_window();
