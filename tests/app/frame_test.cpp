// The frame renderer against the real server: frames go through the back buffer, partial
// frames redraw what overlaps, batches draw once, exposures are repaired from the buffer
// in each mode, and a steady frame waits for no reply.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/x_display.h"
#include "toolkit/frame.h"
#include "toolkit/look.h"
#include "toolkit/paint.h"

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
};
Steps steps;

void paint_rect(Drawable target, unsigned long colour, int x, int y, int w, int h) {
    Display* d = frame_scene().display;
    GC gc = DefaultGC(d, DefaultScreen(d));
    XSetForeground(d, gc, colour);
    fill_rectangle(d, target, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

void left_half(Drawable t) {
    ++steps.drawn[0];
    paint_rect(t, steps.first, 0, 0, W / 2, H);
}
void far_square(Drawable t) {
    ++steps.drawn[1];
    paint_rect(t, 0x00FF00, W - 20, 0, 20, 20);
}
void lower_bar(Drawable t) {
    ++steps.drawn[2];
    paint_rect(t, BLUE, 0, H - 20, W / 2, 20);
}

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
        frame_scene() = FrameScene{};
        if (window) XDestroyWindow(d, window);
        window = 0;
        XSync(d, True);
    }
    void open(RenderMode mode, int x = 0, int y = 0) {
        current_render_mode() = mode;
        window = make_test_window(d, W, H, WhitePixel(d, DefaultScreen(d)), true, x, y);
        FrameScene& scene = frame_scene();
        scene.display = d;
        scene.window = window;
        scene.background = WhitePixel(d, DefaultScreen(d));
        scene.width = W;
        scene.height = H;
        scene.steps = {left_half, far_square, lower_bar};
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
};

TEST_F(FrameTest, AFrameDrawsEveryStepIntoTheBufferAndCopiesItToTheWindow) {
    open(RenderMode::retained);
    render_frame();
    EXPECT_EQ(drawn(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(at(10, 10), RED);
    EXPECT_EQ(at(W - 5, 5), 0x00FF00u);
    EXPECT_EQ(at(10, H - 5), BLUE);
    EXPECT_EQ(at(W - 5, H - 5), WHITE);  // the buffer starts as the window's background
    EXPECT_TRUE(window_snapshot().valid);
    EXPECT_EQ(pixel_at(d, window_snapshot().pixmap, 10, 10), RED);
}

TEST_F(FrameTest, APartialFrameRedrawsTheNamedStepsAndWhatTheyPaintOver) {
    open(RenderMode::retained);
    render_frame();
    steps.first = 0x808080;
    render_steps(1u << 0);
    // The bar lies on the left half and is drawn again over it; the square is left alone.
    EXPECT_EQ(drawn(), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(at(10, 10), 0x808080u);
    EXPECT_EQ(at(10, H - 5), BLUE);
    render_steps(1u << 1);
    EXPECT_EQ(drawn(), (std::vector<int>{2, 2, 2}));
}

TEST_F(FrameTest, FramesAskedForInABatchAreDrawnOnce) {
    open(RenderMode::retained);
    render_frame();
    begin_frame_batch();
    render_steps(1u << 1);
    render_frame();
    render_frame();
    EXPECT_EQ(drawn(), (std::vector<int>{1, 1, 1}));
    end_frame_batch();
    EXPECT_EQ(drawn(), (std::vector<int>{2, 2, 2}));
    begin_frame_batch();
    render_steps(1u << 1);
    end_frame_batch();
    EXPECT_EQ(drawn(), (std::vector<int>{2, 3, 2}));
}

// Over a remote display every reply costs a round trip: a frame must not wait for one.
// Xlib learns of a processed request only from a reply, an event or an error.
TEST_F(FrameTest, ASteadyFrameAndARepairWaitForNoReply) {
    open(RenderMode::retained);
    render_frame();
    XSync(d, False);
    const unsigned long known = LastKnownRequestProcessed(d);
    render_frame();
    render_steps(1u << 0);
    EXPECT_TRUE(repair_exposure(d, window, 0, 0, W, H));
    XFlush(d);
    EXPECT_EQ(LastKnownRequestProcessed(d), known);
    EXPECT_GT(NextRequest(d), known + 1);
}

TEST_F(FrameTest, ImmediateModeAnswersEveryExposureWithAFrameOverACleanedRectangle) {
    open(RenderMode::immediate);
    render_frame();
    EXPECT_FALSE(repair_exposure(d, window, 0, 0, 50, 50));
    // As the server cleared the window's exposed part, the buffer's is cleared too.
    EXPECT_EQ(pixel_at(d, window_snapshot().pixmap, 10, 10), WHITE);
    EXPECT_EQ(pixel_at(d, window_snapshot().pixmap, 60, 60), RED);
}

TEST_F(FrameTest, RetainedCopiesTheWholeBufferBack) {
    open(RenderMode::retained);
    render_frame();
    paint(0x123456);
    // A small exposure still restores everything in retained mode.
    EXPECT_TRUE(repair_exposure(d, window, 5, 5, 2, 2));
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
    render_frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
        paint(0x123456);
        EXPECT_TRUE(repair_exposure(d, window, c.x, c.y, c.width, c.height));
        for (auto [x, y] : c.red) EXPECT_EQ(at(x, y), RED) << x << "," << y;
        for (auto [x, y] : c.painted) EXPECT_EQ(at(x, y), 0x123456u) << x << "," << y;
    }
}

TEST_F(FrameTest, ANewSizeNeedsAWholeFrameBeforeTheBufferRepairsAgain) {
    open(RenderMode::retained);
    render_frame();
    XResizeWindow(d, window, W + 40, H + 30);
    note_window_size(W + 40, H + 30);
    EXPECT_FALSE(repair_exposure(d, window, 0, 0, W + 40, H + 30));
    render_steps(1u << 1);  // a partial frame into a new buffer is a whole one
    EXPECT_EQ(drawn(), (std::vector<int>{2, 2, 2}));
    EXPECT_TRUE(window_snapshot().valid);
    EXPECT_EQ(window_snapshot().width, W + 40);
    EXPECT_EQ(window_snapshot().height, H + 30);
    EXPECT_TRUE(repair_exposure(d, window, 0, 0, 1, 1));
    EXPECT_EQ(at(W + 30, H + 20), WHITE);
}

// What lay off-screen or under an unmapped window is in the buffer all the same: once back,
// the window shows the current frame.
TEST_F(FrameTest, AWindowBackFromOffScreenOrUnmappedShowsTheLatestFrame) {
    open(RenderMode::retained, DisplayWidth(d, DefaultScreen(d)) - W / 2, 10);
    render_frame();
    XMoveWindow(d, window, 0, 0);
    XUnmapWindow(d, window);
    XSync(d, False);
    steps.first = 0x808080;
    render_frame();
    XMapWindow(d, window);
    XSync(d, False);
    paint(0x123456);
    EXPECT_TRUE(repair_exposure(d, window, 0, 0, W, H));
    EXPECT_EQ(at(10, 10), 0x808080u);
    EXPECT_EQ(at(W / 2 - 1, 5), 0x808080u);
    EXPECT_EQ(at(W - 5, 5), 0x00FF00u);
}

}  // namespace
