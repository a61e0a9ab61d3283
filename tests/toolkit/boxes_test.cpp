// Style boxes against the real X server: the rounded path (compared with the compositor
// given the derived colours written out), the plain Xlib shapes, and the GC state left.
#include <gtest/gtest.h>

#include "tests/toolkit/x_fixtures.h"

#include <cstdint>
#include <algorithm>
#include <array>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/x_display.h"
#include "toolkit/boxes.h"
#include "toolkit/look.h"
#include "toolkit/rounded.h"
#include "toolkit/styles.h"

namespace {

constexpr int W = 400, H = 160;
constexpr unsigned long BACKGROUND = 0x000080;
constexpr unsigned long SENTINEL = 0xABCDEF;

// face (100,150,200) lightened by 7 % and darkened by 5 %; frame darkened by 22 % is not used
// for styles with colours, only for a bare colour.
constexpr Rgb FACE{100, 150, 200};
constexpr Rgb FACE_TOP{111, 157, 204};
constexpr Rgb FACE_BOTTOM{95, 143, 190};
constexpr Rgb FRAME{10, 20, 30};
constexpr Rgb FACE_BORDER_DARKENED{78, 117, 156};

class BoxesTest : public ::testing::Test {
protected:
    void SetUp() override {
        display = test_display();
        ASSERT_NE(display, nullptr);
        gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
        set.display = display;
        set.screen = DefaultScreen(display);
        add_style(set, "box", FACE, {40, 40, 40}, FRAME, {250, 250, 250}, 6, 1,
                  "-misc-fixed-medium-r-normal--13-*");
        ASSERT_EQ(set.styles.size(), 1u);
        style = set.styles[0];
        font_height = style.font->ascent + style.font->descent;
        use_look("github-dark");
    }
    void TearDown() override {
        unsetenv("FERNKIT_ROUNDED");
        use_look(nullptr);
        XFreeGC(display, gc);
        for (Pixmap p : pixmaps) XFreePixmap(display, p);
    }
    Pixmap canvas() {
        pixmaps.push_back(make_pixmap(display, W, H, BACKGROUND));
        return pixmaps.back();
    }
    std::vector<uint32_t> image(Pixmap p) { return read_rect(display, p, 0, 0, W, H); }
    // A painter onto target with the fixture's GC, until the next call.
    Painter& on(Drawable target) {
        painter = Painter{display, target, gc};
        return painter;
    }
    uint32_t at(Pixmap p, int x, int y) { return pixel_at(display, p, x, y); }
    unsigned long foreground() {
        XGCValues values;
        XGetGCValues(display, gc, GCForeground, &values);
        return values.foreground;
    }
    int line_width() {
        XGCValues values;
        XGetGCValues(display, gc, GCLineWidth, &values);
        return values.line_width;
    }

