#pragma once
// Every request of the toolkit that paints, and of the application's drawing steps. Each
// goes to the server as it is; on a back buffer (a drawable only the toolkit paints on, see
// known_content.h) it is also told to the compositor, which thereby knows what lies under
// a rounded box without reading it back. Painting anything else costs nothing more.
#include <X11/Xlib.h>

// A rectangle by its corners, right and bottom exclusive.
struct PaintRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const PaintRect&, const PaintRect&) = default;
};

PaintRect intersection(const PaintRect& a, const PaintRect& b);
// The smallest rectangle holding both; an empty one adds nothing.
PaintRect bounding(const PaintRect& a, const PaintRect& b);
bool overlaps(const PaintRect& a, const PaintRect& b);

void fill_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                    unsigned height);
void draw_rectangle(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                    unsigned height);
void draw_line(Display* display, Drawable drawable, GC gc, int x0, int y0, int x1, int y1);
void draw_lines(Display* display, Drawable drawable, GC gc, const XPoint* points, int count);
// font is the one set on the GC; its bounds limit where the text can land.
void draw_string(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x,
                 int y, const char* text, int length);
void fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
              unsigned height, int angle1, int angle2);
void draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
              unsigned height, int angle1, int angle2);

// One clip rectangle on the GC, and back to none. The paint layer keeps the clip of each
// GC itself: Xlib cannot tell it.
void set_clip_rectangle(Display* display, GC gc, const PaintRect& rect);
void clear_clip(Display* display, GC gc);
