#include "toolkit/x_errors.h"

#include <X11/Xproto.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<XErrorHandler> previous_handler{nullptr};

// The one failure a read-back is allowed to hit; everything else keeps its old fate.
int soft_get_image_handler(Display* display, XErrorEvent* error) {
    if (error->request_code == X_GetImage && error->error_code == BadMatch) return 0;
    XErrorHandler previous = previous_handler.load();
    return previous ? previous(display, error) : 0;
}

// Under the display lock, so no error of this connection (the sampler thread shares it) is
// dispatched between installing the filter and learning the handler it replaces. The lock
// comes first: a thread that waited inside call_once for it would block the other thread,
// which may hold it already around a capture.
void install_soft_get_image_handler(Display* display) {
    static std::once_flag once;
    XLockDisplay(display);
    std::call_once(once, [] { previous_handler = XSetErrorHandler(soft_get_image_handler); });
    XUnlockDisplay(display);
}

}  // namespace

XImage* get_image_or_null(Display* display, Drawable drawable, int x, int y, unsigned width,
                          unsigned height) {
    install_soft_get_image_handler(display);
    return XGetImage(display, drawable, x, y, width, height, AllPlanes, ZPixmap);
}