    Display* display = nullptr;
    GC gc = nullptr;
    StyleSet set;
    Style style;
    int font_height = 0;
    std::vector<Pixmap> pixmaps;
    Painter painter;
};

using BoxOp = void (*)(Painter&, const Style&, const PaintRect&);

// In the rounded look each operation is one composite with its own radius and strength,
// and it leaves the GC alone.
TEST_F(BoxesTest, RoundedPathIsOneCompositeOfTheFace) {
    struct Case {
        const char* name;
        BoxOp op;
        int x0, y0, x1, y1;
        int radius;
        double strength;
    } cases[] = {
        {"draw_box", draw_box, 20, 20, 140, 54, corner_radius_for(120, 34, font_height), 1.0},
        {"draw_box panel", draw_box, 20, 20, 340, 120, 18, 1.0},
        {"fill_box",
         [](Painter& p, const Style& s, const PaintRect& box) { fill_box(p, s, box); },
         20, 20, 140, 54, corner_radius_for(120, 34, font_height), 0.5},
        {"draw_button_face", draw_button_face, 20, 20, 140, 54, 8, 1.0},
        {"draw_button_face big", draw_button_face, 20, 20, 340, 120, 8, 1.0},
        {"draw_button_face small", draw_button_face, 20, 20, 30, 26, 3, 1.0},
    };
    for (const Case& c : cases) {
        Pixmap got = canvas(), want = canvas();
        XSetForeground(display, gc, SENTINEL);
        c.op(on(got), style, {c.x0, c.y0, c.x1, c.y1});
        EXPECT_EQ(foreground(), SENTINEL) << c.name;
        ASSERT_TRUE(composite_rounded_box(on(want), c.x0, c.y0, c.x1, c.y1, c.radius,
                                          FACE_TOP, FACE_BOTTOM, FRAME, c.strength));
        EXPECT_EQ(image(got), image(want)) << c.name;
    }
}

TEST_F(BoxesTest, FillRoundedColourPanel) {
    // Pure white becomes the face in the rounded look.
    Pixmap got = canvas(), want = canvas();
    XSetForeground(display, gc, 0xFFFFFF);
    EXPECT_TRUE(fill_rounded_colour(on(got), style, {255, 255, 255}, Rounding::allowed,
                                    1.0, {10, 10, 330, 130}, White::face));
    ASSERT_TRUE(composite_rounded_box(on(want), 10, 10, 330, 130, 18, FACE_TOP,
                                      FACE_BOTTOM, FRAME, 1.0));
    EXPECT_EQ(image(got), image(want));

    // A style without colours borders the given colour with its darkened self.
    Style bare = style;
    bare.has_rgb = false;
    got = canvas(), want = canvas();
    EXPECT_TRUE(fill_rounded_colour(on(got), bare, FACE, Rounding::allowed, 0.5,
                                    {10, 10, 330, 130}, White::face));
    ASSERT_TRUE(composite_rounded_box(on(want), 10, 10, 330, 130, 18, FACE_TOP,
                                      FACE_BOTTOM, FACE_BORDER_DARKENED, 0.5));
    EXPECT_EQ(image(got), image(want));

    // Not rounded: a plain rectangle in the caller's foreground, whatever the colour says.
    struct Case {
        const char* name;
        Rounding rounding;
        const char* theme;
        int y1;
    } plain[] = {{"rounding plain", Rounding::plain, "github-dark", 130},
                 {"look off", Rounding::allowed, nullptr, 130},
                 {"compositor declines", Rounding::allowed, "github-dark", 12}};
    for (const Case& c : plain) {
        use_look(c.theme);
        got = canvas();
        XSetForeground(display, gc, 0xFFFFFF);
        EXPECT_FALSE(fill_rounded_colour(on(got), style, {255, 255, 255}, c.rounding,
                                         1.0, {10, 10, 330, c.y1}, White::face))
            << c.name;
        EXPECT_EQ(at(got, 10, 10), 0xFFFFFFu) << c.name;
        EXPECT_EQ(at(got, 329, c.y1 - 1), 0xFFFFFFu) << c.name;
        EXPECT_EQ(at(got, 330, 10), BACKGROUND) << c.name;
    }
}

// FERNKIT_ROUNDED=0: two rectangles and four quarter discs in the face colour, then four
// lines and four arcs in the frame colour.
TEST_F(BoxesTest, PlainRoundedCornersWhenTheLookIsSwitchedOff) {
    setenv("FERNKIT_ROUNDED", "0", 1);
    Pixmap p = canvas();
    const int x0 = 10, y0 = 10, x1 = 44, y1 = 44;
    draw_box(on(p), style, {x0, y0, x1, y1});
    const uint32_t face = 0x6496C8, frame = 0x0A141E, bg = BACKGROUND;
    struct Probe {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {27, 27, face},  {27, 11, face},  {11, 27, face},  {43, 27, face},  {27, 43, face},
        {13, 13, face},  {41, 13, face},  {41, 41, face},  {13, 41, face},   // quarter discs
        {27, 10, frame}, {44, 27, frame}, {27, 44, frame}, {10, 27, frame},  // lines
        {16, 10, frame}, {38, 10, frame}, {10, 16, frame}, {10, 38, frame}, {10, 10, bg},
        {44, 10, bg},    {44, 44, bg},    {10, 44, bg},  // cut corners
        {45, 27, bg},    {27, 45, bg},
    };
    for (const Probe& probe : probes) {
        EXPECT_EQ(at(p, probe.x, probe.y), probe.colour) << probe.x << "," << probe.y;
    }
    // Each corner: outside the arc, on it, inside the disc, along the diagonal.
    for (auto [cx, cy, dx, dy] : {std::array{10, 10, 1, 1}, std::array{44, 10, -1, 1},
                                  std::array{44, 44, -1, -1}, std::array{10, 44, 1, -1}}) {
        std::vector<uint32_t> diagonal;
        for (int i = 0; i < 5; ++i) diagonal.push_back(at(p, cx + i * dx, cy + i * dy));
        EXPECT_EQ(diagonal.front(), bg);
        EXPECT_NE(std::find(diagonal.begin(), diagonal.end(), frame), diagonal.end());
        EXPECT_EQ(diagonal.back(), face);
    }
    EXPECT_EQ(foreground(), style.frame_pixel);
    EXPECT_EQ(line_width(), 1);
}

TEST_F(BoxesTest, PlainFillsAndOutlines) {
    use_look(nullptr);
    // 2r = 12 is not less than the 12-pixel width: one plain rectangle.
    Pixmap p = canvas();
    const BoxFill fill = fill_box(on(p), style, {20, 20, 32, 60});
    for (auto [x, y] : {std::pair{20, 20}, {31, 20}, {20, 59}, {31, 59}}) {
        EXPECT_EQ(at(p, x, y), 0x6496C8u) << x << "," << y;
    }
    EXPECT_EQ(at(p, 32, 20), BACKGROUND);
    EXPECT_EQ(foreground(), style.face_pixel);
    EXPECT_FALSE(fill.rounded);
    EXPECT_EQ(fill.box.right, 32);
    EXPECT_EQ(fill.box.bottom, 60);

    // A style of an empty set (no colours, square corners) never takes the rounded path.
    use_look("github-dark");
    Style empty;
    empty.face_pixel = 0x112233;
    empty.frame_pixel = 0x445566;
    p = canvas();
    draw_box(on(p), empty, {20, 20, 140, 54});
    EXPECT_EQ(at(p, 20, 20), 0x445566u);
    EXPECT_EQ(at(p, 140, 54), 0x445566u);
    EXPECT_EQ(at(p, 21, 21), 0x112233u);
    EXPECT_EQ(at(p, 139, 53), 0x112233u);
    EXPECT_EQ(at(p, 141, 54), BACKGROUND);
}

// After a rounded fill_box the image already has a one-pixel border; a wider line or another
// box still gets its outline.
TEST_F(BoxesTest, OutlineAfterARoundedFill) {
    struct Case {
        const char* name;
        int line_width;
        int outline_y0;
        bool outlined;
    } cases[] = {{"width 1", 1, 20, false},
                 {"width 0", 0, 20, false},
                 {"width 2", 2, 20, true},
                 {"other box", 1, 21, true}};
    for (const Case& c : cases) {
        Style s = style;
        s.line_width = c.line_width;
        Pixmap p = canvas();
        const BoxFill fill = fill_box(on(p), s, {20, 20, 140, 54});
        ASSERT_TRUE(fill.rounded) << c.name;
        std::vector<uint32_t> filled = image(p);
        XSetForeground(display, gc, SENTINEL);
        outline_box(on(p), s, {20, c.outline_y0, 140, 54}, fill);
        EXPECT_EQ(image(p) != filled, c.outlined) << c.name;
        if (c.outlined) {
            EXPECT_EQ(at(p, 80, c.outline_y0), 0x0A141Eu) << c.name;
            EXPECT_EQ(foreground(), style.frame_pixel) << c.name;
            EXPECT_EQ(line_width(), c.line_width) << c.name;
        } else {
            EXPECT_EQ(foreground(), SENTINEL) << c.name;
        }
    }
    // Told nothing of the fill, the outline draws.
    Pixmap p = canvas();
    const BoxFill fill = fill_box(on(p), style, {20, 20, 140, 54});
    outline_box(on(p), style, {20, 20, 140, 54}, fill);
    std::vector<uint32_t> once = image(p);
    outline_box(on(p), style, {20, 20, 140, 54});
    EXPECT_NE(image(p), once);
}

}  // namespace
