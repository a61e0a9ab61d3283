#pragma once
// Rounded boxes in recorded frames. A box's pixels follow from its shape, its place and
// what lies under the pixels it touches, which is named by the commands of the frame that
// reach them before it. So a box composed once is kept, client words and a server pixmap,
// under that name, and every frame that finds the same is one copy. Missing, it is composed
// on the client when everything under it is known there (solid fills and other kept boxes
// over the background), and otherwise from one read-back of the buffer. A cache dropped or
// a wrong guess costs a composition, never a pixel.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/paint.h"

struct KeptComposite {
    uint64_t name = 0;            // the composite command's
    uint64_t under = 0;           // what lay under the pixels it touches
    PaintRect touch;              // those pixels' rectangle
    std::vector<uint32_t> words;  // what the box leaves there, 0x00RRGGBB
    Pixmap pixmap = 0;            // the same on the server, once sent
};

struct KeptComposites {
    std::vector<KeptComposite> entries;
    std::size_t bytes = 0;
};

// Kept boxes are let go whole past either bound.
constexpr std::size_t KEPT_COMPOSITE_LIMIT = 64;
constexpr std::size_t KEPT_COMPOSITE_BYTES = 16u << 20;

// A frame's command, by its step and its place in the step's recording.
struct CommandRef {
    std::size_t step = 0;
    std::size_t index = 0;
    friend bool operator==(const CommandRef&, const CommandRef&) = default;
};

// What one composite of a frame will paint: a kept entry, or a read-back when replayed.
struct PlannedComposite {
    CommandRef command;
    PaintRect touch;  // the command's reach: every pixel it sets
    uint64_t under = 0;
    int entry = -1;  // into KeptComposites::entries; -1: compose from a read-back
};

// Plans every composite of the frame, in order, over the recordings and the background;
// composes on the client what it can. With keeping off, every one is read back; past its
// bounds the cache is let go first.
std::vector<PlannedComposite> plan_composites(Display* display, KeptComposites& kept,
                                              const std::vector<const PaintRecording*>& steps,
                                              unsigned long background, bool keeping);

// Paints one planned composite onto target through gc (clipped to the frame's damage),
// reading back when planned so; upload_gc sends pixmaps unclipped. A box whose pixels
// cannot be read or sent is left out.
void paint_composite(Display* display, Drawable target, GC gc, GC upload_gc,
                     KeptComposites& kept, PlannedComposite& plan,
                     const PaintRecording& recording, const PaintCommand& command);

void release_kept(Display* display, KeptComposites& kept);
