// The soft read-back filters exactly (GetImage, BadMatch); every other error still reaches
// the handler that was installed before it. One test: the filter is installed once per
// process, and this test must see the handler chain from its start.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <utility>
#include <vector>

#include "tests/support/x_display.h"
#include "toolkit/x_errors.h"

namespace {

std::vector<std::pair<int, int>> seen;  // (request code, error code)

int recording_handler(Display*, XErrorEvent* error) {
    seen.emplace_back(error->request_code, error->error_code);
    return 0;
}

TEST(GetImageOrNull, FiltersOnlyGetImageBadMatch) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(recording_handler);

    Window unmapped = make_test_window(display, 50, 50, 0, false);
    EXPECT_EQ(get_image_or_null(display, unmapped, 0, 0, 10, 10), nullptr);
    XSync(display, False);
    EXPECT_TRUE(seen.empty());

    Window mapped = make_test_window(display, 50, 50, 0x123456);
    XImage* image = get_image_or_null(display, mapped, 0, 0, 10, 10);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 3, 3) & 0xFFFFFF, 0x123456u);
    XDestroyImage(image);

    // Another error of the same request, and the same error of another request.
    EXPECT_EQ(get_image_or_null(display, unmapped + 99999, 0, 0, 10, 10), nullptr);
    Pixmap shallow = XCreatePixmap(display, DefaultRootWindow(display), 8, 8, 1);
    XCopyArea(display, shallow, mapped, DefaultGC(display, DefaultScreen(display)), 0, 0, 8, 8, 0,
              0);
    XSync(display, False);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{X_GetImage, BadDrawable},
                                                      {X_CopyArea, BadMatch}}));
    XFreePixmap(display, shallow);
    XDestroyWindow(display, unmapped);
    XDestroyWindow(display, mapped);
    XSync(display, False);
    XSetErrorHandler(nullptr);
}

}  // namespace
