// Labels and Buttons: the button's states and activation, label lines, and both kinds drawn
// into pixmaps of the real X server, compared with what plain Xlib draws where they belong.
#include <gtest/gtest.h>

#include "tests/toolkit/x_fixtures.h"

#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "shell/themes.h"
#include "tests/support/x_display.h"
#include "toolkit/boxes.h"
#include "toolkit/look.h"
#include "toolkit/widgets.h"

namespace {

// ---- Button states ----------------------------------------------------------------

struct Probe {
    Button button{nullptr, 0, nullptr, 10, 10, 100, 26};  // box 10,10 - 110,36
    int runs = 0;
    Probe() {
        set_action(button, [this] { ++runs; });
    }
};

class ButtonStateTest : public ::testing::Test {
protected:
    void SetUp() override { use_look(nullptr); }
    void TearDown() override { use_look(nullptr); }
};

TEST_F(ButtonStateTest, ConstructorFields) {
    Button button(nullptr, 3, nullptr, 5, 6, 100, 30);
    EXPECT_EQ(button.base.class_name, "GtkButton");
    EXPECT_EQ(button.base.text, "Button");
    EXPECT_EQ(button.base.screen, 3);
    EXPECT_EQ(
        (std::vector{button.base.left, button.base.top, button.base.right, button.base.bottom}),
        (std::vector{5, 6, 105, 36}));
    EXPECT_TRUE(button.base.visible);
    EXPECT_TRUE(button.base.enabled);
    EXPECT_FALSE(button.base.focused);
    EXPECT_EQ(button.base.style_name, "");
    EXPECT_EQ(button.disabled_text_rgb, (Rgb{140, 140, 140}));
    EXPECT_EQ(button.result_code, 0);
    EXPECT_FALSE(button.action);
}

TEST_F(ButtonStateTest, PressAndRelease) {
    {
        Probe p;  // released inside: activated
        EXPECT_TRUE(press(p.button, 50, 20, 1));
        EXPECT_TRUE(p.button.pressed);
        EXPECT_TRUE(p.button.base.focused);
        EXPECT_TRUE(release(p.button, 60, 30, 1));
        EXPECT_FALSE(p.button.pressed);
        EXPECT_EQ(p.runs, 1);
    }
    {
        Probe p;  // released outside: back to idle, still focused, not activated
        press(p.button, 50, 20, 1);
        EXPECT_TRUE(release(p.button, 200, 20, 1));
        EXPECT_FALSE(p.button.pressed);
        EXPECT_TRUE(p.button.base.focused);
        EXPECT_EQ(p.runs, 0);
    }
    {
        Probe p;  // other mouse buttons change nothing; a release while idle is refused
        EXPECT_FALSE(press(p.button, 50, 20, 3));
        EXPECT_FALSE(p.button.base.focused);
        EXPECT_FALSE(release(p.button, 50, 20, 1));
        press(p.button, 50, 20, 1);
        EXPECT_FALSE(release(p.button, 50, 20, 2));
        EXPECT_TRUE(p.button.pressed);
        EXPECT_EQ(p.runs, 0);
    }
    {
        Probe p;  // the box includes all four edges
        EXPECT_TRUE(press(p.button, 110, 36, 1));
        release(p.button, 10, 10, 1);
        EXPECT_EQ(p.runs, 1);
        EXPECT_FALSE(press(p.button, 111, 20, 1));
        EXPECT_FALSE(press(p.button, 50, 9, 1));
    }
}

TEST_F(ButtonStateTest, HiddenAndDisabled) {
    {
        Probe p;  // hidden: a press is refused; a pending press is released without activation
        p.button.base.visible = false;
        EXPECT_FALSE(press(p.button, 50, 20, 1));
        EXPECT_FALSE(p.button.base.focused);
        p.button.base.visible = true;
        press(p.button, 50, 20, 1);
        p.button.base.visible = false;
        EXPECT_TRUE(release(p.button, 50, 20, 1));
        EXPECT_FALSE(p.button.pressed);
        EXPECT_EQ(p.runs, 0);
        // ... but a key still activates it while it is focused and enabled.
        p.button.pressed = true;
        EXPECT_TRUE(key(p.button, XK_space));
        EXPECT_TRUE(key(p.button, XK_Return));
        EXPECT_EQ(p.runs, 2);
        EXPECT_TRUE(p.button.pressed);
        EXPECT_FALSE(key(p.button, XK_a));
        EXPECT_FALSE(key(p.button, XK_KP_Enter));
        EXPECT_EQ(p.runs, 2);
    }
    {
        Probe p;  // disabled: press and key refused
        p.button.base.enabled = false;
        EXPECT_FALSE(press(p.button, 50, 20, 1));
        p.button.base.focused = true;
        EXPECT_FALSE(key(p.button, XK_Return));
        EXPECT_EQ(p.runs, 0);
    }
    {
        Probe p;  // not focused: keys go elsewhere
        EXPECT_FALSE(key(p.button, XK_Return));
        EXPECT_EQ(p.runs, 0);
    }
}

TEST_F(ButtonStateTest, ResultCodeIsRecordedBeforeTheActionRuns) {
    Button button(nullptr, 0, nullptr, 0, 0, 80, 20);
    activate(button);  // no code, no action: nothing
    EXPECT_FALSE(button.result_set);
    EXPECT_EQ(button.last_result, 0);

    std::vector<std::string> seen;
    set_action(button, [&] {
        seen.push_back(std::to_string(button.result_set) + ":" +
                       std::to_string(button.last_result));
    });
    activate(button);
    button.result_code = 7;
    activate(button);
    set_action(button, [&] { seen.push_back("replaced"); });
    button.result_code = 0;
    activate(button);
    EXPECT_EQ(seen, (std::vector<std::string>{"0:0", "1:7", "replaced"}));
    EXPECT_EQ(button.last_result, 7);
}

TEST_F(ButtonStateTest, RoundedCornersRefuseCornerPresses) {
    use_look("github-dark");
    Probe p;
    EXPECT_FALSE(press(p.button, 10, 10, 1));
    EXPECT_FALSE(press(p.button, 110, 36, 1));
    EXPECT_TRUE(press(p.button, 18, 10, 1));
    p.button.pressed = false;
    setenv("FERNKIT_ROUNDED", "off", 1);
    EXPECT_TRUE(press(p.button, 10, 10, 1));
    unsetenv("FERNKIT_ROUNDED");
}

// ---- Label lines ------------------------------------------------------------------

TEST(LabelLines, ConstructorFieldsFollowTheTheme) {
    const Theme* saved = current_theme;
    current_theme = nullptr;
    Label plain(nullptr, 0, nullptr, 1, 2, 30, 40);
    EXPECT_EQ(plain.base.class_name, "GtkLabel");
    EXPECT_EQ(plain.base.text, "Label");
    EXPECT_EQ(plain.disabled_text_rgb, (Rgb{140, 140, 140}));
    EXPECT_EQ(plain.selection_rgb, (Rgb{160, 190, 230}));
    EXPECT_EQ(plain.h_align, 0.0);
    EXPECT_EQ(plain.v_align, 0.5);
    EXPECT_TRUE(plain.mnemonics);
    EXPECT_FALSE(plain.wrap);
    EXPECT_EQ(plain.selection_start, -1);
    current_theme = find_theme("github-dark");
    Label themed(nullptr, 0, nullptr, 1, 2, 30, 40);
    EXPECT_EQ(themed.disabled_text_rgb, theme_rgb(*current_theme, ThemeColor::muted));
    current_theme = saved;

    plain.selection_start = 1;
    plain.selection_end = 2;
    set_text(plain, "new");
    EXPECT_EQ(plain.base.text, "new");
    EXPECT_EQ(plain.selection_start, -1);
    EXPECT_EQ(plain.selection_end, -1);
}

TEST(LabelLines, MnemonicsAndWrapping) {
    use_look(nullptr);
    // Without a font a byte is 8 pixels; 44 wide less two insets of 2 leaves 40: five bytes.
    Label label(nullptr, 0, nullptr, 0, 0, 44, 40);
    struct Case {
        const char* text;
        bool mnemonics, wrap;
        std::vector<std::string> lines;
    } cases[] = {
        {"&&", true, false, {"&"}},
        {"&File", true, false, {"File"}},
        {"Save&", true, false, {"Save"}},
        {"a&&&b", true, false, {"a&b"}},
        {"&&&", true, false, {"&"}},
        {"&File", false, false, {"&File"}},
        {"one\ntwo", true, false, {"one\ntwo"}},
        {"", true, true, {""}},
        {"aa bb cc", true, true, {"aa bb", "cc"}},
        {"a&a bb cc", true, true, {"aa bb", "cc"}},
        {"abcdefghijkl", true, true, {"abcdefghijkl"}},
        {"aa abcdefghijkl b", true, true, {"aa", "abcdefghijkl", "b"}},
        {"a  b", true, true, {"a  b"}},
        {"aaa  bbb", true, true, {"aaa ", "bbb"}},
    };
    for (const Case& c : cases) {
        set_text(label, c.text);
        label.mnemonics = c.mnemonics;
        label.wrap = c.wrap;
        EXPECT_EQ(layout_lines(label, nullptr), c.lines) << c.text;
    }
    // The rounded look's inset narrows the lines: 44 less two insets of 14 leaves 16.
    use_look("github-dark");
    set_text(label, "aa bb");
    EXPECT_EQ(layout_lines(label, nullptr), (std::vector<std::string>{"aa", "bb"}));
    use_look(nullptr);
}

// ---- Drawing ----------------------------------------------------------------------

constexpr int CW = 240, CH = 80;
constexpr unsigned long BACKGROUND = 0x000000;
constexpr uint32_t TEXT = 0xFAFAFA;

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        display = test_display();
        ASSERT_NE(display, nullptr);
        use_look(nullptr);
        gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
        set.display = display;
        set.screen = DefaultScreen(display);
        add_style(set, "default", {100, 150, 200}, {40, 60, 80}, {10, 20, 30}, {250, 250, 250}, 6,
                  1, "-misc-fixed-medium-r-normal--13-*");
        ASSERT_EQ(set.styles.size(), 1u);
        font = set.styles[0].font;
        line_height = font->ascent + font->descent + 2;
        got = make_pixmap(display, CW, CH, BACKGROUND);
        want = make_pixmap(display, CW, CH, BACKGROUND);
        plain = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
        XSetFont(display, plain, font->fid);
    }
    void TearDown() override {
        unsetenv("FERNKIT_ROUNDED");
        use_look(nullptr);
        XFreePixmap(display, got);
        XFreePixmap(display, want);
        XFreeGC(display, gc);
        XFreeGC(display, plain);
    }
    Label label(int x, int y, int w, int h, const std::string& text) {
        Label l(display, set.screen, &set, x, y, w, h);
        set_text(l, text);
        return l;
    }
    Button button(int x, int y, int w, int h, const std::string& text) {
        Button b(display, set.screen, &set, x, y, w, h);
        b.base.text = text;
        return b;
    }
    void clear() {
        XSetForeground(display, gc, BACKGROUND);
        XFillRectangle(display, got, gc, 0, 0, CW, CH);
        fill(0, 0, CW, CH, BACKGROUND);
    }
    // The reference drawing, by hand into `want`.
    void text_at(int x, int baseline, const std::string& text, uint32_t colour = TEXT) {
        XSetForeground(display, plain, colour);
        XDrawString(display, want, plain, x, baseline, text.data(), static_cast<int>(text.size()));
    }
    void fill(int x, int y, int w, int h, uint32_t colour) {
        XSetForeground(display, plain, colour);
        XFillRectangle(display, want, plain, x, y, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
    }
    std::vector<uint32_t> drawn() { return read_rect(display, got, 0, 0, CW, CH); }
    std::vector<uint32_t> expected() { return read_rect(display, want, 0, 0, CW, CH); }
    int width_of(const std::string& s) { return text_width(font, s); }
    // A painter onto target with the fixture's GC, until the next call.
    Painter& on(Drawable target) {
        painter = Painter{display, target, gc};
        return painter;
    }

    Display* display = nullptr;
    GC gc = nullptr;
    Painter painter;
    GC plain = nullptr;
    StyleSet set;
    XFontStruct* font = nullptr;
    int line_height = 0;
    Pixmap got = 0, want = 0;
};

