#include "toolkit/frame.h"

#include <algorithm>

#include "toolkit/look.h"

FrameScene& frame_scene() {
    static FrameScene scene;
    return scene;
}

WindowSnapshot& window_snapshot() {
    static WindowSnapshot snapshot;
    return snapshot;
}

namespace {

GC default_gc(Display* display) { return DefaultGC(display, DefaultScreen(display)); }

void take_snapshot(Display* display, Window window) {
    WindowSnapshot& snap = window_snapshot();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return;
    if (attributes.map_state != IsViewable) return;
    if (snap.window != window) {
        snap.valid = false;
        snap.window = window;
    }
    if (!snap.pixmap || snap.width != attributes.width || snap.height != attributes.height) {
        if (snap.pixmap) XFreePixmap(display, snap.pixmap);
        snap.pixmap = XCreatePixmap(display, window, static_cast<unsigned>(attributes.width),
                                    static_cast<unsigned>(attributes.height),
                                    static_cast<unsigned>(attributes.depth));
        snap.width = attributes.width;
        snap.height = attributes.height;
        snap.valid = false;
    }
    // Parts of the window that are covered or off-screen are not copied; the server says
    // so with GraphicsExpose events on the pixmap, which note_graphics_expose takes.
    XCopyArea(display, window, snap.pixmap, default_gc(display), 0, 0,
              static_cast<unsigned>(snap.width), static_cast<unsigned>(snap.height), 0, 0);
    snap.valid = true;
}

}  // namespace

void render_frame() {
    FrameScene& scene = frame_scene();
    if (!scene.display || !scene.window) return;
    Display* display = scene.display;
    if (scene.draw) scene.draw();
    XFlush(display);
    if (current_render_mode() != RenderMode::immediate && window_snapshot().exposed_once) {
        take_snapshot(display, scene.window);
    }
}

bool repair_exposure(Display* display, Window window, int32_t x, int32_t y, int32_t width,
                     int32_t height) {
    WindowSnapshot& snap = window_snapshot();
    snap.exposed_once = true;
    RenderMode mode = current_render_mode();
    if (mode == RenderMode::immediate || !snap.valid || !snap.pixmap || snap.window != window) {
        return false;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    if (attributes.width != snap.width || attributes.height != snap.height) {
        snap.valid = false;
        return false;
    }
    if (mode == RenderMode::dirty && width > 0 && height > 0) {
        // 64-bit sums: an event rectangle near INT32_MAX must not wrap past the edge.
        int64_t left = std::max<int64_t>(x, 0);
        int64_t top = std::max<int64_t>(y, 0);
        int64_t right = std::min<int64_t>(int64_t{x} + width, snap.width);
        int64_t bottom = std::min<int64_t>(int64_t{y} + height, snap.height);
        if (left < right && top < bottom) {
            XCopyArea(display, snap.pixmap, window, default_gc(display), static_cast<int>(left),
                      static_cast<int>(top), static_cast<unsigned>(right - left),
                      static_cast<unsigned>(bottom - top), static_cast<int>(left),
                      static_cast<int>(top));
        }
    } else {
        XCopyArea(display, snap.pixmap, window, default_gc(display), 0, 0,
                  static_cast<unsigned>(snap.width), static_cast<unsigned>(snap.height), 0, 0);
    }
    XFlush(display);
    return true;
}

void note_graphics_expose(Drawable drawable) {
    WindowSnapshot& snap = window_snapshot();
    if (snap.pixmap && drawable == snap.pixmap) snap.valid = false;
}
