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

// The scene of the test at hand: what its one step draws, with any painter.
std::function<void(Painter&)> scene;

DrawContext context_on(Display* d) {
    DrawContext context;
    context.display = d;
    context.background = WHITE;
    context.width = W;
    context.height = H;
    context.steps.push_back({[](Painter& p) { scene(p); }, {}});
    return context;
}

// The pixels of the scene's frame that differ from the scene drawn straight on a pixmap.
int frame_against_direct(Display* d) {
    DrawContext context = context_on(d);
    render_frame(context);
    Pixmap direct = make_pixmap(d, W, H, WHITE);
    Painter onto_pixmap{d, direct, DefaultGC(d, DefaultScreen(d))};
    scene(onto_pixmap);
    const std::vector<uint32_t> want = read_rect(d, direct, 0, 0, W, H);
    const std::vector<uint32_t> got = read_rect(d, context.buffer, 0, 0, W, H);
    int differing = 0;
    for (std::size_t i = 0; i < want.size(); ++i) differing += got[i] != want[i];
    XFreePixmap(d, direct);
    release_draw_context(context);
    return differing;
}

void dashes(Painter& p) {
    set_foreground(p, BLUE);
    set_line_width(p, 3);
    set_line_style(p, LineDoubleDash);
    draw_line(p, 10, 20, 190, 20);
    draw_rectangle(p, 20, 40, 150, 60);
    set_line_style(p, LineSolid);
    set_line_width(p, 0);
}

void clipped_box(Painter& p) {
    set_clip_rectangle(p, {30, 30, 110, 70});
    composite_rounded_box(p, 20, 20, 160, 100, 12, {200, 210, 220}, {150, 160, 170}, {20, 20, 20},
                          1.0);
    clear_clip(p);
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
        void (*draw)(Painter&);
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
    scene = [](Painter& p) {
        set_foreground(p, BLUE);
        fill_rectangle(p, 10, 10, 50, 50);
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
        scene = [](Painter& p) {
            set_foreground(p, BLUE);
            XSetForeground(p.display, p.gc, RED);
            fill_rectangle(p, 10, 10, 50, 50);
        };
        DrawContext context = context_on(d);
        render_frame(context);
    };
    EXPECT_DEATH(record(), "changed behind the setters");
}
#endif

}  // namespace
