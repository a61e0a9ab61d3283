#include "toolkit/boxes.h"

bool last_fill_rounded = false;
RecentRoundedFill recent_rounded_fill;

void fill_rounded_colour(Display* display, Drawable drawable, GC gc, const Style&, Rgb, bool,
                         double, int x0, int y0, int x1, int y1, bool) {
    last_fill_rounded = false;
    XFillRectangle(display, drawable, gc, x0, y0, x1 - x0, y1 - y0);
}
void draw_box(Display*, Drawable, GC, const Style&, int, int, int, int) {}
void fill_box(Display*, Drawable, GC, const Style&, int, int, int, int) {}
void outline_box(Display*, Drawable, GC, const Style&, int, int, int, int) {}
void draw_button_face(Display*, Drawable, GC, const Style&, int, int, int, int) {}
