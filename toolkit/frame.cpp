#include "toolkit/frame.h"

#include <algorithm>

#include "toolkit/known_content.h"
#include "toolkit/look.h"
#include "toolkit/styles.h"

FrameScene& frame_scene() {
    static FrameScene scene;
    return scene;
}

WindowSnapshot& window_snapshot() {
    static WindowSnapshot snapshot;
    return snapshot;
}

namespace {

constexpr uint32_t EVERY_STEP = ~0u;

struct Batch {
    int depth = 0;
    uint32_t steps = 0;
};

Batch& batch() {
    static Batch b;
    return b;
}

void clear_in_buffer(const PaintRect& rect) {
    const FrameScene& scene = frame_scene();
    WindowSnapshot& snap = window_snapshot();
    XSetForeground(scene.display, snap.gc, scene.background);
    fill_rectangle(scene.display, snap.pixmap, snap.gc, rect.left, rect.top,
                   static_cast<unsigned>(rect.right - rect.left),
                   static_cast<unsigned>(rect.bottom - rect.top));
}

// A buffer of the window's size, cleared as the server clears a new window. A buffer of
// another size is let go with what the compositor knew of it.
void fit_buffer() {
    const FrameScene& scene = frame_scene();
    WindowSnapshot& snap = window_snapshot();
    if (snap.pixmap && snap.window == scene.window && snap.width == scene.width &&
        snap.height == scene.height)
        return;
    Display* display = scene.display;
    if (!snap.gc) {
        XGCValues values{};
        values.graphics_exposures = False;
        snap.gc = XCreateGC(display, scene.window, GCGraphicsExposures, &values);
    }
    if (snap.pixmap) {
        remove_back_buffer(snap.pixmap);
        XFreePixmap(display, snap.pixmap);
    }
    const int depth = DefaultDepth(display, DefaultScreen(display));
    snap.pixmap = XCreatePixmap(display, scene.window, static_cast<unsigned>(scene.width),
                                static_cast<unsigned>(scene.height), static_cast<unsigned>(depth));
    snap.width = scene.width;
    snap.height = scene.height;
    snap.window = scene.window;
    snap.valid = false;
    add_back_buffer(snap.pixmap, snap.width, snap.height);
    clear_in_buffer({0, 0, snap.width, snap.height});
}

void copy_to_window(const PaintRect& rect) {
    const FrameScene& scene = frame_scene();
    const WindowSnapshot& snap = window_snapshot();
    const PaintRect r = intersection(rect, {0, 0, snap.width, snap.height});
    if (r.empty()) return;
    XCopyArea(scene.display, snap.pixmap, scene.window, snap.gc, r.left, r.top,
              static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top),
              r.left, r.top);
}

// Rectangles that overlap become one, so no pixel is copied twice.
std::vector<PaintRect> merged(std::vector<PaintRect> rects) {
    for (bool merging = true; merging;) {
        merging = false;
        for (std::size_t i = 0; i < rects.size() && !merging; ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                if (!overlaps(rects[i], rects[j])) continue;
                rects[i] = bounding(rects[i], rects[j]);
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                merging = true;
                break;
            }
        }
    }
    return rects;
}

void draw(uint32_t wanted) {
    const FrameScene& scene = frame_scene();
    if (!scene.display || !scene.window) return;
    fit_buffer();
    WindowSnapshot& snap = window_snapshot();
    snap.reach.resize(scene.steps.size());
    // Without the caches every frame is whole, as the reference the partial ones match.
    const bool whole = wanted == EVERY_STEP || !snap.valid || cache_disabled();
    std::vector<PaintRect> painted;
    take_paint_extent();
    for (std::size_t i = 0; i < scene.steps.size(); ++i) {
        bool redraw = whole || (i < 32 && (wanted >> i & 1u));
        for (const PaintRect& rect : painted) redraw = redraw || overlaps(rect, snap.reach[i]);
        if (!redraw) continue;
        scene.steps[i](snap.pixmap);
        snap.reach[i] = take_paint_extent();
        painted.push_back(snap.reach[i]);
    }
    if (whole) {
        copy_to_window({0, 0, snap.width, snap.height});
        snap.valid = true;
    } else {
        for (const PaintRect& rect : merged(painted)) copy_to_window(rect);
    }
    XFlush(scene.display);
}

void render(uint32_t steps) {
    Batch& b = batch();
    if (b.depth > 0) {
        b.steps |= steps;
        return;
    }
    draw(steps);
}

}  // namespace

void render_frame() { render(EVERY_STEP); }

void render_steps(uint32_t steps) { render(steps); }

bool repair_exposure(Display* display, Window window, int32_t x, int32_t y, int32_t width,
                     int32_t height) {
    const FrameScene& scene = frame_scene();
    WindowSnapshot& snap = window_snapshot();
    if (!snap.pixmap || snap.window != window || display != scene.display) return false;
    // 64-bit sums: an event rectangle near INT32_MAX must not wrap past the edge.
    auto clamp = [](int64_t v, int32_t hi) {
        return static_cast<int>(std::clamp<int64_t>(v, 0, hi));
    };
    const PaintRect exposed{clamp(x, snap.width), clamp(y, snap.height),
                            clamp(int64_t{x} + width, snap.width),
                            clamp(int64_t{y} + height, snap.height)};
    const RenderMode mode = current_render_mode();
    const bool fits = snap.width == scene.width && snap.height == scene.height;
    if (mode == RenderMode::immediate || !snap.valid || !fits) {
        if (fits && !exposed.empty()) clear_in_buffer(exposed);
        return false;
    }
    if (mode == RenderMode::dirty && width > 0 && height > 0) {
        copy_to_window(exposed);
    } else {
        copy_to_window({0, 0, snap.width, snap.height});
    }
    XFlush(display);
    return true;
}

void note_window_size(int width, int height) {
    FrameScene& scene = frame_scene();
    scene.width = width;
    scene.height = height;
}

void begin_frame_batch() { ++batch().depth; }

void end_frame_batch() {
    Batch& b = batch();
    if (--b.depth > 0) return;
    const uint32_t steps = b.steps;
    b.steps = 0;
    if (steps) draw(steps);
}
