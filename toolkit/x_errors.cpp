#include "toolkit/x_errors.h"

#include <X11/Xproto.h>

#include <mutex>

namespace {

XErrorHandler previous_handler = nullptr;

// The one failure a read-back is allowed to hit; everything else keeps its old fate.
int soft_get_image_handler(Display* display, XErrorEvent* error) {
    if (error->request_code == X_GetImage && error->error_code == BadMatch) return 0;
    return previous_handler ? previous_handler(display, error) : 0;
}

void install_soft_get_image_handler() {
    static std::once_flag once;
    std::call_once(once, [] { previous_handler = XSetErrorHandler(soft_get_image_handler); });
}

}  // namespace

XImage* get_image_or_null(Display* display, Drawable drawable, int x, int y, unsigned width,
                          unsigned height) {
    install_soft_get_image_handler();
    return XGetImage(display, drawable, x, y, width, height, AllPlanes, ZPixmap);
}