TEST_F(DrawTest, LabelLinesAlignments) {
    // One line, left and centred vertically, mnemonic removed.
    Label a = label(10, 10, 200, 30, "&Status");
    draw(a, on(got));
    text_at(12, 10 + (30 - line_height) / 2 + font->ascent, "Status");
    EXPECT_EQ(drawn(), expected());

    // Right-aligned, and a line wider than the label still starts at left + inset.
    clear();
    Label right = label(10, 0, 200, 20, "right");
    right.h_align = 1.0;
    draw(right, on(got));
    Label wide = label(10, 30, 40, 20, "far too long for it");
    wide.h_align = 1.0;
    draw(wide, on(got));
    text_at(10 + 2 + (196 - width_of("right")), (20 - line_height) / 2 + font->ascent, "right");
    text_at(12, 30 + (20 - line_height) / 2 + font->ascent, "far too long for it");
    EXPECT_EQ(drawn(), expected());
}

TEST_F(DrawTest, LabelTallerThanItsBoxStartsAboveAndStopsEarly) {
    // Three wrapped lines in a box that holds two: the block is centred, so the first line
    // starts above the top; the third would pass the bottom and is not drawn.
    const int h = 2 * line_height;
    Label l = label(20, 30, 2 * width_of("MMMM") - 1 + 4, h, "MMMM WWWW XXXX");
    l.wrap = true;
    draw(l, on(got));
    const int y0 = 30 + static_cast<int>((h - 3 * line_height) * 0.5);
    ASSERT_LT(y0, 30);
    text_at(22, y0 + font->ascent, "MMMM");
    text_at(22, y0 + line_height + font->ascent, "WWWW");
    EXPECT_EQ(drawn(), expected());
}

