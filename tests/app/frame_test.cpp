// The frame renderer's snapshot against the real server: when it is taken, what an
// exposure copies back in each mode, and when it must not be trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/event_loop.h"
#include "tests/support/x_display.h"
#include "toolkit/frame.h"
#include "toolkit/look.h"

namespace {

constexpr uint32_t RED = 0xFF0000;
constexpr uint32_t BLUE = 0x0000FF;
constexpr int W = 200;
constexpr int H = 150;

class FrameTest : public ::testing::Test {
protected:
    Display* d = test_display();
    Window window = 0;
    GC gc = nullptr;
    RenderMode saved_mode = current_render_mode();

    void SetUp() override {
        ASSERT_NE(d, nullptr);
        window_snapshot() = WindowSnapshot{};
        gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    }
    void TearDown() override {
        close_window();
        current_render_mode() = saved_mode;
        XFreeGC(d, gc);
    }
    void close_window() {
        if (window_snapshot().pixmap) XFreePixmap(d, window_snapshot().pixmap);
        window_snapshot() = WindowSnapshot{};
        frame_scene() = FrameScene{};
        if (window) XDestroyWindow(d, window);
        window = 0;
        XSync(d, True);
    }

    // A scene with the window and no draw steps: a frame only refreshes the snapshot.
    void open(RenderMode mode, int width = W, int height = H, int x = 0, int y = 0) {
        current_render_mode() = mode;
        window = make_test_window(d, width, height, WhitePixel(d, DefaultScreen(d)), true, x, y);
        frame_scene().display = d;
        frame_scene().window = window;
    }
    void paint(unsigned long rgb, int x = 0, int y = 0, int width = W, int height = H) {
        XSetForeground(d, gc, rgb);
        XFillRectangle(d, window, gc, x, y, width, height);
        XSync(d, False);
    }
    uint32_t at(int x, int y) {
        XSync(d, False);
        return pixel_at(d, window, x, y);
    }
    // The first exposure finds no snapshot; the frame drawn for it takes one of colour.
    void snapshot_of(unsigned long rgb) {
        EXPECT_FALSE(repair_exposure(d, window, 0, 0, W, H));
        paint(rgb);
        render_frame();
        XSync(d, False);
    }
    // The copies' exposure events through the loop's dispatch; the types seen. No other
    // events are selected on the test window.
    std::vector<int> drain_events() {
        XSync(d, False);
        std::vector<int> types;
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            types.push_back(event.type);
            if (event.type == GraphicsExpose || event.type == NoExpose) dispatch_event(event);
        }
        return types;
    }
};

TEST_F(FrameTest, ImmediateModeNeverSnapshots) {
    open(RenderMode::immediate);
    snapshot_of(RED);
    render_frame();
    EXPECT_EQ(window_snapshot().pixmap, 0u);
    EXPECT_TRUE(window_snapshot().exposed_once);
    EXPECT_FALSE(repair_exposure(d, window, 0, 0, W, H));
}

TEST_F(FrameTest, RetainedTakesNoSnapshotBeforeTheFirstExposure) {
    open(RenderMode::retained);
    render_frame();
    EXPECT_EQ(window_snapshot().pixmap, 0u);
    EXPECT_FALSE(repair_exposure(d, window, 0, 0, W, H));
    render_frame();
    const WindowSnapshot& snap = window_snapshot();
    EXPECT_NE(snap.pixmap, 0u);
    EXPECT_TRUE(snap.valid);
    EXPECT_EQ(snap.window, window);
    EXPECT_EQ(snap.width, W);
    EXPECT_EQ(snap.height, H);
}

TEST_F(FrameTest, RetainedCopiesTheWholeSnapshotBackAndReusesThePixmap) {
    open(RenderMode::retained);
    snapshot_of(RED);
    Pixmap first = window_snapshot().pixmap;
    render_frame();
    EXPECT_EQ(window_snapshot().pixmap, first);
    paint(BLUE);
    // A small exposure still restores everything in retained mode.
    EXPECT_TRUE(repair_exposure(d, window, 5, 5, 2, 2));
    EXPECT_EQ(at(0, 0), RED);
    EXPECT_EQ(at(W - 1, H - 1), RED);
}

