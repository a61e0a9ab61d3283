#include "toolkit/widgets.h"

#include "toolkit/rounded.h"

Widget make_widget(Display* display, int screen, StyleSet* style_set, int x, int y, int width,
                   int height, const char* class_name, const char* text) {
    Widget widget;
    widget.display = display;
    widget.screen = screen;
    widget.style_set = style_set;
    widget.left = x;
    widget.top = y;
    widget.right = x + width;
    widget.bottom = y + height;
    widget.class_name = class_name;
    widget.text = text;
    return widget;
}

bool contains_point(const Widget& widget, int x, int y) {
    return hit_rounded_box(
        x, y, widget.left, widget.top, widget.right, widget.bottom,
        corner_radius_for(widget.right - widget.left, widget.bottom - widget.top, 0));
}
