#pragma once
// The frame renderer. The application's draw steps paint into a back buffer the size of
// the window, which then goes to the window in one copy; the buffer also answers
// exposures. Nothing is read back and no reply is waited for: over a remote display a
// frame costs what its requests cost to send.
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "toolkit/paint.h"

// One step of a frame: draws its part of the window onto target.
using DrawStep = void (*)(Drawable target);

// What render_frame draws, handed over by the application once its window exists. The
// toolkit keeps no widget list: the steps draw the application's own widgets, in order.
struct FrameScene {
    Display* display = nullptr;
    Window window = 0;
    unsigned long background = 0;  // the window's background pixel, what exposed parts show
    int width = 0;                 // the window's size, from its creation and ConfigureNotify
    int height = 0;
    std::vector<DrawStep> steps;   // step i is bit i of render_steps
};
FrameScene& frame_scene();

// The back buffer: the window's pixels as the last frame left them.
struct WindowSnapshot {
    Pixmap pixmap = 0;
    int32_t width = 0;
    int32_t height = 0;
    Window window = 0;
    bool valid = false;              // holds a whole frame at its size
    std::vector<PaintRect> reach;    // where each step painted when it was last drawn
    GC gc = nullptr;                 // copies to the window and clears, without exposures
};
WindowSnapshot& window_snapshot();

// Every step.
void render_frame();
// The steps whose bits are set, and every later one that reaches where they painted: what
// the window then shows is what a full frame would show.
void render_steps(uint32_t steps);
// Copies the exposed part back from the buffer; false when a full frame must be drawn (the
// immediate mode, or no whole frame at the window's size yet). An exposure not repaired is
// cleared in the buffer too, as the server cleared it in the window.
bool repair_exposure(Display* display, Window window, int32_t x, int32_t y, int32_t width,
                     int32_t height);
// The window's new size, from a ConfigureNotify.
void note_window_size(int width, int height);

// Frames asked for between the two calls (an action's own and its event's) are drawn once,
// when the batch ends.
void begin_frame_batch();
void end_frame_batch();
