#pragma once
// Off-screen drawing targets for the pixel tests.
#include <X11/Xlib.h>

#include <cstdint>

#include "toolkit/paint.h"
#include "toolkit/styles.h"
#include "toolkit/widgets.h"

// A pixmap of the default depth filled with one pixel value.
Pixmap make_pixmap(Display* display, int width, int height, unsigned long fill);

// A white pixmap on the test server with a style set ("default", flat) drawing into it.
// Off screen: tests running side by side on one server would cover each other's windows,
// and covered window contents read back undefined.
struct StyledCanvas {
    Display* display;
    int screen;
    Pixmap pixmap;
    GC gc;
    StyleSet styles;
    Painter painter;  // onto the pixmap with gc

    StyledCanvas(int width, int height);
    ~StyledCanvas();
    StyledCanvas(const StyledCanvas&) = delete;
    StyledCanvas& operator=(const StyledCanvas&) = delete;

    uint32_t at(long x, long y) const;
};
