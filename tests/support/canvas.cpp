// gtest before Xlib: Xlib defines macros such as None and Bool.
#include <gtest/gtest.h>

#include "tests/support/canvas.h"

#include "tests/support/x_display.h"

Pixmap make_pixmap(Display* display, int width, int height, unsigned long fill) {
    int screen = DefaultScreen(display);
    Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), static_cast<unsigned>(width),
                                  static_cast<unsigned>(height),
                                  static_cast<unsigned>(DefaultDepth(display, screen)));
    // The default GC is shared by everything that uses it on this display and screen, so its
    // foreground is still fill after the call. A new pixmap has undefined contents, so the whole
    // area is painted.
    GC gc = DefaultGC(display, screen);
    XSetForeground(display, gc, fill);
    XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    return pixmap;
}

StyledCanvas::StyledCanvas(int width, int height)
    : display(test_display()),
      screen(DefaultScreen(display)),
      pixmap(make_pixmap(display, width, height, WhitePixel(display, screen))),
      gc(DefaultGC(display, screen)),
      painter{display, pixmap, gc} {
    // add_style is given no display of its own, so the set must name the connection and screen
    // first.
    styles.display = display;
    styles.screen = screen;
    add_style(styles, "default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, 6,
              1, "-misc-fixed-medium-r-normal--13-*");
}

// Frees only the pixmap: the display is the shared test connection and gc is the screen's default
// GC, which belongs to Xlib.
StyledCanvas::~StyledCanvas() { XFreePixmap(display, pixmap); }

uint32_t StyledCanvas::at(long x, long y) const {
    return pixel_at(display, pixmap, static_cast<int>(x), static_cast<int>(y));
}