// Pixels of one colour inside a box.
int count_in(const std::vector<uint32_t>& pixels, int x0, int y0, int x1, int y1, uint32_t c) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += pixels[static_cast<std::size_t>(y) * CW + x] == c;
    return n;
}

TEST_F(DrawTest, LabelSelectionAndDisabled) {
    const uint32_t selection = 0xA0BEE6;
    // Offsets count in the raw text ("&" included), clipped to its end.
    Label l = label(10, 10, 200, 24, "a&bcdef");
    l.show_selection = true;
    l.selection_start = 2;
    l.selection_end = 99;
    l.base.enabled = false;
    draw(l, on(got));
    const int top = 10 + (24 - line_height) / 2;
    fill(12 + width_of("a&"), top + 1, width_of("bcdef"), line_height - 2, selection);
    text_at(12, top + font->ascent, "abcdef", 0x8C8C8C);
    EXPECT_EQ(drawn(), expected());

    // No highlight for an empty range, for more than one line, or without show_selection.
    Label none = label(10, 40, 200, 30, "aa bb");
    none.show_selection = true;
    none.selection_start = 1;
    none.selection_end = 1;
    draw(none, on(got));
    none.selection_end = 3;
    none.wrap = true;
    none.base.right = none.base.left + 4 + width_of("aa");
    draw(none, on(got));
    EXPECT_EQ(count_in(drawn(), 0, 40, CW, CH, selection), 0);
}

