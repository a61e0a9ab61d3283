// A rounded box drawn again and again at one place, as every frame does: what it leaves
// must not depend on how often it was drawn.
#include <gtest/gtest.h>

#include "tests/support/x_display.h"
#include "tests/toolkit/x_fixtures.h"
#include "toolkit/rounded.h"

namespace {

constexpr int W = 300, H = 200;
constexpr unsigned long WHITE = 0xFFFFFF, BLUE = 0x3366CC;
const Rgb FACE{246, 248, 250}, PRESSED{208, 215, 222}, FRAME{31, 35, 40};

struct RedrawTest : ::testing::Test {
    Display* display = test_display();
    GC gc = DefaultGC(display, DefaultScreen(display));

    void SetUp() override { use_look("github-light"); }
    void TearDown() override { use_look(nullptr); }

    void fill(Pixmap pixmap, unsigned long colour, int x, int y, int w, int h) {
        XSetForeground(display, gc, colour);
        XFillRectangle(display, pixmap, gc, x, y, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
    }
    void box(Pixmap pixmap, Rgb face) {
        ASSERT_TRUE(composite_rounded_box(display, pixmap, gc, 40, 30, 160, 64, 8, face, face,
                                          FRAME, 1.0));
    }
    std::vector<uint32_t> pixels(Pixmap pixmap) { return read_rect(display, pixmap, 0, 0, W, H); }
};

TEST_F(RedrawTest, ShadowDoesNotDarkenWithEveryDraw) {
    Pixmap once = make_pixmap(display, W, H, WHITE);
    box(once, FACE);
    Pixmap often = make_pixmap(display, W, H, WHITE);
    for (int i = 0; i < 6; ++i) box(often, FACE);
    EXPECT_EQ(pixels(often), pixels(once));
    // The shadow below the box is there at all.
    EXPECT_NE(pixel_at(display, once, 100, 70), WHITE);
    XFreePixmap(display, once);
    XFreePixmap(display, often);
}

TEST_F(RedrawTest, RepaintedContentAndOtherColoursAreTakenAsTheyAre) {
    // Something else paints under the shadow between two draws, and the box changes face
    // (a pressed button): the result is that of one draw over the new content.
    Pixmap want = make_pixmap(display, W, H, WHITE);
    fill(want, BLUE, 20, 60, 200, 30);
    box(want, PRESSED);
    Pixmap got = make_pixmap(display, W, H, WHITE);
    box(got, FACE);
    box(got, FACE);
    fill(got, BLUE, 20, 60, 200, 30);
    box(got, PRESSED);
    EXPECT_EQ(pixels(got), pixels(want));
    XFreePixmap(display, want);
    XFreePixmap(display, got);
}

}  // namespace
