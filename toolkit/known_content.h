#pragma once
// What the compositor remembers per place (a drawable and the clipped rectangle a rounded
// box lands on), and what it knows of back buffers.
//
// A box redrawn at the same place finds its own last output there, and its shadow, blended
// over that once more, would darken with every frame until it is black. So each place
// remembers, for the pixels the box only partly covers (edges and shadow; opaque and
// transparent ones carry no such state), what lay under its last draw and what that draw
// wrote: a pixel that still shows what was written stands for what lay under it, a
// repainted one is taken as the new content.
//
// A back buffer is a pixmap that only the toolkit paints on. Every paint on it is told here
// (paint.h) and names what the touched pixels now hold: a solid fill names them afresh,
// anything else folds its own name into theirs. Two equal names mean equal pixels, so a
// place whose partial pixels carry the names they had when last read, or the name of its
// own last output, knows them without reading them back; its composed pixels then stay on
// the server and are copied from there.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/box_raster.h"
#include "toolkit/paint.h"

struct Place {
    Drawable drawable = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Place&, const Place&) = default;
    PaintRect rect() const { return {left, top, left + width, top + height}; }
};

// Partial pixels [begin, end) of one row of the place, their state from index first on.
struct PartialRun {
    int row = 0;
    int begin = 0;
    int end = 0;
    int first = 0;
};

struct PlaceRecord {
    Display* display = nullptr;
    Place place;
    ShapeKey key;
    bool has_key = false;
    // Where the shape's image starts inside the place's rectangle's origin.
    int shape_x = 0;
    int shape_y = 0;
    std::vector<PartialRun> runs;
    // Per partial pixel, 0x00RRGGBB: what lay under the last draw, what it wrote, and what
    // was there when it came.
    std::vector<uint32_t> under;
    std::vector<uint32_t> written;
    std::vector<uint32_t> seen;
    // Names: of what was there when the last draw came, and of what is there now.
    std::vector<uint64_t> seen_name;
    std::vector<uint64_t> content_name;
    // Per run: all its pixels carry output_name, whatever content_name says. The place's own
    // draw sets it, so a run that nothing paints over afterwards costs nothing per pixel.
    std::vector<uint8_t> shows_output;
    uint64_t output_name = 0;  // of what the last draw wrote
    bool steady = false;       // the last blend left under and written as they were
    bool new_shape = true;     // the shape changed since the last blend
    // Back buffers only: the composed pixels on the server, the pixels the box touches as
    // a mask, and a GC that copies through it.
    Pixmap output = 0;
    Pixmap mask = 0;
    GC copy_gc = nullptr;
    bool output_ready = false;  // the pixmap holds the last output
    std::vector<uint8_t> mask_bits;
    bool mask_stale = true;     // the mask on the server is not mask_bits
    PaintRect touch;            // the bounding box of the pixels the box touches
};

// Back buffers: drawables whose every paint goes through paint.h.
void add_back_buffer(Drawable drawable, int width, int height);
// Drops the buffer and the records of every place on it, freeing their server resources.
void remove_back_buffer(Drawable drawable);
bool is_back_buffer(Drawable drawable);
// The size of a back buffer; false for any other drawable.
bool back_buffer_size(Drawable drawable, int& width, int& height);

// From the paint layer: rect of drawable now holds what the paint named name put there;
// covers: whatever it held before (a solid fill).
void note_paint(Drawable drawable, const PaintRect& rect, uint64_t name, bool covers);
// Whether a paint over rect touches pixels whose names are kept; when not, it need not be
// named, and note_reach tells where it painted.
bool names_matter(Drawable drawable, const PaintRect& rect);
void note_reach(const PaintRect& rect);
// The bounding box of everything painted on back buffers since the last call.
PaintRect take_paint_extent();

// The name pixel i of run k carries now.
inline uint64_t content_name_of(const PlaceRecord& r, std::size_t k, std::size_t i) {
    return r.shows_output[k] ? r.output_name : r.content_name[i];
}

// The record of a place, made when missing. Records are dropped whole when they pass their
// count or byte bound.
PlaceRecord& place_record(Display* display, const Place& place);
// Forgets a place whose pixels were written without the record (the opaque fallback).
void forget_place(const Place& place);
// A name no paint has given yet.
uint64_t fresh_name();
// The record's box was drawn at its place with output_name: its own partial pixels now
// carry that name, every other place's pixels under it fold it in.
void note_composite(PlaceRecord& record);
// Bytes held per place on the client and on the server, for the bounds and for tests.
std::size_t place_record_bytes();
std::size_t place_server_bytes();
std::size_t place_record_count();
