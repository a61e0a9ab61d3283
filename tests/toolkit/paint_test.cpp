// What a recorded step paints against the same requests sent straight to a pixmap: GC state
// a command's name covers gives the same pixels, and in debug builds the paint layer refuses
// what it leaves out.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <vector>

#include "tests/support/canvas.h"
#include "tests/support/x_display.h"
#include "tests/toolkit/x_fixtures.h"
#include "toolkit/frame.h"
#include "toolkit/paint.h"
#include "toolkit/rounded.h"

namespace {

constexpr int W = 200, H = 120;
constexpr unsigned long RED = 0xFF0000, BLUE = 0x0000FF, WHITE = 0xFFFFFF;

// The scene of the test at hand: what its one step draws, onto any target.
std::function<void(Display*, Drawable, GC)> scene;
Display* scene_display = nullptr;

void scene_step(Drawable target) {
    Display* d = scene_display;
    scene(d, target, DefaultGC(d, DefaultScreen(d)));
}

DrawContext context_on(Display* d) {
    DrawContext context;
    context.display = d;
    context.background = WHITE;
    context.width = W;
    context.height = H;
    context.steps.push_back({scene_step, {}});
    return context;
}

// The pixels of the scene's frame that differ from the scene drawn straight on a pixmap.
int frame_against_direct(Display* d) {
    scene_display = d;
    DrawContext context = context_on(d);
    render_frame(context);
    Pixmap direct = make_pixmap(d, W, H, WHITE);
    scene_step(direct);
    const std::vector<uint32_t> want = read_rect(d, direct, 0, 0, W, H);
    const std::vector<uint32_t> got = read_rect(d, context.buffer, 0, 0, W, H);
    int differing = 0;
    for (std::size_t i = 0; i < want.size(); ++i) differing += got[i] != want[i];
    XFreePixmap(d, direct);
    release_draw_context(context);
    return differing;
}

void dashes(Display* d, Drawable t, GC gc) {
    set_foreground(d, gc, BLUE);
    set_line_width(d, gc, 3);
    set_line_style(d, gc, LineDoubleDash);
    draw_line(d, t, gc, 10, 20, 190, 20);
    draw_rectangle(d, t, gc, 20, 40, 150, 60);
    set_line_style(d, gc, LineSolid);
    set_line_width(d, gc, 0);
}

void clipped_box(Display* d, Drawable t, GC gc) {
    set_clip_rectangle(d, gc, {30, 30, 110, 70});
    composite_rounded_box(d, t, gc, 20, 20, 160, 100, 12, {200, 210, 220}, {150, 160, 170},
                          {20, 20, 20}, 1.0);
    clear_clip(d, gc);
}

// A double-dashed line takes the GC's background between its dashes, and a rounded box the
// clip it is drawn under: both are part of what a command is named by.
TEST(PaintTest, BackgroundAndTheClipOfABoxAreNamed) {
    require_x_server();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    use_look("github-dark");
    GC gc = DefaultGC(d, DefaultScreen(d));
    struct Case {
        const char* name;
        void (*draw)(Display*, Drawable, GC);
        unsigned long background;
    };
    for (const Case& c : {Case{"dashes over red", dashes, RED},
                          Case{"dashes over blue", dashes, BLUE},
                          Case{"a box under a clip", clipped_box, WHITE}}) {
        XSetBackground(d, gc, c.background);
        scene = c.draw;
        EXPECT_EQ(frame_against_direct(d), 0) << c.name;
    }
    use_look(nullptr);
    XCloseDisplay(d);
}

#ifndef NDEBUG
// Each on a connection of its own, so that the dying child leaves the test's untouched.
void record_after(void (*set)(Display*, GC)) {
    Display* d = XOpenDisplay(nullptr);
    GC gc = DefaultGC(d, DefaultScreen(d));
    set(d, gc);
    scene_display = d;
    scene = [](Display* display, Drawable t, GC g) {
        set_foreground(display, g, BLUE);
        fill_rectangle(display, t, g, 10, 10, 50, 50);
    };
    DrawContext context = context_on(d);
    render_frame(context);
}

TEST(PaintDeathTest, GcStateANameLeavesOutIsRefused) {
    require_x_server();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        void (*set)(Display*, GC);
        const char* message;
    };
    for (const Case& c : {
             Case{[](Display* d, GC gc) { XSetFillStyle(d, gc, FillTiled); }, "tile or stipple"},
             Case{[](Display* d, GC gc) { XSetFillStyle(d, gc, FillOpaqueStippled); },
                  "tile or stipple"},
             Case{[](Display* d, GC gc) {
                      const char list[] = {2, 5};
                      XSetDashes(d, gc, 0, list, 2);
                  },
                  "dash list"},
             Case{[](Display* d, GC gc) {
                      XRectangle r{0, 0, 40, 40};
                      XSetClipRectangles(d, gc, 0, 0, &r, 1, Unsorted);
                  },
                  "clip set on the GC"},
         }) {
        EXPECT_DEATH(record_after(c.set), c.message);
    }
}

// A pen changed with Xlib in the middle of a recorded step is not the one recorded.
TEST(PaintDeathTest, APenChangedBehindTheSettersIsRefused) {
    require_x_server();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto record = [] {
        Display* d = XOpenDisplay(nullptr);
        scene_display = d;
        scene = [](Display* display, Drawable t, GC gc) {
            set_foreground(display, gc, BLUE);
            XSetForeground(display, gc, RED);
            fill_rectangle(display, t, gc, 10, 10, 50, 50);
        };
        DrawContext context = context_on(d);
        render_frame(context);
    };
    EXPECT_DEATH(record(), "changed behind the setters");
}
#endif

}  // namespace
