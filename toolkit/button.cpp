#include "toolkit/widgets.h"

Button::Button(Display* display, int screen, Window window, GC gc, StyleSet* style_set, int x,
               int y, int width, int height)
    : base(make_widget(display, screen, window, gc, style_set, x, y, width, height, "GtkButton",
                       "Button")) {}

void set_action(Button& button, std::function<void()> action) { button.action = std::move(action); }
bool press(Button&, int, int, unsigned) { return false; }
bool release(Button&, int, int, unsigned) { return false; }
bool key(Button&, KeySym) { return false; }
void activate(Button&) {}
void draw(Button&) {}
