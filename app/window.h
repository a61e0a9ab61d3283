#pragma once
// The window and the widget table: a row per widget holds everything of it, and the
// window's assembly, the frame's steps, the order events are offered in and what a live
// sample redraws all follow from the rows.
#include <X11/Xlib.h>

#include <array>
#include <cstdint>

#include "app/app.h"
#include "toolkit/frame.h"

// The widgets by their row in the widget table, which is also their order in a frame and
// their bit in a frame's mask.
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

// One row of the widget table: where the widget sits, how it is made and drawn, and how it
// takes events (null: it takes none of that kind). Each handler says whether the widget
// took the event and needs drawing.
struct WidgetRow {
    int id = -1;  // its AppWidget, which must be its place in the table
    int x = 0, y = 0, width = 0, height = 0;
    const char* text = nullptr;   // a label's or button's first text
    bool (*present)() = nullptr;  // null: always there
    void (*create)(App& app, const WidgetRow& row) = nullptr;
    void (*draw)(App& app, Painter& painter) = nullptr;
    void (*action)(App& app) = nullptr;  // a button's, run when it is activated
    bool sampled = false;                // a live sample changes what it shows
    bool (*key)(App& app, KeySym keysym) = nullptr;
    bool (*press)(App& app, int x, int y, unsigned button) = nullptr;
    bool (*release)(App& app, int x, int y, unsigned button) = nullptr;
    bool (*motion)(App& app, int x, int y) = nullptr;
    uint64_t (*inputs)(const App& app) = nullptr;  // what its draw reads; null: drawn when asked
};

extern const std::array<WidgetRow, AppWidget::count> WIDGET_TABLE;
bool row_present(const WidgetRow& row);

// The rows that take events, in the order an event is offered to them; -1 after the last.
// Buttons come first, so that a release ends a held button's press before a drag.
extern const std::array<int, AppWidget::count> EVENT_ORDER;

// The frame bit of a widget's row (render_steps).
constexpr uint64_t step_bit(int widget) { return uint64_t{1} << widget; }
// The steps of the rows a live sample changes.
extern const uint64_t SAMPLED_STEPS;

// Opens the display and creates the window; false (message on stderr) without a display.
bool open_app_window(App& app);
// Names, maps and decorates the window, registers the styles, creates the widgets with
// their actions and hands the drawing context their draw steps, bound to app.
void finish_app_window(App& app);
// Frees what the window's drawing holds (buffer, kept boxes, GCs, styles, fonts), before
// the display closes.
void close_app_window(App& app);