TEST_F(DrawTest, ButtonFacesFramesAndCaption) {
    const uint32_t face = 0x6496C8, shade = 0x283C50, frame = 0x0A141E, grey = 0x8C8C8C;
    struct Case {
        const char* name;
        bool pressed, inner_frame, focused, enabled;
        uint32_t fill, caption;
    } cases[] = {
        {"normal", false, false, false, true, face, TEXT},
        {"pressed", true, false, false, true, shade, TEXT},
        {"inner frame", false, true, false, true, face, TEXT},
        {"focused", false, false, true, true, face, TEXT},
        {"disabled", false, false, false, false, face, grey},
    };
    for (const Case& c : cases) {
        clear();
        Button b = button(20, 20, 120, 34, "Refresh");
        b.pressed = c.pressed;
        b.inner_frame = c.inner_frame;
        b.base.focused = c.focused;
        b.base.enabled = c.enabled;
        draw(b, on(got));
        std::vector<uint32_t> px = drawn();
        auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * CW + x]; };
        EXPECT_EQ(at(25, 37), c.fill) << c.name;
        EXPECT_EQ(at(80, 20), frame) << c.name;  // outline
        EXPECT_EQ(at(21, 37), c.inner_frame ? frame : c.fill) << c.name;
        EXPECT_EQ(at(23, 37), c.focused ? frame : c.fill) << c.name;
        EXPECT_EQ(at(137, 37), c.focused ? frame : c.fill) << c.name;
        // The caption's ink is where plain Xlib puts the text centred in the box.
        text_at(20 + (120 - width_of("Refresh")) / 2, 20 + (34 + font->ascent - font->descent) / 2,
                "Refresh", c.caption);
        std::vector<uint32_t> reference = expected();
        std::vector<std::size_t> ink, reference_ink;
        for (std::size_t i = 0; i < px.size(); ++i) {
            if (px[i] == c.caption) ink.push_back(i);
            if (reference[i] == c.caption) reference_ink.push_back(i);
        }
        EXPECT_GT(ink.size(), 20u) << c.name;
        EXPECT_EQ(ink, reference_ink) << c.name;
    }
}

