#pragma once
// The frame renderer. The application's draw steps do not paint: their requests are
// recorded (paint.h). A frame compares what every step paints now with what it painted
// last time, cell by cell of the back buffer; clears the cells that differ to the window's
// background, but where a box kept on the server or a solid fill covers them; paints there
// again, clipped to them and in order, every command that reaches them; and copies just
// those cells to the window. A cell's pixels follow from the commands that reach it alone,
// so a partial frame leaves exactly what a whole frame drawn from scratch would, whatever
// came before. Rounded boxes are composed once and kept on the server (composites.h);
// nothing is read back while what lies under them is known.
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/composites.h"
#include "toolkit/paint.h"

// One step of a frame: draws its part of the window with the painter, from the state it was
// bound to.
using DrawStep = std::function<void(Painter& painter)>;

// A name of everything a step draws from; equal names, equal requests.
using StepInputs = std::function<uint64_t()>;

struct FrameStep {
    DrawStep draw{};
    PaintRecording recording;     // what it painted when last drawn
    StepInputs inputs{};          // empty: recorded whenever asked for
    uint64_t drawn_from = 0;      // inputs() when last recorded
};

// Side of the square cells a frame compares; a changed command damages the cells it reaches.
constexpr int FRAME_CELL = 16;

// The drawing context of one window, owned by the application: its display and window, the
// back buffer, the steps that draw it and what the renderer keeps between frames. Only the
// thread that runs the event loop touches it.
struct DrawContext {
    Display* display = nullptr;
    Window window = 0;               // 0: frames stay in the buffer
    unsigned long background = 0;    // the window's background pixel
    int width = 0;                   // the buffer's size: grows to all the steps paint
    int height = 0;
    int window_width = 0;            // steps are recorded as far as the window reaches
    int window_height = 0;
    std::vector<FrameStep> steps;    // drawn in this order; step i is bit i of a frame's mask
                                     // (steps past 64 are drawn in every frame)
    Pixmap buffer = 0;               // the back buffer, made by the first frame
    GC gc = nullptr;                 // paints into the buffer, clipped to the frame's damage
    GC copy_gc = nullptr;            // unclipped copies and uploads
    bool valid = false;              // the buffer holds a whole frame
    bool window_stale = false;       // an exposure was not repaired: copy all next frame
    std::vector<uint64_t> cells;     // per cell, row by row: the commands that reach it
    KeptComposites kept;
    // Records the steps into the buffer. They paint with the screen's default GC, as widgets
    // drawn straight onto a drawable do; the buffer's own GCs are clipped to the damage.
    Painter painter;
    int batch_depth = 0;             // frames asked for while positive wait for the end
    uint64_t batch_steps = 0;
};

constexpr uint64_t EVERY_STEP = ~uint64_t{0};

// A frame in which the steps whose bits are set are recorded anew; the others paint what
// they painted last time. Nothing is sent where nothing changed.
void render_steps(DrawContext& context, uint64_t steps);
// Every step recorded anew.
void render_frame(DrawContext& context);
// Copies the exposed part back from the buffer; false when a full frame must be drawn (the
// immediate mode, or no whole frame yet), which then copies the whole buffer.
bool repair_exposure(DrawContext& context, int32_t x, int32_t y, int32_t width, int32_t height);

// Frames asked for between the two calls (an action's own and its event's) are one, drawn
// when the batch ends.
void begin_frame_batch(DrawContext& context);
void end_frame_batch(DrawContext& context);

// The window's size: what the steps paint inside it is kept, and a buffer too small for
// that grows. A window grown is drawn whole by the next frame.
void cover_window(DrawContext& context, int width, int height);

// Frees the buffer, the GCs and the kept composites; the display stays open.
void release_draw_context(DrawContext& context);
