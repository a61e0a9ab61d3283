#pragma once
// The frame renderer: every widget of the window drawn in a fixed order, and exposures
// repaired from a server-side snapshot of the last full frame.
#include <X11/Xlib.h>

#include <cstdint>

struct Label;
struct Button;
struct Graph;
struct ListView;

// What render_frame draws, set by the application once its window exists. A widget
// still null is skipped.
struct FrameScene {
    Display* display = nullptr;
    Window window = 0;
    Label* title_label = nullptr;
    Label* status_label = nullptr;
    Graph* rate_graph = nullptr;
    ListView* sample_table = nullptr;
    Button* refresh_button = nullptr;
    Button* stop_button = nullptr;
    Button* example_button = nullptr;
    Label* summary_label = nullptr;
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