TEST_F(FrameTest, DirtyCopiesOnlyTheExposedRectangleClippedToTheSnapshot) {
    struct Case {
        int x, y, width, height;
        std::vector<std::pair<int, int>> red, blue;
    };
    const std::vector<Case> cases = {
        {50, 80, 10, 10, {{50, 80}, {59, 89}}, {{49, 80}, {60, 89}, {50, 90}}},
        // Negative corner: the copy starts at 0.
        {-10, -20, 30, 40, {{0, 0}, {19, 19}}, {{20, 0}, {0, 20}}},
        // Past the right and bottom edges: copied up to the edge only.
        {W - 5, H - 5, 100, 100, {{W - 1, H - 1}, {W - 5, H - 5}}, {{W - 6, H - 1}}},
        // Entirely outside: nothing copied, still repaired.
        {W + 10, 0, 20, 20, {}, {{W - 1, 0}}},
        // No area: the whole snapshot.
        {30, 30, 0, 10, {{0, 0}, {W - 1, H - 1}}, {}},
    };
    open(RenderMode::dirty);
    snapshot_of(RED);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
        paint(BLUE);
        EXPECT_TRUE(repair_exposure(d, window, c.x, c.y, c.width, c.height));
        for (auto [x, y] : c.red) EXPECT_EQ(at(x, y), RED) << x << "," << y;
        for (auto [x, y] : c.blue) EXPECT_EQ(at(x, y), BLUE) << x << "," << y;
    }
}

TEST_F(FrameTest, AResizeInvalidatesAndTheNextFrameMakesASnapshotOfTheNewSize) {
    open(RenderMode::retained);
    snapshot_of(RED);
    XResizeWindow(d, window, W + 40, H + 30);
    XSync(d, False);
    EXPECT_FALSE(repair_exposure(d, window, 0, 0, W + 40, H + 30));
    EXPECT_FALSE(window_snapshot().valid);
    render_frame();
    EXPECT_TRUE(window_snapshot().valid);
    EXPECT_EQ(window_snapshot().width, W + 40);
    EXPECT_EQ(window_snapshot().height, H + 30);
    EXPECT_TRUE(repair_exposure(d, window, 0, 0, 1, 1));
}

TEST_F(FrameTest, AFrameOfAnUnmappedWindowKeepsTheEarlierSnapshot) {
    open(RenderMode::retained);
    snapshot_of(RED);
    XUnmapWindow(d, window);
    XSync(d, False);
    render_frame();
    XMapWindow(d, window);
    XSync(d, False);
    paint(BLUE);
    EXPECT_TRUE(repair_exposure(d, window, 0, 0, W, H));
    EXPECT_EQ(at(10, 10), RED);
}

TEST_F(FrameTest, AFrameOfAnUnmappedWindowTakesNoFirstSnapshot) {
    open(RenderMode::dirty);
    EXPECT_FALSE(repair_exposure(d, window, 0, 0, W, H));
    XUnmapWindow(d, window);
    XSync(d, False);
    render_frame();
    EXPECT_EQ(window_snapshot().pixmap, 0u);
    EXPECT_FALSE(repair_exposure(d, window, 0, 0, W, H));
}

// The copy into the snapshot cannot read what lies off-screen; the server reports the
// missed parts as GraphicsExpose on the pixmap, and copying such a snapshot back would
// put stale or undefined pixels on screen.
TEST_F(FrameTest, GraphicsExposeOnTheSnapshotMakesTheNextExposureDrawAFullFrame) {
    int screen_width = DisplayWidth(d, DefaultScreen(d));
    for (RenderMode mode : {RenderMode::retained, RenderMode::dirty}) {
        SCOPED_TRACE(static_cast<int>(mode));
        open(mode, W, H, screen_width - W / 2, 10);
        drain_events();
        snapshot_of(RED);
        EXPECT_TRUE(window_snapshot().valid);
        std::vector<int> types = drain_events();
        EXPECT_NE(std::find(types.begin(), types.end(), GraphicsExpose), types.end());
        EXPECT_FALSE(window_snapshot().valid);
        EXPECT_FALSE(repair_exposure(d, window, 0, 0, W, H));
        close_window();
    }
}

TEST_F(FrameTest, AFullyVisibleCopyOnlyBringsNoExposeAndTheSnapshotStaysValid) {
    open(RenderMode::retained);
    drain_events();
    snapshot_of(RED);
    EXPECT_TRUE(repair_exposure(d, window, 0, 0, W, H));
    std::vector<int> types = drain_events();
    EXPECT_NE(std::find(types.begin(), types.end(), NoExpose), types.end());
    EXPECT_EQ(std::find(types.begin(), types.end(), GraphicsExpose), types.end());
    EXPECT_TRUE(window_snapshot().valid);
    paint(BLUE);
    EXPECT_TRUE(repair_exposure(d, window, 0, 0, W, H));
    EXPECT_EQ(at(W - 1, 0), RED);
}

TEST_F(FrameTest, GraphicsExposeOnAnotherDrawableLeavesTheSnapshotAlone) {
    open(RenderMode::retained);
    snapshot_of(RED);
    note_graphics_expose(window);
    EXPECT_TRUE(window_snapshot().valid);
    note_graphics_expose(window_snapshot().pixmap);
    EXPECT_FALSE(window_snapshot().valid);
}

}  // namespace
