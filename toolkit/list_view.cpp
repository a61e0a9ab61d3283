#include "toolkit/widgets.h"

ListView::ListView(Display* display, int screen, Window window, GC gc, StyleSet* style_set, int x,
                   int y, int width, int height)
    : base(make_widget(display, screen, window, gc, style_set, x, y, width, height, "TListView",
                       "TListView")) {}

void add_column(ListView& list_view, const std::string& name, int width) {
    list_view.columns.push_back({name, width});
}
void clear_columns(ListView& list_view) { list_view.columns.clear(); }
bool pointer_press(ListView&, int, int, unsigned) { return false; }
bool key(ListView&, KeySym) { return false; }
void ensure_selected_visible(ListView&) {}
std::string fit_cell(ListView&, const std::string& text, int, bool) { return text; }
void draw(ListView&) {}
