// Styles, fonts and the three caches against the real X server; the cache switch in fresh
// processes (it is read once per process).
#include <gtest/gtest.h>

#include "tests/toolkit/x_fixtures.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/x_display.h"
#include "toolkit/look.h"
#include "toolkit/styles.h"

// Every colour allocation of this program passes here on its way to libX11, so the tests
// see exactly what is asked of the server and can make one allocation fail.
namespace alloc_spy {
// Counts requests that are made to fail as well as those passed on. Tests set it to 0 before the
// calls they want to measure.
int calls = 0;
XColor last_request{};
// Good for one allocation: the next call clears it and reports failure.
bool fail_next = false;
}  // namespace alloc_spy

extern "C" Status XAllocColor(Display* display, Colormap colormap, XColor* colour) {
    using Real = Status (*)(Display*, Colormap, XColor*);
    // RTLD_NEXT finds the definition after this one in search order, the library's own; looking up
    // the plain name could find this function again and recurse.
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XAllocColor"));
    ++alloc_spy::calls;
    // Copied before the real call, which overwrites the structure with the colour actually
    // granted.
    alloc_spy::last_request = *colour;
    if (alloc_spy::fail_next) {
        alloc_spy::fail_next = false;
        return 0;
    }
    return real(display, colormap, colour);
}

