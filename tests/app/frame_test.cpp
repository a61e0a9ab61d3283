// The frame renderer against the real server: frames go through the back buffer, partial
// frames repaint what changed and erase what went, batches draw once, exposures are
// repaired from the buffer in each mode, a steady frame waits for no reply, and a moved
// polyline or fill leaves what a fresh one leaves.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/x_display.h"
#include "toolkit/frame.h"
#include "toolkit/look.h"
#include "toolkit/paint.h"
#include "toolkit/rounded.h"
#include "tests/toolkit/x_fixtures.h"

namespace {

constexpr uint32_t RED = 0xFF0000;
constexpr uint32_t BLUE = 0x0000FF;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr int W = 200;
constexpr int H = 150;

// Three steps: a red left half, a green square far right, and a blue bar across the left
// half's lower edge, which overlaps the first only. Each counts its draws.
struct Steps {
    int drawn[3] = {0, 0, 0};
    unsigned long first = RED;
    int bar_width = W / 2;
};
Steps steps;
DrawContext context;

void paint_rect(Painter& p, unsigned long colour, int x, int y, int w, int h) {
    set_foreground(p, colour);
    fill_rectangle(p, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

void left_half(Painter& p) {
    ++steps.drawn[0];
    paint_rect(p, steps.first, 0, 0, W / 2, H);
}
void far_square(Painter& p) {
    ++steps.drawn[1];
    paint_rect(p, 0x00FF00, W - 20, 0, 20, 20);
}
void lower_bar(Painter& p) {
    ++steps.drawn[2];
    paint_rect(p, BLUE, 0, H - 20, steps.bar_width, 20);
}

constexpr uint64_t FIRST = 1, SECOND = 2, THIRD = 4;

class FrameTest : public ::testing::Test {
protected:
    Display* d = test_display();
    Window window = 0;
    GC gc = nullptr;
    RenderMode saved_mode = current_render_mode();

    void SetUp() override {
        ASSERT_NE(d, nullptr);
        gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
        steps = Steps{};
    }
    void TearDown() override {
        close_window();
        current_render_mode() = saved_mode;
        XFreeGC(d, gc);
    }
    void close_window() {
        release_draw_context(context);
        context = DrawContext{};
        if (window) XDestroyWindow(d, window);
        window = 0;
        XSync(d, True);
    }
    void open(RenderMode mode, int x = 0, int y = 0) {
        current_render_mode() = mode;
        window = make_test_window(d, W, H, WhitePixel(d, DefaultScreen(d)), true, x, y);
        context.display = d;
        context.window = window;
        context.background = WhitePixel(d, DefaultScreen(d));
        context.width = W;
        context.height = H;
        for (DrawStep step : {left_half, far_square, lower_bar}) context.steps.push_back({step, {}});
    }
    void paint(unsigned long rgb, int x = 0, int y = 0, int width = W, int height = H) {
        XSetForeground(d, gc, rgb);
        XFillRectangle(d, window, gc, x, y, static_cast<unsigned>(width),
                       static_cast<unsigned>(height));
        XSync(d, False);
    }
    uint32_t at(int x, int y) {
        XSync(d, False);
        return pixel_at(d, window, x, y);
    }
    std::vector<int> drawn() { return {steps.drawn[0], steps.drawn[1], steps.drawn[2]}; }
    // What the draws paint straight onto a pixmap of the window's size.
    std::vector<uint32_t> direct(std::initializer_list<DrawStep> draws) {
        Pixmap pixmap = make_pixmap(d, W, H, WHITE);
        Painter onto_pixmap{d, pixmap, DefaultGC(d, DefaultScreen(d))};
        for (const DrawStep& draw : draws) draw(onto_pixmap);
        XSync(d, False);
        std::vector<uint32_t> pixels = read_rect(d, pixmap, 0, 0, W, H);
        XFreePixmap(d, pixmap);
        return pixels;
    }
};

TEST_F(FrameTest, AFrameDrawsEveryStepIntoTheBufferAndCopiesItToTheWindow) {
    open(RenderMode::retained);
    render_frame(context);
    EXPECT_EQ(drawn(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(at(10, 10), RED);
    EXPECT_EQ(at(W - 5, 5), 0x00FF00u);
    EXPECT_EQ(at(10, H - 5), BLUE);
    EXPECT_EQ(at(W - 5, H - 5), WHITE);  // the buffer starts as the window's background
    EXPECT_TRUE(context.valid);
    EXPECT_EQ(pixel_at(d, context.buffer, 10, 10), RED);
}

TEST_F(FrameTest, APartialFrameDrawsTheNamedStepsAndRepaintsWhatChanged) {
    open(RenderMode::retained);
    render_frame(context);
    steps.first = 0x808080;
    render_steps(context, FIRST);
    // The bar's commands are painted again over the new half, without drawing its step.
    EXPECT_EQ(drawn(), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(at(10, 10), 0x808080u);
    EXPECT_EQ(at(10, H - 5), BLUE);
    render_steps(context, SECOND);
    EXPECT_EQ(drawn(), (std::vector<int>{2, 2, 1}));
}

// A step that paints less than last time leaves nothing of its old pixels: the cells it
// left are cleared and what lies there painted again, as a whole frame would.
TEST_F(FrameTest, WhatAStepNoLongerPaintsIsGone) {
    open(RenderMode::retained);
    render_frame(context);
    steps.bar_width = 20;
    render_steps(context, THIRD);
    EXPECT_EQ(at(10, H - 5), BLUE);
    EXPECT_EQ(at(50, H - 5), RED);
    EXPECT_EQ(at(W / 2 + 10, H - 5), WHITE);
    steps.bar_width = W;
    render_steps(context, THIRD);
    EXPECT_EQ(at(W - 5, H - 5), BLUE);
    steps.bar_width = 0;
    render_steps(context, THIRD);
    EXPECT_EQ(at(W - 5, H - 5), WHITE);
    EXPECT_EQ(at(10, H - 5), RED);
}

TEST_F(FrameTest, FramesAskedForInABatchAreDrawnOnce) {
    open(RenderMode::retained);
    render_frame(context);
    begin_frame_batch(context);
    render_steps(context, SECOND);
    render_frame(context);
    render_frame(context);
    EXPECT_EQ(drawn(), (std::vector<int>{1, 1, 1}));
    end_frame_batch(context);
    EXPECT_EQ(drawn(), (std::vector<int>{2, 2, 2}));
    begin_frame_batch(context);
    render_steps(context, SECOND);
    end_frame_batch(context);
    EXPECT_EQ(drawn(), (std::vector<int>{2, 3, 2}));
}

// Over a remote display every reply costs a round trip: a frame must not wait for one, and
// a frame in which nothing changed sends nothing at all.
TEST_F(FrameTest, ASteadyFrameAndARepairWaitForNoReply) {
    open(RenderMode::retained);
    render_frame(context);
    XSync(d, False);
    const unsigned long known = LastKnownRequestProcessed(d);
    const unsigned long next = NextRequest(d);
    render_steps(context, FIRST | SECOND);
    EXPECT_EQ(NextRequest(d), next);
    steps.first = 0x808080;
    render_steps(context, FIRST);
    EXPECT_TRUE(repair_exposure(context, 0, 0, W, H));
    XFlush(d);
    EXPECT_EQ(LastKnownRequestProcessed(d), known);
    EXPECT_GT(NextRequest(d), next);
}

TEST_F(FrameTest, ImmediateModeAnswersEveryExposureWithAFrameCopiedWhole) {
    open(RenderMode::immediate);
    render_frame(context);
    paint(0x123456);
    EXPECT_FALSE(repair_exposure(context, 0, 0, 50, 50));
    render_frame(context);
    EXPECT_EQ(at(10, 10), RED);
    EXPECT_EQ(at(W - 5, H - 30), WHITE);
}

TEST_F(FrameTest, RetainedCopiesTheWholeBufferBack) {
    open(RenderMode::retained);
    render_frame(context);
    paint(0x123456);
    // A small exposure still restores everything in retained mode.
    EXPECT_TRUE(repair_exposure(context, 5, 5, 2, 2));
    EXPECT_EQ(at(0, 0), RED);
    EXPECT_EQ(at(W - 1, H - 1), WHITE);
}

TEST_F(FrameTest, DirtyCopiesOnlyTheExposedRectangleClippedToTheBuffer) {
    struct Case {
        int x, y, width, height;
        std::vector<std::pair<int, int>> red, painted;
    };
    const std::vector<Case> cases = {
        {50, 80, 10, 10, {{50, 80}, {59, 89}}, {{49, 80}, {60, 89}, {50, 90}}},
        // Negative corner: the copy starts at 0.
        {-10, -20, 30, 40, {{0, 0}, {19, 19}}, {{20, 0}, {0, 20}}},
        // Entirely outside: nothing copied, still repaired.
        {W + 10, 0, 20, 20, {}, {{0, 0}}},
        // No area: the whole buffer.
        {30, 30, 0, 10, {{0, 0}, {90, 100}}, {}},
    };
    open(RenderMode::dirty);
    render_frame(context);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
        paint(0x123456);
        EXPECT_TRUE(repair_exposure(context, c.x, c.y, c.width, c.height));
        for (auto [x, y] : c.red) EXPECT_EQ(at(x, y), RED) << x << "," << y;
        for (auto [x, y] : c.painted) EXPECT_EQ(at(x, y), 0x123456u) << x << "," << y;
    }
}

// The buffer holds all the steps paint; a window grown past it shows its background there,
// and repairs from the same buffer.
TEST_F(FrameTest, AWindowLargerThanTheBufferShowsItsBackgroundBeyond) {
    open(RenderMode::retained);
    render_frame(context);
    XResizeWindow(d, window, W + 40, H + 30);
    XSync(d, False);
    paint(0x123456, 0, 0, W + 40, H + 30);
    XClearWindow(d, window);
    EXPECT_TRUE(repair_exposure(context, 0, 0, W + 40, H + 30));
    EXPECT_EQ(at(10, 10), RED);
    EXPECT_EQ(at(W + 30, H + 20), WHITE);
    EXPECT_EQ(drawn(), (std::vector<int>{1, 1, 1}));
}

// What lay off-screen or under an unmapped window is in the buffer all the same: once back,
// the window shows the current frame.
TEST_F(FrameTest, AWindowBackFromOffScreenOrUnmappedShowsTheLatestFrame) {
    open(RenderMode::retained, DisplayWidth(d, DefaultScreen(d)) - W / 2, 10);
    render_frame(context);
    XMoveWindow(d, window, 0, 0);
    XUnmapWindow(d, window);
    XSync(d, False);
    steps.first = 0x808080;
    render_frame(context);
    XMapWindow(d, window);
    XSync(d, False);
    paint(0x123456);
    EXPECT_TRUE(repair_exposure(context, 0, 0, W, H));
    EXPECT_EQ(at(10, 10), 0x808080u);
    EXPECT_EQ(at(W / 2 - 1, 5), 0x808080u);
    EXPECT_EQ(at(W - 5, 5), 0x00FF00u);
}

// A rounded box over a fill whose colour changes and a line that comes and goes: the kept
// box is composed again from what lies under it now (on the client over the fill, from a
// read-back over the line), and equals the box drawn straight onto a drawable over the same.
struct BoxScene {
    unsigned long under = RED;
    bool line = false;
};
BoxScene box_scene;

void under_box(Painter& p) {
    paint_rect(p, box_scene.under, 0, 40, W, 60);
    if (!box_scene.line) return;
    set_foreground(p, BLUE);
    draw_line(p, 0, 100, W, 100);
}
void rounded_box(Painter& p) {
    composite_rounded_box(p, 40, 50, 160, 90, 8, {246, 248, 250}, {246, 248, 250}, {31, 35, 40},
                          1.0);
}

TEST_F(FrameTest, AKeptBoxFollowsWhatLiesUnderIt) {
    use_look("github-light");
    open(RenderMode::retained);
    context.steps = {{under_box, {}}, {rounded_box, {}}};
    box_scene = BoxScene{};
    auto expect_direct = [&](const char* step) {
        render_steps(context, FIRST);
        EXPECT_EQ(read_rect(d, window, 0, 0, W, H), direct({under_box, rounded_box})) << step;
    };
    render_frame(context);
    expect_direct("first");
    box_scene.under = 0x808080;
    expect_direct("another fill");
    box_scene.line = true;
    expect_direct("a line under the shadow");
    box_scene.line = false;
    release_kept(d, context.kept);
    expect_direct("kept boxes dropped, the line gone");
    box_scene.under = RED;
    expect_direct("the first fill again");
    use_look(nullptr);
}

// A box read back again under one that is kept over it: the read-back finds what lies
// under it there, not the kept box's pixels of the frame before, which the box it keeps
// would show once the other is gone.
bool upper_shown = true;
void line_under(Painter& p) {
    if (!box_scene.line) return;
    set_foreground(p, BLUE);
    draw_line(p, 0, 88, W, 88);
}
void upper_box(Painter& p) {
    if (!upper_shown) return;
    composite_rounded_box(p, 8, 4, 192, 70, 8, {246, 248, 250}, {246, 248, 250}, {31, 35, 40},
                          1.0);
}

TEST_F(FrameTest, ABoxReadBackUnderAKeptOneFindsWhatLiesUnderIt) {
    use_look("github-light");
    open(RenderMode::retained);
    context.steps = {{line_under, {}}, {rounded_box, {}}, {upper_box, {}}};
    box_scene = BoxScene{};
    upper_shown = true;
    render_frame(context);
    box_scene.line = true;
    render_steps(context, FIRST);
    upper_shown = false;
    render_steps(context, THIRD);
    EXPECT_EQ(read_rect(d, window, 0, 0, W, H), direct({line_under, rounded_box, upper_box}));
    use_look(nullptr);
}

}  // namespace

// A wide polyline's cells are those of its segments and joins, not of all its box: where
// it was and where it is now are all a frame repaints, miter tips included, and that
// leaves what drawing it fresh leaves.
int spike_x = 60;
int spike_half = 40;  // of the base, against a height of 116: 13 is a long miter, 8 a bevel
void spike(Painter& p) {
    const short x = static_cast<short>(spike_x);
    const XPoint points[] = {{static_cast<short>(x - spike_half), 140},
                             {x, 24},
                             {static_cast<short>(x + spike_half), 140}};
    set_foreground(p, BLUE);
    set_line_width(p, 6);
    draw_lines(p, points, 3);
    set_line_width(p, 0);
}

TEST_F(FrameTest, AMovedPolylineLeavesWhatAFreshOneLeaves) {
    open(RenderMode::retained);
    context.steps = {{far_square, {}}, {spike, {}}};
    spike_x = 60;
    spike_half = 40;
    render_frame(context);
    const std::pair<int, int> moves[] = {{130, 40}, {60, 40}, {150, 13}, {100, 13}, {60, 8},
                                         {150, 40}};
    for (auto [x, half] : moves) {
        spike_x = x;
        spike_half = half;
        render_steps(context, SECOND);
        EXPECT_EQ(read_rect(d, window, 0, 0, W, H), direct({far_square, spike}))
            << x << " " << half;
    }
}

// The frame clears nothing under a fill that copies on every plane, which sets all it
// reaches; any other fill is painted over the cleared background, as it is onto a fresh one.
int fill_x = 20;
void moving_fill(Painter& p) {
    set_foreground(p, BLUE);
    fill_rectangle(p, fill_x, 30, 60, 60);
}

TEST_F(FrameTest, AMovedFillLeavesWhatAFreshOneLeavesWhateverItsFunction) {
    GC pen = DefaultGC(d, DefaultScreen(d));
    for (int function : {GXcopy, GXxor}) {
        XSetFunction(d, pen, function);
        open(RenderMode::retained);
        context.steps = {{far_square, {}}, {moving_fill, {}}};
        fill_x = 20;
        render_frame(context);
        for (int x : {50, 30, 110}) {
            fill_x = x;
            render_steps(context, SECOND);
            EXPECT_EQ(read_rect(d, window, 0, 0, W, H), direct({far_square, moving_fill}))
                << function << " " << x;
        }
        close_window();
    }
    XSetFunction(d, pen, GXcopy);
}