// A hidden widget paints nothing, flat or themed, over what is there already.
TEST_F(DrawTest, HiddenWidgetsDrawNothing) {
    fill(30, 30, 60, 20, TEXT);
    XSetForeground(display, gc, TEXT);
    XFillRectangle(display, got, gc, 30, 30, 60, 20);
    for (const char* theme : {static_cast<const char*>(nullptr), "github-dark"}) {
        use_look(theme);
        Label l = label(0, 0, CW, CH, "hidden");
        l.base.visible = false;
        draw(l, on(got));
        Button b = button(0, 0, CW, CH, "Hidden");
        b.base.visible = false;
        draw(b, on(got));
        EXPECT_EQ(drawn(), expected()) << (theme ? theme : "flat");
    }
}

// In the rounded look a pressed button is the face composite of its shade colour.
TEST_F(DrawTest, ThemedPressedButtonUsesTheShade) {
    use_look("github-dark");
    Button b = button(20, 20, 120, 34, "");
    b.pressed = true;
    draw(b, on(got));
    Style shaded = set.styles[0];
    shaded.face_rgb = shaded.shade_rgb;
    draw_button_face(on(want), shaded, {20, 20, 140, 54});
    EXPECT_EQ(drawn(), expected());
}

// A window the button's read-back fails on (here its left part is off the screen; an
// unmapped one, as right after XMapWindow under a window manager, fails the same way): the
// themed button is still drawn, composed over the look's backdrop. Inside its frame the
// window shows what the button draws over a backdrop it can read; the frame's anti-aliased
// edge and the shadow are blended otherwise and are left out.
TEST_F(DrawTest, ThemedButtonIntoAnUnreadableWindowIsDrawnOverTheBackdrop) {
    use_look("github-dark");
    const Rgb backdrop = rounded_look().backdrop;
    const unsigned long backdrop_pixel = (backdrop.r << 16) | (backdrop.g << 8) | backdrop.b;
    Window window = make_test_window(display, CW, CH, backdrop_pixel, true, -60, 0);
    Pixmap readable = make_pixmap(display, CW, CH, backdrop_pixel);
    for (Drawable target : {Drawable{window}, Drawable{readable}}) {
        Button b = button(10, 10, 120, 34, "Refresh");
        b.base.focused = true;
        draw(b, on(target));
    }
    // Window columns 60 and on are on the screen; the frame's inside is 13..126 by 13..40.
    const std::vector<uint32_t> shown = read_rect(display, window, 60, 13, 67, 28);
    EXPECT_EQ(shown, read_rect(display, readable, 60, 13, 67, 28));
    EXPECT_NE(std::count(shown.begin(), shown.end(), backdrop_pixel), std::ssize(shown));
    XFreePixmap(display, readable);
    XDestroyWindow(display, window);
}

}  // namespace
