// send_close WINDOW: delivers the window manager's close request (a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW) to WINDOW, as a window manager's close button does.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/close_request.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: send_close WINDOW\n", stderr);
        return 2;
    }
    char* end = nullptr;
    unsigned long window = std::strtoul(argv[1], &end, 0);
    if (*end != '\0' || window == 0) {
        std::fprintf(stderr, "send_close: bad window id %s\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("send_close: cannot open display\n", stderr);
        return 1;
    }
    const bool sent = send_close_request(display, window);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
