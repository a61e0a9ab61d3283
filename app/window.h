#pragma once
// The window and its eight widgets, at fixed places; the references the app works with.
#include <X11/Xlib.h>

#include "toolkit/widgets.h"

struct Theme;

extern Display* app_display;
extern Window app_window;
extern GC app_gc;
extern const Theme* app_theme;
extern StyleSet* app_styles;
extern Label* title_label;
extern Label* status_label;
extern Graph* rate_graph;
extern ListView* sample_table;
extern Button* refresh_button;
extern Button* stop_button;
extern Button* example_button;
extern Label* summary_label;
// The "WM_DELETE_WINDOW" atom registered on the window; the close request carries it.
extern Atom app_delete_atom;

// Opens the display and creates the window; false (message on stderr) without a display.
bool open_app_window();
// Names, maps and decorates the window, registers the styles and creates the widgets.
void finish_app_window();
