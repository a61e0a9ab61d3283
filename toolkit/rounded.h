#pragma once
// The rounded look on X: corner radii and text insets, the rounded hit test, and the
// compositor that blends a rendered box over what lies under it.
#include <X11/Xlib.h>

#include "toolkit/rgb.h"

int corner_radius_for(int w, int h, int font_height);
int text_inset(const XFontStruct* font);
bool hit_rounded_box(int x, int y, int x0, int y0, int x1, int y1, int radius);

// True: drawn, or wholly outside the drawable. False: nothing drawn, draw the plain fallback.
bool composite_rounded_box(Display* display, Drawable drawable, GC gc, int x0, int y0, int x1,
                           int y1, int radius, Rgb top_color, Rgb bottom_color, Rgb border_color,
                           double strength);
