#pragma once
// The window and its eight widgets at fixed places: the one state block the application
// works with.
#include <X11/Xlib.h>

#include <cstdint>

#include "toolkit/widgets.h"

struct Theme;

// Set once at start-up, read by the whole application on the main thread. The widgets
// live on the heap for the life of the window and are never freed.
struct AppWindow {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;                // the screen's default GC, shared by every widget
    const Theme* theme = nullptr;   // the parsed theme, or null
    StyleSet* styles = nullptr;     // owned by main, destroyed when the loop ends
    Atom delete_atom = 0;           // "WM_DELETE_WINDOW"; the close request carries it
    Label* title_label = nullptr;
    Label* status_label = nullptr;
    Graph* rate_graph = nullptr;
    ListView* sample_table = nullptr;
    Button* refresh_button = nullptr;
    Button* stop_button = nullptr;
    Button* example_button = nullptr;
    Label* summary_label = nullptr;
};

AppWindow& app();

// The frame's draw steps, one bit each, in their order: a label whose text changes clears
// its strip first. A partial frame names what changed (render_steps).
namespace AppStep {
enum : uint32_t {
    title = 1u << 0,
    status = 1u << 1,
    graph = 1u << 2,
    table = 1u << 3,
    refresh = 1u << 4,
    stop = 1u << 5,
    example = 1u << 6,
    summary = 1u << 7,
};
}

// Opens the display and creates the window; false (message on stderr) without a display.
bool open_app_window();
// Names, maps and decorates the window, registers the styles, creates the widgets and
// hands the frame renderer its draw steps.
void finish_app_window();