namespace {

// Run as a child with PIDPULSE_CACHE_PROBE set: one round of cached calls, optionally a
// change of FERNKIT_NO_CACHE, a second round, and a report of what the caches did.
const bool cache_probe_ran = [] {
    const char* probe = std::getenv("PIDPULSE_CACHE_PROBE");
    if (!probe) return false;
    Display* display = XOpenDisplay(nullptr);
    // A status other than 0 reaches the parent through pclose and spoils the expected text.
    if (!display) _exit(3);
    int screen = DefaultScreen(display);
    XFontStruct* first = load_font_cached(display, "fixed");
    text_width(first, "probe");
    pixel_for_rgb(display, screen, {1, 2, 3});
    // Sets the variable to the opposite of what the first round saw. If the switch were read
    // again, the second round would behave differently and the report would change.
    if (std::string(probe) == "flip") {
        if (cache_disabled()) {
            unsetenv("FERNKIT_NO_CACHE");
        } else {
            setenv("FERNKIT_NO_CACHE", "1", 1);
        }
    }
    XFontStruct* second = load_font_cached(display, "fixed");
    // Measures with the first font again, not the second, so the width key stays the same and a
    // working cache ends with one entry.
    text_width(first, "probe");
    pixel_for_rgb(display, screen, {1, 2, 3});
    std::printf("fonts=%s widths=%zu allocs=%d\n", first == second ? "same" : "new",
                text_width_cache_size(), alloc_spy::calls);
    // _exit does not flush stdio buffers, so without this the report would be lost in the pipe.
    std::fflush(stdout);
    _exit(0);
}();

// Starts this same program again as a probe and returns what it printed. Null removes
// FERNKIT_NO_CACHE even if the parent has it set; the quotes keep an empty value and the blank in
// "1 " intact through the shell.
std::string run_cache_probe(const char* value, const char* mode) {
    char self[4096];
    // readlink adds no terminator, so one byte is held back for the one written below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "no self";
    self[n] = '\0';
    std::string command =
        value ? "env FERNKIT_NO_CACHE='" + std::string(value) + "' " : "env -u FERNKIT_NO_CACHE ";
    command += "PIDPULSE_CACHE_PROBE=" + std::string(mode) + " ";
    command += "'" + std::string(self) + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    int status = pclose(pipe);
    // A failed probe adds its wait status to the text, so it cannot match an expected report and
    // the cause shows in the failure message.
    if (status != 0) out += "status " + std::to_string(status);
    return out;
}

// The test server's TrueColor visual needs no colour allocation at all.
const std::string CACHED = "fonts=same widths=1 allocs=0\n";
const std::string UNCACHED = "fonts=new widths=0 allocs=0\n";

TEST(CacheSwitch, ReadOnceFromTheEnvironment) {
    ASSERT_FALSE(cache_probe_ran);
    require_x_server();  // the probes open DISPLAY's server
    struct Case {
        const char* value;
        // Exactly "1" and "on" disable the caches; other case, longer words and a trailing blank
        // leave them on.
        const std::string& result;
    } cases[] = {{"1", UNCACHED}, {"on", UNCACHED}, {nullptr, CACHED}, {"On", CACHED},
                 {"yes", CACHED}, {"true", CACHED}, {"0", CACHED},     {"11", CACHED},
                 {"", CACHED},    {"1 ", CACHED},   {"off", CACHED}};
    for (const Case& c : cases) {
        EXPECT_EQ(run_cache_probe(c.value, "keep"), c.result) << (c.value ? c.value : "(unset)");
    }
    // A change after the first cached call is not seen.
    EXPECT_EQ(run_cache_probe("1", "flip"), UNCACHED);
    EXPECT_EQ(run_cache_probe(nullptr, "flip"), CACHED);
}

// Starts and ends without a theme, so insets are the flat ones unless a test picks a look. The
// caches are shared by the tests of the process, which is why sizes are compared with an earlier
// reading.
class StylesTest : public ::testing::Test {
protected:
    void SetUp() override {
        display = test_display();
        ASSERT_NE(display, nullptr);
        screen = DefaultScreen(display);
        use_look(nullptr);
    }
    void TearDown() override { use_look(nullptr); }
    Display* display = nullptr;
    int screen = 0;
};

TEST_F(StylesTest, FontsAreLoadedOnceAndFailuresRetried) {
    // The request serial shows whether a call went to the server: if it has not moved, the answer
    // came from the client side.
    unsigned long before = NextRequest(display);
    EXPECT_EQ(load_font_cached(display, ""), nullptr);
    EXPECT_EQ(NextRequest(display), before);

    XFontStruct* font = load_font_cached(display, "-misc-fixed-medium-r-normal--13-*");
    ASSERT_NE(font, nullptr);
    before = NextRequest(display);
    EXPECT_EQ(load_font_cached(display, "-misc-fixed-medium-r-normal--13-*"), font);
    EXPECT_EQ(NextRequest(display), before);

    // A failed load must not be cached: the second attempt has to send requests again, as the font
    // might have become available.
    for (int attempt = 0; attempt < 2; ++attempt) {
        before = NextRequest(display);
        EXPECT_EQ(load_font_cached(display, "-no-such-foundry-font--99-*"), nullptr);
        EXPECT_GT(NextRequest(display), before) << "attempt " << attempt;
    }
}

TEST_F(StylesTest, TextWidthsPerFontAndText) {
    // Without a font each byte counts as 8 pixels, so three bytes give 24.
    EXPECT_EQ(text_width(nullptr, "abc"), 24);
    EXPECT_EQ(text_width(nullptr, ""), 0);

    XFontStruct* cached = load_font_cached(display, "fixed");
    XFontStruct* other = XLoadQueryFont(display, "fixed");  // same face, another resource id
    ASSERT_NE(cached, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(cached->fid, other->fid);
    const std::string text = "width entry per font";
    std::size_t before = text_width_cache_size();
    EXPECT_EQ(text_width(cached, text),
              XTextWidth(cached, text.data(), static_cast<int>(text.size())));
    EXPECT_EQ(text_width_cache_size(), before + 1);
    // The repeated call must give the same width without adding an entry.
    EXPECT_EQ(text_width(cached, text),
              XTextWidth(cached, text.data(), static_cast<int>(text.size())));
    EXPECT_EQ(text_width_cache_size(), before + 1);
    text_width(other, text);
    // The same text in the same face still gets a second entry, because the two fonts are separate
    // resources.
    EXPECT_EQ(text_width_cache_size(), before + 2);
    // Text holding a NUL byte is measured whole and keyed whole.
    std::string with_nul("ab\0cd", 5);
    EXPECT_EQ(text_width(cached, with_nul), XTextWidth(cached, with_nul.data(), 5));
    XFreeFont(display, other);
}

TEST_F(StylesTest, WidthCacheEmptiesWhenPastItsLimit) {
    XFontStruct* font = load_font_cached(display, "fixed");
    ASSERT_NE(font, nullptr);
    int next = 0;
    // The running number makes each text new, so one call means one more entry unless the cache is
    // emptied.
    auto add_new = [&] { text_width(font, "clear-test " + std::to_string(next++)); };
    // Add until the cache has just been emptied: it then holds the one new entry.
    for (std::size_t last = text_width_cache_size();;) {
        add_new();
        std::size_t now = text_width_cache_size();
        if (now < last) break;
        last = now;
        // Ends the loop with a failure if the cache never shrinks.
        ASSERT_LT(next, 20000);
    }
    ASSERT_EQ(text_width_cache_size(), 1u);
    // The one entry present plus the limit makes limit + 1.
    for (std::size_t i = 0; i < TEXT_WIDTH_CACHE_LIMIT; ++i) add_new();
    // One past the limit goes in normally; the next first empties the cache.
    EXPECT_EQ(text_width_cache_size(), TEXT_WIDTH_CACHE_LIMIT + 1);
    add_new();
    EXPECT_EQ(text_width_cache_size(), 1u);
}

// On a TrueColor visual of 8 bits a channel the pixel is what the server would allocate,
// computed without a round trip.
TEST_F(StylesTest, TrueColourPixelsAreComputedAsTheServerWouldAllocateThem) {
    for (Rgb rgb : {Rgb{0, 0, 0}, Rgb{255, 254, 253}, Rgb{1, 128, 255}, Rgb{13, 17, 23}}) {
        XColor asked{};
        // XColor channels have 16 bits; the 8-bit value goes into the upper byte, so 255 becomes
        // 0xFF00.
        asked.red = static_cast<unsigned short>(rgb.r << 8);
        asked.green = static_cast<unsigned short>(rgb.g << 8);
        asked.blue = static_cast<unsigned short>(rgb.b << 8);
        asked.flags = DoRed | DoGreen | DoBlue;
        ASSERT_TRUE(XAllocColor(display, DefaultColormap(display, screen), &asked));
        // Reset after the test's own allocation, so what is counted next comes from pixel_for_rgb.
        alloc_spy::calls = 0;
        EXPECT_EQ(pixel_for_rgb(display, screen, rgb), asked.pixel);
        EXPECT_EQ(alloc_spy::calls, 0);
    }
}

// Elsewhere (a 16-bit visual) the server is asked, once per colour.
TEST(StylesOtherVisualTest, PixelsAreAskedForWithChannelsShiftedByEight) {
    // At 16 bits the channels are narrower than 8 bits, so the shortcut for computing the pixel
    // does not apply.
    PrivateXServer x("640x480x16");
    ASSERT_NE(x.display, nullptr);
    Display* display = x.display;
    const int screen = DefaultScreen(display);
    alloc_spy::calls = 0;
    unsigned long pixel = pixel_for_rgb(display, screen, {255, 254, 253});
    EXPECT_EQ(alloc_spy::calls, 1);
    // The low byte stays 0: 254 is sent as 0xFE00, not repeated as 0xFEFE.
    EXPECT_EQ(alloc_spy::last_request.red, 0xFF00);
    EXPECT_EQ(alloc_spy::last_request.green, 0xFE00);
    EXPECT_EQ(alloc_spy::last_request.blue, 0xFD00);
    EXPECT_EQ(alloc_spy::last_request.flags, DoRed | DoGreen | DoBlue);
    // The second call must find the pixel in the cache, leaving the count at 1.
    EXPECT_EQ(pixel_for_rgb(display, screen, Rgb{255, 254, 253}), pixel);
    EXPECT_EQ(alloc_spy::calls, 1);

    // A refused allocation gives black and is not remembered.
    alloc_spy::fail_next = true;
    EXPECT_EQ(pixel_for_rgb(display, screen, {3, 250, 7}), BlackPixel(display, screen));
    EXPECT_NE(pixel_for_rgb(display, screen, {3, 250, 7}), BlackPixel(display, screen));
    // One for the first colour, one refused, and one for the retry, which shows that the black
    // fallback was not cached.
    EXPECT_EQ(alloc_spy::calls, 3);
}

TEST_F(StylesTest, AddStyleFillsPixelsColoursAndFont) {
    StyleSet set;
    set.display = display;
    set.screen = screen;
    // Nothing may be printed here, even for the font that does not exist: a fallback that loads is
    // not reported.
    testing::internal::CaptureStdout();
    add_style(set, "default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, 6, 1,
              "-misc-fixed-medium-r-normal--13-*");
    add_style(set, "fallback", {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, 0, 2,
              "-no-such-foundry-font--99-*");
    add_style(set, "nameless", {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, 0, 2, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(set.styles.size(), 3u);

    const Style& style = set.styles[0];
    // Pixels are the channels in hexadecimal: 225 is 0xE1, 120 is 0x78, 60 is 0x3C and 20 is 0x14.
    EXPECT_EQ(style.face_pixel, 0xE1E1E1u);
    EXPECT_EQ(style.shade_pixel, 0x787878u);
    EXPECT_EQ(style.frame_pixel, 0x3C3C3Cu);
    EXPECT_EQ(style.text_pixel, 0x141414u);
    EXPECT_EQ(style.face_rgb, (Rgb{225, 225, 225}));
    EXPECT_EQ(style.text_rgb, (Rgb{20, 20, 20}));
    EXPECT_TRUE(style.has_rgb);
    EXPECT_EQ(style.corner_radius, 6);
    EXPECT_EQ(style.line_width, 1);
    EXPECT_EQ(style.name, "default");
    // The pointers are equal because the style takes its font from the cache and does not load a
    // copy.
    EXPECT_EQ(style.font, load_font_cached(display, "-misc-fixed-medium-r-normal--13-*"));
    // An unknown name and an empty one both end at "fixed".
    EXPECT_EQ(set.styles[1].font, load_font_cached(display, "fixed"));
    EXPECT_EQ(set.styles[2].font, load_font_cached(display, "fixed"));
    EXPECT_EQ(set.styles[1].line_width, 2);
}

// A server whose font path holds no font at all: every load fails.
TEST(AddStyleWithoutFonts, ReportsTheNamesTriedAndSkipsTheStyle) {
    // The font path belongs to the server and affects all its clients, so it is changed on a
    // private one.
    PrivateXServer server("320x200x24");
    ASSERT_NE(server.display, nullptr);
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/fontless-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The first line of fonts.dir is the number of fonts it lists: a valid directory with none in
    // it.
    std::ofstream(std::string(dir) + "/fonts.dir") << "0\n";
    char* path[] = {dir};
    XSetFontPath(server.display, path, 1);
    XSync(server.display, False);

    StyleSet set;
    set.display = server.display;
    struct Case {
        const char* font_name;
        const char* message;
    } cases[] = {
        {"-misc-fixed-medium-r-normal--13-*",
         "Failed to load any font (tried: -misc-fixed-medium-r-normal--13-*, fixed, helvetica)\n"},
        {"", "Failed to load any font (tried: fixed, helvetica)\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        add_style(set, "default", {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, 6, 1, c.font_name);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    EXPECT_TRUE(set.styles.empty());
    // With no style stored, the result is a default Style: no font, no RGB values, line width 1.
    Style empty = find_style(set, "default");
    EXPECT_EQ(empty.font, nullptr);
    EXPECT_FALSE(empty.has_rgb);
    EXPECT_EQ(empty.line_width, 1);
    // The file has to go first, as rmdir removes only empty directories.
    std::remove((std::string(dir) + "/fonts.dir").c_str());
    rmdir(dir);
}

TEST(FindStyle, FirstOfANameElseTheCurrentStyle) {
    auto named = [](const char* name, int radius) {
        Style style;
        style.name = name;
        style.corner_radius = radius;
        return style;
    };
    StyleSet set;
    // Two styles share the name "a"; the radius tells which one was found.
    set.styles = {named("a", 1), named("b", 2), named("a", 3)};
    EXPECT_EQ(find_style(set, "a").corner_radius, 1);
    EXPECT_EQ(find_style(set, "b").corner_radius, 2);
    set.current = 1;
    // An empty name and "A" match nothing, so the current style, "b", is returned; names are
    // case-sensitive.
    EXPECT_EQ(find_style(set, "").corner_radius, 2);
    EXPECT_EQ(find_style(set, "A").corner_radius, 2);
    // A current index outside the list, too large or negative, is set to 0 in the set itself, and
    // the first style is returned.
    set.current = 5;
    EXPECT_EQ(find_style(set, "nope").corner_radius, 1);
    EXPECT_EQ(set.current, 0);
    set.current = -1;
    EXPECT_EQ(find_style(set, "").corner_radius, 1);
    EXPECT_EQ(set.current, 0);

    StyleSet empty;
    empty.current = 3;
    Style none = find_style(empty, "a");
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.font, nullptr);
    EXPECT_EQ(none.face_pixel, 0u);
    EXPECT_EQ(none.frame_rgb, (Rgb{}));
    EXPECT_FALSE(none.has_rgb);
    EXPECT_EQ(none.corner_radius, 0);
    EXPECT_EQ(none.line_width, 1);
    // With no styles there is nothing to correct the index to, and it is left alone.
    EXPECT_EQ(empty.current, 3);
}

TEST(FitText, WithoutAFontEveryByteIsEightPixels) {
    const Style no_font;
    struct Case {
        const char* text;
        int max_width;
        const char* fitted;
    } cases[] = {
        {"abcdef", 48, "abcdef"},
        {"abcdef", 47, "ab..."},
        {"abcdef", 40, "ab..."},
        {"abcdef", 39, "a..."},
        {"abcdef", 24, "..."},
        {"abcdef", 23, "ab"},
        {"abcdef", 20, "ab"},
        {"abcdef", 8, "a"},
        {"abcdef", 7, ""},
        {"abcdef", 0, ""},
        {"abcdef", -3, ""},
        {"", 10, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_text(no_font, c.text, c.max_width), c.fitted)
            << c.text << " into " << c.max_width;
    }
}

// draw_text_centered against the same string drawn with plain Xlib where it belongs.
class CenteredTextTest : public StylesTest {
protected:
    void SetUp() override {
        StylesTest::SetUp();
        style.font = load_font_cached(display, "-misc-fixed-medium-r-normal--13-*");
        ASSERT_NE(style.font, nullptr);
        style.text_pixel = 0xF0E0D0;
        gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
    }
    void TearDown() override {
        XFreeGC(display, gc);
        StylesTest::TearDown();
    }
    // Draws with draw_text_centered and by hand; true when both images are equal.
    void expect_drawn_at(int x0, int y0, int x1, int y1, const std::string& text,
                         const std::string& shown, int x, int y) {
        Pixmap got = make_pixmap(display, 200, 60, 0x101010);
        Pixmap want = make_pixmap(display, 200, 60, 0x101010);
        Painter painter{display, got, gc};
        draw_text_centered(painter, style, x0, y0, x1, y1, text);
        // The expected image gets a fresh GC, so it does not depend on state left behind by the
        // code under test.
        GC plain = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
        XSetFont(display, plain, style.font->fid);
        XSetForeground(display, plain, style.text_pixel);
        XDrawString(display, want, plain, x, y, shown.data(), static_cast<int>(shown.size()));
        XFreeGC(display, plain);
        EXPECT_EQ(read_rect(display, got, 0, 0, 200, 60), read_rect(display, want, 0, 0, 200, 60))
            << "\"" << text << "\" in " << x0 << "," << y0 << "," << x1 << "," << y1;
        XFreePixmap(display, got);
        XFreePixmap(display, want);
    }
    Style style;
    GC gc = nullptr;
};

TEST_F(CenteredTextTest, CentredFittedAndInset) {
    // XDrawString takes the baseline, not the top. With ascent 11 and descent 2 the lift is 9, and
    // a box from 10 to 44 puts the baseline at 10 + (34 + 9) / 2 = 31.
    const int lift = style.font->ascent - style.font->descent;
    auto centred_x = [this](int x0, int w, int inset, const std::string& shown) {
        // Text is never placed nearer to the left edge than the inset, even if plain centring
        // would do so.
        return x0 + std::max(inset, (w - text_width(style.font, shown)) / 2);
    };
    // Centred; the baseline centres the ascent-plus-descent box.
    expect_drawn_at(10, 10, 130, 44, "Refresh", "Refresh", centred_x(10, 120, 2, "Refresh"),
                    10 + (34 + lift) / 2);
    // Too wide for the box less two insets of 2: ellipsised; it fills the box, so it starts
    // at x0 + inset.
    const int cell = text_width(style.font, "M");
    // Eight cells hold three dots and five characters, "Show " with its blank; this needs a font
    // with equal cell widths.
    const std::string cut = fit_text(style, "Show example data", 8 * cell);
    ASSERT_EQ(cut, "Show ...");
    expect_drawn_at(20, 0, 20 + 8 * cell + 4, 30, "Show example data", cut, 22, (30 + lift) / 2);
    // An upside-down box rounds the baseline down, not toward zero.
    const int sum = -10 + lift;
    // Integer division rounds toward zero, so negative sums are floored by hand: with a lift of 9
    // the sum is -1, which gives -1 where plain division would give 0.
    const int floored = sum >= 0 ? sum / 2 : -((1 - sum) / 2);
    expect_drawn_at(10, 40, 130, 30, "Stop", "Stop", centred_x(10, 120, 2, "Stop"), 40 + floored);

    use_look("github-dark");
    // Under this look the inset is 14 without a large font, so 28 of the 100 pixels are lost to
    // the two sides.
    const std::string themed_cut = fit_text(style, "Show example data", 100 - 28);
    expect_drawn_at(0, 0, 100, 30, "Show example data", themed_cut,
                    centred_x(0, 100, 14, themed_cut), (30 + lift) / 2);
    // Nothing left once the insets are taken.
    expect_drawn_at(0, 0, 28, 30, "Stop", "", 0, 0);

    XGCValues values;
    // Drawing sets the style's font and text colour on the caller's GC and leaves them there.
    XGetGCValues(display, gc, GCFont | GCForeground, &values);
    EXPECT_EQ(values.font, style.font->fid);
    EXPECT_EQ(values.foreground, 0xF0E0D0u);

    Style fontless = style;
    fontless.font = nullptr;
    Pixmap pixmap = make_pixmap(display, 50, 20, 0x101010);
    Painter painter{display, pixmap, gc};
    // A style without a font draws nothing: the 50 * 20 = 1000 pixels keep their fill.
    draw_text_centered(painter, fontless, 0, 0, 50, 20, "abc");
    EXPECT_EQ(read_rect(display, pixmap, 0, 0, 50, 20), std::vector<uint32_t>(1000, 0x101010));
    XFreePixmap(display, pixmap);
}

}  // namespace
