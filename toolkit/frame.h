#pragma once
// The frame renderer: the application's draw steps, then a server-side snapshot of the
// finished frame from which exposures are repaired.
#include <X11/Xlib.h>

#include <cstdint>

// What render_frame draws: the application's window and its draw steps, handed over once
// the window exists. The toolkit keeps no widget list; the steps draw the application's own
// widgets in the application's order.
struct FrameScene {
    Display* display = nullptr;
    Window window = 0;
    void (*draw)() = nullptr;
};
FrameScene& frame_scene();

struct WindowSnapshot {
    Pixmap pixmap = 0;
    int32_t width = 0;
    int32_t height = 0;
    Window window = 0;
    bool valid = false;
    bool exposed_once = false;
};
WindowSnapshot& window_snapshot();

void render_frame();
bool repair_exposure(Display* display, Window window, int32_t x, int32_t y, int32_t width,
                     int32_t height);

// A GraphicsExpose on drawable: when it is the snapshot, the copy from the window missed
// the parts that were covered or off-screen, so the snapshot must not be copied back.
void note_graphics_expose(Drawable drawable);
