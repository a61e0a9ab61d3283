#pragma once
// Faces, panels and item boxes: rounded when the look allows, plain Xlib otherwise.
#include <X11/Xlib.h>

#include "toolkit/rgb.h"
#include "toolkit/styles.h"

// What fill_box drew: outline_box on the same box after a rounded fill has nothing to add
// (its image has the border).
struct BoxFill {
    bool rounded = false;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// The caller sets the GC foreground to colour's pixel first (the plain fallback uses it).
// True when the rounded image was drawn.
bool fill_rounded_colour(Display* display, Drawable drawable, GC gc, const Style& style,
                         Rgb colour, bool use_rounded, double strength, int x0, int y0, int x1,
                         int y1, bool white_to_face);
void draw_box(Display* display, Drawable drawable, GC gc, const Style& style, int x0, int y0,
              int x1, int y1);
BoxFill fill_box(Display* display, Drawable drawable, GC gc, const Style& style, int x0, int y0,
                 int x1, int y1);
void outline_box(Display* display, Drawable drawable, GC gc, const Style& style, int x0, int y0,
                 int x1, int y1, const BoxFill& after = {});
void draw_button_face(Display* display, Drawable drawable, GC gc, const Style& style, int x0,
                      int y0, int x1, int y1);
