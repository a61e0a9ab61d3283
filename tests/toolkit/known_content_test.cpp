// Rounded boxes on a back buffer, where the compositor knows what lies under them: the
// same pixels as on a plain pixmap that is read back every time, without a reply to wait
// for once the content is known, and records that stay within their bounds.
#include <gtest/gtest.h>

#include "tests/support/canvas.h"
#include "tests/support/x_display.h"
#include "tests/toolkit/x_fixtures.h"
#include "toolkit/known_content.h"
#include "toolkit/paint.h"
#include "toolkit/rounded.h"

namespace {

constexpr int W = 300, H = 200;
constexpr unsigned long WHITE = 0xFFFFFF, BLUE = 0x3366CC;
const Rgb FACE{246, 248, 250}, PRESSED{208, 215, 222}, FRAME{31, 35, 40};

// One script of paints, run on a back buffer and on a pixmap the compositor must read.
struct KnownContentTest : ::testing::Test {
    Display* display = test_display();
    GC gc = DefaultGC(display, DefaultScreen(display));
    Pixmap back = 0, reference = 0;

    void SetUp() override {
        use_look("github-light");
        back = make_pixmap(display, W, H, WHITE);
        reference = make_pixmap(display, W, H, WHITE);
        add_back_buffer(back, W, H);
    }
    void TearDown() override {
        remove_back_buffer(back);
        XFreePixmap(display, back);
        XFreePixmap(display, reference);
        use_look(nullptr);
    }
    void both(void (KnownContentTest::*step)(Pixmap)) {
        (this->*step)(back);
        (this->*step)(reference);
    }
    void box(Pixmap p, Rgb face) {
        ASSERT_TRUE(composite_rounded_box(display, p, gc, 40, 30, 160, 64, 8, face, face,
                                          FRAME, 1.0));
    }
    void face(Pixmap p) { box(p, FACE); }
    void pressed(Pixmap p) { box(p, PRESSED); }
    void fill_under_shadow(Pixmap p) {
        XSetForeground(display, gc, BLUE);
        fill_rectangle(display, p, gc, 20, 60, 200, 30);
    }
    void line_over_edge(Pixmap p) {
        XSetForeground(display, gc, 0x202020);
        draw_line(display, p, gc, 30, 30, 170, 80);
    }
    void expect_same(const char* step) {
        EXPECT_EQ(read_rect(display, back, 0, 0, W, H), read_rect(display, reference, 0, 0, W, H))
            << step;
    }
    // Xlib learns of a processed request only from a reply, an event or an error.
    unsigned long processed() {
        XSync(display, False);
        return LastKnownRequestProcessed(display);
    }
};

TEST_F(KnownContentTest, EveryDrawMatchesTheReadBackOne) {
    for (int i = 0; i < 4; ++i) both(&KnownContentTest::face);
    expect_same("drawn again and again");
    both(&KnownContentTest::pressed);
    expect_same("another face at the same place, nothing painted between");
    both(&KnownContentTest::fill_under_shadow);
    both(&KnownContentTest::face);
    expect_same("a fill under the shadow");
    for (int i = 0; i < 3; ++i) {
        both(&KnownContentTest::line_over_edge);
        both(&KnownContentTest::face);
        expect_same("a line over the edge, then the box");
        both(&KnownContentTest::fill_under_shadow);
        both(&KnownContentTest::pressed);
        expect_same("a fill, then the pressed face");
    }
}

TEST_F(KnownContentTest, OnceTheContentIsKnownNoReplyIsWaitedFor) {
    for (int i = 0; i < 3; ++i) {
        face(back);
        fill_under_shadow(back);
    }
    const unsigned long before = processed();
    for (int i = 0; i < 5; ++i) {
        face(back);
        fill_under_shadow(back);
    }
    pressed(back);
    XFlush(display);
    EXPECT_EQ(LastKnownRequestProcessed(display), before);
}

TEST_F(KnownContentTest, ABufferLetGoTakesItsRecordsAndPixmapsAlong) {
    face(back);
    face(back);
    EXPECT_GT(place_server_bytes(), 0u);
    const std::size_t records = place_record_count();
    remove_back_buffer(back);
    EXPECT_EQ(place_record_count(), records - 1);
    EXPECT_EQ(place_server_bytes(), 0u);
    add_back_buffer(back, W, H);
}

// Boxes at ever new places (a window resized again and again) keep the records bounded.
TEST_F(KnownContentTest, RecordsStayWithinTheirBounds) {
    for (int i = 0; i < 3 * static_cast<int>(PLACE_LIMIT); ++i) {
        ASSERT_TRUE(composite_rounded_box(display, back, gc, i % 200, 20 + i % 7, i % 200 + 60,
                                          60 + i % 7, 8, FACE, FACE, FRAME, 1.0));
        ASSERT_LE(place_record_count(), PLACE_LIMIT);
    }
    EXPECT_LE(place_record_bytes(), PLACE_RECORD_BYTES + (1u << 20));
    EXPECT_LE(place_server_bytes(), PLACE_SERVER_BYTES + (1u << 20));
}

}  // namespace
