#pragma once
// Faces, panels and item boxes: rounded when the look allows, plain Xlib otherwise.
#include <X11/Xlib.h>

#include "toolkit/rgb.h"
#include "toolkit/styles.h"

// Set by fill_rounded_colour when its rounded image was drawn; the Graph reads and clears it.
extern bool last_fill_rounded;

// Tells outline_box that fill_box just drew this box rounded (its image has the border).
struct RecentRoundedFill {
    bool flag = false;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};
extern RecentRoundedFill recent_rounded_fill;

// The caller sets the GC foreground to colour's pixel first (the plain fallback uses it).
void fill_rounded_colour(Display* display, Drawable drawable, GC gc, const Style& style,
                         Rgb colour, bool use_rounded, double strength, int x0, int y0, int x1,
                         int y1, bool white_to_face);
void draw_box(Display* display, Drawable drawable, GC gc, const Style& style, int x0, int y0,
              int x1, int y1);
void fill_box(Display* display, Drawable drawable, GC gc, const Style& style, int x0, int y0,
              int x1, int y1);
void outline_box(Display* display, Drawable drawable, GC gc, const Style& style, int x0, int y0,
                 int x1, int y1);
void draw_button_face(Display* display, Drawable drawable, GC gc, const Style& style, int x0,
                      int y0, int x1, int y1);
