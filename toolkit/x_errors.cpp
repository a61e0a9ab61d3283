#include "toolkit/x_errors.h"

XImage* get_image_or_null(Display* display, Drawable drawable, int x, int y, unsigned width,
                          unsigned height) {
    return XGetImage(display, drawable, x, y, width, height, AllPlanes, ZPixmap);
}
