// Rounded boxes: the radius, inset and hit-test rules, the renderer's pixels, and the
// compositor against the real X server (pixmaps and windows read back).
#include <gtest/gtest.h>

#include "tests/toolkit/x_fixtures.h"

#include <cstdint>
#include <vector>

#include "tests/support/x_display.h"
#include "toolkit/box_raster.h"
#include "toolkit/look.h"
#include "toolkit/rounded.h"

namespace {

constexpr Rgb GREY{100, 100, 100};
constexpr Rgb BLACK{0, 0, 0};

// A box small enough to check pixel by pixel. Top and bottom share one grey, so a pixel that
// differs from 0x64 owes it to the border, the corner or the shadow, not to a gradient.
ShapeKey ten_by_ten(double shadow_alpha) {
    ShapeKey key;
    key.width = 10;
    key.height = 10;
    key.radius = 3;
    key.border_width = 1;
    key.shadow_offset = 6;
    key.shadow_blur = 16;
    key.shadow_alpha = shadow_alpha;
    key.top_color = GREY;
    key.bottom_color = GREY;
    key.border_color = BLACK;
    key.backdrop = {13, 17, 23};
    return key;
}

// The word at box-relative (mx, my).
uint32_t at(const BoxImage& image, int mx, int my) {
    // Coordinates from -margin up to width - margin - 1 are valid and are not checked. With margin
    // 2 and width 14, the box's own corner (0, 0) is word 2 * 14 + 2 = 30. A negative mx wraps in
    // the unsigned sum, and adding the margin brings it back.
    return image
        .pixels[static_cast<std::size_t>(my + image.margin) * image.width + mx + image.margin];
}

uint32_t pattern(int x, int y) {
    // Red grows by 7 a column, green by 5 a row and blue by 1 either way, each cut to a byte: (1,
    // 2) gives 0x070A03. The top byte stays 0, so words compare directly with those read back.
    return static_cast<uint32_t>(((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x + y) & 0xFF));
}

// A pixmap whose every pixel differs from its neighbours, so a misplaced read shows.
Pixmap patterned_pixmap(Display* display, int width, int height) {
    Pixmap pixmap = make_pixmap(display, width, height, 0);
    // Reading the fresh pixmap yields an image already in the server's pixel layout; the pattern
    // is then set on the client side and sent back in one go instead of point by point.
    XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) XPutPixel(image, x, y, pattern(x, y));
    XPutImage(display, pixmap, DefaultGC(display, DefaultScreen(display)), image, 0, 0, 0, 0,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Frees the pixel data along with the image structure; the pixmap on the server keeps its
    // copy.
    XDestroyImage(image);
    return pixmap;
}

// The blend expected of the compositor, written out independently: s carries straight alpha in its
// top byte, and the division truncates. Shadow word 0x65000000 over white gives 255 * 154 / 255 =
// 154 a channel, that is 0x9A9A9A.
uint32_t blended(uint32_t s, uint32_t b) {
    uint32_t a = s >> 24;
    if (a == 255) return s & 0xFFFFFF;
    if (a == 0) return b;
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        uint32_t sc = (s >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
        out |= ((sc * a + bc * (255 - a)) / 255) << shift;
    }
    return out;
}

// Gives tests the shared test display, its default GC and the github-dark look. The look is
// process-wide, so TearDown takes it away again; a test that switches theme or sets
// FERNKIT_ROUNDED relies on that or undoes the change itself.
class RoundedTest : public ::testing::Test {
protected:
    void SetUp() override {
        display = test_display();
        ASSERT_NE(display, nullptr);
        gc = DefaultGC(display, DefaultScreen(display));
        use_look("github-dark");
    }
    void TearDown() override { use_look(nullptr); }
    // A painter onto target with the fixture's GC, until the next call.
    Painter& on(Drawable target) {
        painter = Painter{display, target, gc};
        return painter;
    }
    Display* display = nullptr;
    GC gc = nullptr;
    Painter painter;
};

TEST(RenderBoxArgb, TenByTenBoxPixels) {
    BoxImage plain = render_box_argb(ten_by_ten(0.0));
    // Without a shadow the image is the box plus 2 pixels on either side: 10 + 2 * 2 = 14.
    EXPECT_EQ(plain.margin, 2);
    EXPECT_EQ(plain.width, 14);
    EXPECT_EQ(plain.height, 14);
    // The outermost corner pixel lies outside the arc of radius 3 and stays fully transparent.
    EXPECT_EQ(at(plain, 0, 0), 0u);
    EXPECT_EQ(at(plain, 1, 1), 0xFF585858u);
    // An edge pixel is half border and half face: midway between black 0 and grey 100 is 50, or
    // 0x32.
    EXPECT_EQ(at(plain, 0, 5), 0xFF323232u);
    EXPECT_EQ(at(plain, 5, 0), 0xFF323232u);
    EXPECT_EQ(at(plain, 5, 5), 0xFF646464u);
    EXPECT_EQ(at(plain, 5, 10), 0u);
    EXPECT_EQ(at(plain, -2, -2), 0u);

    BoxImage shadowed = render_box_argb(ten_by_ten(0.45));
    // The shadow needs room around the box, so the margin grows to 24 and the side to 10 + 2 * 24
    // = 58.
    EXPECT_EQ(shadowed.margin, 24);
    EXPECT_EQ(shadowed.width, 58);
    EXPECT_EQ(shadowed.height, 58);
    // Just below the box there is shadow alone: black with alpha 101, about 0.395 of 255. The face
    // and corner checked next keep their values, as the shadow lies under them.
    EXPECT_EQ(at(shadowed, 5, 10), 101u << 24);
    EXPECT_EQ(at(shadowed, 5, 5), 0xFF646464u);
    EXPECT_EQ(at(shadowed, 1, 1), 0xFF585858u);
    // The shadow is moved down, not sideways: none above the box, some beside it.
    EXPECT_EQ(at(shadowed, 5, -20), 0u);
    EXPECT_GT(at(shadowed, -4, 8) >> 24, 0u);
}

TEST(RenderBoxArgb, GradientRunsFromTopToBottomRow) {
    ShapeKey key = ten_by_ten(0.0);
    key.width = 40;
    // An odd height gives 30 steps between first and last row, so that one row falls exactly in
    // the middle.
    key.height = 31;
    key.top_color = {0, 0, 0};
    key.bottom_color = {200, 100, 30};
    BoxImage image = render_box_argb(key);
    // Row 15 of 31 is half way: t = 15 / 30.
    EXPECT_EQ(at(image, 20, 15), 0xFF64320Fu);
    EXPECT_EQ(at(image, 20, 29), 0xFFC1611Du);  // t = 29/30: nearest of 193.3, 96.7, 29
}

TEST(RenderBoxOpaque, ComposesOverTheBackdrop) {
    BoxImage plain = render_box_opaque(ten_by_ten(0.0));
    EXPECT_EQ(plain.width, 14);
    // Where the box image is transparent the backdrop (13, 17, 23) shows unchanged, both in the
    // corner and in the margin.
    EXPECT_EQ(at(plain, 0, 0), 0x0D1117u);
    EXPECT_EQ(at(plain, -2, -2), 0x0D1117u);
    EXPECT_EQ(at(plain, 5, 5), 0x646464u);
    EXPECT_EQ(at(plain, 0, 5), 0x323232u);
    EXPECT_EQ(at(plain, 1, 1), 0x585858u);

    BoxImage shadowed = render_box_opaque(ten_by_ten(0.45));
    // Shadow alpha there is 0.3948...: the backdrop darkened to 60.5 %.
    EXPECT_EQ(at(shadowed, 5, 10), 0x080A0Eu);
    // Composed words carry no alpha, so they can be compared with pixels read from a window.
    for (uint32_t word : shadowed.pixels) ASSERT_EQ(word >> 24, 0u);
}

// The expected radii fit a base equal to the font height held between 16 and 40, times 0.5, or
// times 1.1 once the width reaches 300 or the height 90. So 299 x 89 gives 8 and 100 x 90 gives
// 17.6, rounded to 18; font height 60 counts as 40 and gives 44. Half the shorter side is the
// ceiling, which makes 300 x 20 end at 10 and 4 x 3 at 1. An empty or negative size gives 0.
TEST_F(RoundedTest, CornerRadiusRule) {
    struct Case {
        int w, h, font_height, radius;
    } cases[] = {
        {120, 26, 13, 8}, {920, 220, 0, 18},  {300, 20, 0, 10}, {4, 3, 50, 1},     {299, 89, 0, 8},
        {100, 90, 0, 18}, {400, 400, 60, 44}, {0, 0, 0, 0},     {120, 34, 20, 10}, {-10, 5, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corner_radius_for(c.w, c.h, c.font_height), c.radius)
            << c.w << "x" << c.h << " font " << c.font_height;
    }
}

TEST_F(RoundedTest, TextInsetFollowsTheLookAndFontHeight) {
    // Ascent plus descent is the height that counts, so zeroed structs with these two fields set
    // are enough and no font has to be loaded.
    XFontStruct tall{};
    tall.ascent = 20;
    tall.descent = 10;
    XFontStruct huge{};
    huge.ascent = 45;
    huge.descent = 5;
    XFontStruct small{};
    small.ascent = 11;
    small.descent = 2;
    // The inset is 0.9 of the font height held to 16 .. 40: no font and height 13 give 14.4, cut
    // to 14; height 30 gives 27; height 50 counts as 40 and gives 36.
    EXPECT_EQ(text_inset(nullptr), 14);
    EXPECT_EQ(text_inset(&small), 14);
    EXPECT_EQ(text_inset(&tall), 27);
    EXPECT_EQ(text_inset(&huge), 36);

    setenv("FERNKIT_ROUNDED", "off", 1);
    // With the look off the inset is a flat 2 whatever the font. The variable takes effect at once
    // here, without applying the look again.
    EXPECT_EQ(text_inset(&tall), 2);
    unsetenv("FERNKIT_ROUNDED");
    use_look(nullptr);
    EXPECT_EQ(text_inset(nullptr), 2);
    EXPECT_EQ(text_inset(&huge), 2);
}

TEST_F(RoundedTest, HitTestWithTheLookOnAndOff) {
    // The box spans 0 .. 100 by 0 .. 26 with both ends inside. With radius 8, (2, 2) is 8.5 away
    // from the corner's centre (8, 8) and misses, (3, 3) is 7.1 away and hits, and (8, 0) at
    // exactly 8 still hits.
    struct Case {
        int x, y;
        bool rounded, flat;
    } cases[] = {
        {0, 0, false, true},    {2, 2, false, true},     {3, 3, true, true},
        {8, 0, true, true},     {50, 13, true, true},    {0, 8, true, true},
        {100, 26, false, true}, {100, 13, true, true},   {92, 26, true, true},
        {-1, 13, false, false}, {101, 13, false, false}, {50, 27, false, false},
        {50, -1, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hit_rounded_box(c.x, c.y, 0, 0, 100, 26, 8), c.rounded) << c.x << "," << c.y;
    }
    // A radius larger than half the box is cut to it: a 10 x 10 box is a disc of radius 5.
    EXPECT_FALSE(hit_rounded_box(1, 1, 0, 0, 10, 10, 40));
    EXPECT_TRUE(hit_rounded_box(2, 2, 0, 0, 10, 10, 40));
    EXPECT_TRUE(hit_rounded_box(0, 0, 0, 0, 100, 26, 0));

    // The off switch and a missing theme must both fall back to the plain rectangle, corners
    // included.
    setenv("FERNKIT_ROUNDED", "0", 1);
    for (const Case& c : cases) {
        EXPECT_EQ(hit_rounded_box(c.x, c.y, 0, 0, 100, 26, 8), c.flat) << c.x << "," << c.y;
    }
    unsetenv("FERNKIT_ROUNDED");
    use_look(nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(hit_rounded_box(c.x, c.y, 0, 0, 100, 26, 8), c.flat) << c.x << "," << c.y;
    }
}

TEST_F(RoundedTest, TinyAndOutsideBoxes) {
    Pixmap pixmap = make_pixmap(display, 60, 60, 0x102030);
    // The last two coordinates are the far corner, not a size: this box is 2 wide and the next 2
    // high. Both are refused, and the pixmap must stay untouched.
    EXPECT_FALSE(
        composite_rounded_box(on(pixmap), 10, 10, 12, 20, 4, GREY, GREY, BLACK, 1));
    EXPECT_FALSE(
        composite_rounded_box(on(pixmap), 10, 10, 20, 12, 4, GREY, GREY, BLACK, 1));
    EXPECT_EQ(read_rect(display, pixmap, 0, 0, 60, 60), std::vector<uint32_t>(3600, 0x102030));

    // A box of 3 x 3 is the smallest tried that is accepted; the pixel read below is its middle
    // one.
    EXPECT_TRUE(
        composite_rounded_box(on(pixmap), 20, 20, 23, 23, 4, GREY, GREY, BLACK, 1));
    EXPECT_NE(pixel_at(display, pixmap, 21, 21), 0x102030u);

    // Wholly left of or above the drawable: true, and nothing sent after the geometry query.
    for (int shift : {0, 1}) {
        int x0 = shift ? 10 : -200, y0 = shift ? -200 : 10;
        // NextRequest is the serial number the next request will get, so the difference of two
        // readings counts the requests sent between them.
        unsigned long before = NextRequest(display);
        EXPECT_TRUE(composite_rounded_box(on(pixmap), x0, y0, x0 + 50, y0 + 50, 8, GREY,
                                          GREY, BLACK, 1.0));
        EXPECT_EQ(NextRequest(display) - before, 1u);
    }
    XFreePixmap(display, pixmap);
}

// The shape a box draws comes from the look in force at the call: its shadow, scaled by the
// strength, and its backdrop; a radius past half the shorter side is cut to that half.
TEST_F(RoundedTest, ShapeKeyTakesTheCurrentLook) {
    const Rgb top{200, 100, 50}, bottom{180, 90, 40}, border{10, 20, 30};
    struct Case {
        const char* theme;
        int w, h, radius;
        double strength;
        int want_radius;
        double want_alpha;
        Rgb want_backdrop;
    } cases[] = {{"github-dark", 121, 35, 40, 0.5, 17, 0.225, {13, 17, 23}},
                 {"github-light", 200, 90, 8, 1.0, 8, 0.18, {255, 255, 255}},
                 {"github-light", 60, 300, 31, 0.0, 30, 0.0, {255, 255, 255}}};
    for (const Case& c : cases) {
        use_look(c.theme);
        ShapeKey want;
        want.width = c.w;
        want.height = c.h;
        want.radius = c.want_radius;
        want.border_width = 1;
        want.shadow_offset = 6;
        want.shadow_blur = 16;
        want.shadow_alpha = c.want_alpha;
        want.top_color = top;
        want.bottom_color = bottom;
        want.border_color = border;
        want.backdrop = c.want_backdrop;
        ShapeKey got = shape_key_for(c.w, c.h, c.radius, top, bottom, border, c.strength);
        // The alpha is a product of doubles and is compared with a tolerance first; copying the
        // wanted value over then lets the exact comparison cover the remaining fields.
        EXPECT_DOUBLE_EQ(got.shadow_alpha, want.shadow_alpha) << c.theme << " " << c.w;
        got.shadow_alpha = want.shadow_alpha;
        EXPECT_EQ(got, want) << c.theme << " " << c.w << "x" << c.h;
    }
}

TEST_F(RoundedTest, StrengthIsPartOfTheCacheKey) {
    Pixmap pixmap = make_pixmap(display, 200, 200, 0);
    // A colour no other test in this program section uses with this size, so both shapes are new
    // to the cache and the count must rise by two.
    const Rgb odd{1, 2, 3};
    std::size_t before = shape_cache_size();
    ASSERT_TRUE(composite_rounded_box(on(pixmap), 30, 30, 107, 71, 8, odd, odd, odd, 1.0));
    ASSERT_TRUE(composite_rounded_box(on(pixmap), 30, 30, 107, 71, 8, odd, odd, odd, 0.5));
    EXPECT_EQ(shape_cache_size(), before + 2);
    // Moved by 10 both ways but still 77 x 41: the place is not part of the key, so nothing is
    // added.
    ASSERT_TRUE(composite_rounded_box(on(pixmap), 40, 40, 117, 81, 8, odd, odd, odd, 0.5));
    EXPECT_EQ(shape_cache_size(), before + 2);
    XFreePixmap(display, pixmap);
}

TEST_F(RoundedTest, ShapeCacheEmptiesWhenPast1024) {
    Pixmap pixmap = make_pixmap(display, 20, 20, 0);
    int next = 0;
    // Boxes outside the drawable: each still enters the cache, at one request apiece.
    auto add_new = [&] {
        // The counter is spread over two channels, which keeps the colours distinct far beyond the
        // 3000 allowed below.
        Rgb colour{next % 256, next / 256 % 256, 77};
        ++next;
        composite_rounded_box(on(pixmap), 100, 100, 110, 110, 3, colour, colour, colour,
                              0.25);
    };
    // Earlier tests may have left any number of entries. Adding until the size drops reaches a
    // known state: the cache was just emptied and holds the newest entry.
    for (std::size_t last = shape_cache_size();;) {
        add_new();
        std::size_t now = shape_cache_size();
        if (now < last) break;
        last = now;
        ASSERT_LT(next, 3000);
    }
    ASSERT_EQ(shape_cache_size(), 1u);
    // One entry plus 1024 makes 1025: the size is tested before inserting, so the limit can be
    // passed by one, and the next new shape clears the cache first.
    for (int i = 0; i < 1024; ++i) add_new();
    EXPECT_EQ(shape_cache_size(), 1025u);
    add_new();
    EXPECT_EQ(shape_cache_size(), 1u);
    XFreePixmap(display, pixmap);
}

// Every pixel of the image rectangle is the cached word blended over what was there, and
// nothing outside it changes; a box cut by the drawable's edge is clipped, not shifted.
TEST_F(RoundedTest, BlendsOverTheDrawableContent) {
    const int W = 200, H = 120;
    const Rgb top{200, 100, 50}, bottom{180, 90, 40}, border{10, 20, 30};
    struct Case {
        int x0, y0, x1, y1;
        double strength;
    } cases[] = {{40, 30, 160, 64, 0.0},
                 {40, 30, 160, 64, 1.0},
                 {-30, -10, 90, 50, 1.0},
                 {150, 90, 260, 140, 0.5}};
    for (const Case& c : cases) {
        Pixmap pixmap = patterned_pixmap(display, W, H);
        ASSERT_TRUE(composite_rounded_box(on(pixmap), c.x0, c.y0, c.x1, c.y1, 8, top,
                                          bottom, border, c.strength));
        BoxImage shape =
            render_box_argb(shape_key_for(c.x1 - c.x0, c.y1 - c.y0, 8, top, bottom, border, c.strength));
        std::vector<uint32_t> got = read_rect(display, pixmap, 0, 0, W, H);
        int wrong = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Position inside the image, whose corner lies one margin up and left of the box;
                // with margin 24, a box at (40, 30) starts its image at (16, 6).
                int i = x - (c.x0 - shape.margin), k = y - (c.y0 - shape.margin);
                uint32_t want = pattern(x, y);
                if (i >= 0 && i < shape.width && k >= 0 && k < shape.height)
                    want =
                        blended(shape.pixels[static_cast<std::size_t>(k) * shape.width + i], want);
                // Mismatches are counted in full, but the first five alone are printed, so a
                // broken blend does not flood the log.
                if (got[static_cast<std::size_t>(y) * W + x] != want && wrong++ < 5)
                    ADD_FAILURE() << "box " << c.x0 << "," << c.y0 << " strength " << c.strength
                                  << " pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(wrong, 0);
        XFreePixmap(display, pixmap);
    }
}

// Not viewable yet, or partly off-screen: the read-back fails with BadMatch, which must not
// end the process; the box is composed over the backdrop instead.
TEST_F(RoundedTest, UnreadableWindowsGetTheBackdropComposite) {
    const Rgb face{200, 100, 50};
    Window unmapped = make_test_window(display, 200, 100, 0x00FF00, false);
    EXPECT_TRUE(
        composite_rounded_box(on(unmapped), 20, 20, 140, 54, 8, face, face, BLACK, 1.0));
    // Waits until the server has handled the requests, so an error still on its way would surface
    // before the window goes.
    XSync(display, False);
    XDestroyWindow(display, unmapped);

    PrivateXServer server("640x480x24");
    ASSERT_NE(server.display, nullptr);
    Display* d = server.display;
    // At x = -60 the window's first 60 columns lie off the screen, and the box with its margin
    // reaches into them.
    Window window = make_test_window(d, 200, 100, 0x00FF00, true, -60, 40);
    Painter onto_window{d, window, DefaultGC(d, DefaultScreen(d))};
    ASSERT_TRUE(composite_rounded_box(onto_window, 20, 20, 140, 54, 8, face, face, BLACK, 1.0));
    BoxImage opaque = render_box_opaque(shape_key_for(120, 34, 8, face, face, BLACK, 1.0));
    const int ox = 20 - opaque.margin, oy = 20 - opaque.margin;
    // Window columns 60 .. 199 are on the screen and can be read.
    std::vector<uint32_t> got = read_rect(d, window, 60, 0, 140, 100);
    ASSERT_EQ(got.size(), 140u * 100u);
    int wrong = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 60; x < 200; ++x) {
            // There is no test for i < 0: x starts at 60 and ox is at most 20. The rows do need
            // both bounds.
            int i = x - ox, k = y - oy;
            uint32_t want = 0x00FF00;
            if (i < opaque.width && k >= 0 && k < opaque.height)
                want = opaque.pixels[static_cast<std::size_t>(k) * opaque.width + i];
            // The read began at column 60, hence the shift in the index.
            if (got[static_cast<std::size_t>(y) * 140 + x - 60] != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The words are written as 0x00RRGGBB: a visual with other channels (16 and 8 bits, or
// 10 bits a channel at depth 30) draws flat.
TEST(RoundedVisual, VisualsWithoutEightBitChannelsAreRefused) {
    for (const char* screen : {"320x200x16", "320x200x8", "320x200x30"}) {
        PrivateXServer server(screen);
        ASSERT_NE(server.display, nullptr) << screen;
        Display* d = server.display;
        // The pixmap takes the screen's own depth, because a GC can be used only on drawables of
        // the depth it was made for.
        Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), 100, 100,
                                      static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
        Painter onto_pixmap{d, pixmap, DefaultGC(d, DefaultScreen(d))};
        EXPECT_FALSE(composite_rounded_box(onto_pixmap, 10, 10, 60, 40, 8, GREY, GREY, BLACK, 1.0))
            << screen;
    }
}

}  // namespace
