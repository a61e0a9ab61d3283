#include "toolkit/widgets.h"

Label::Label(Display* display, int screen, Window window, GC gc, StyleSet* style_set, int x, int y,
             int width, int height)
    : base(make_widget(display, screen, window, gc, style_set, x, y, width, height, "GtkLabel",
                       "Label")),
      disabled_text_rgb{140, 140, 140} {}

void set_text(Label& label, const std::string& text) {
    label.base.text = text;
    label.selection_start = -1;
    label.selection_end = -1;
}
std::vector<std::string> layout_lines(const Label& label, const XFontStruct*) {
    return {label.base.text};
}
void draw(Label&) {}
