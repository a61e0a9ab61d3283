#pragma once
// Read-backs that may fail: XGetImage of a window that is not viewable or lies partly
// off-screen fails with BadMatch, which Xlib's default handler would turn into exit.
#include <X11/Xlib.h>

// XGetImage(ZPixmap, all planes), or null when the server refuses with BadMatch. Every
// other X error still reaches the handler that was installed before.
XImage* get_image_or_null(Display* display, Drawable drawable, int x, int y, unsigned width,
                          unsigned height);
