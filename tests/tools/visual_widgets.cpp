// Draws Labels and Buttons in every state, in the github-dark and github-light looks and
// flat, into one window, and writes the window as a PNG for a person to look at.
// Usage: visual_widgets OUT.png
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shell/png.h"
#include "shell/themes.h"
#include "tests/support/x_server.h"
#include "toolkit/boxes.h"
#include "toolkit/look.h"
#include "toolkit/paint.h"
#include "toolkit/styles.h"
#include "toolkit/widgets.h"

namespace {

// The window is PANEL_W * PANELS = 1140 by 420 pixels. Every x in draw_panel is an offset from the
// panel's left edge: the second button column runs from 194 to 354, inside the 380, so a wider
// button would run into the next panel.
constexpr int PANEL_W = 380;
constexpr int PANEL_H = 420;
constexpr int PANELS = 3;

// One column of the picture; the title is drawn as its heading and the theme is the name handed to
// find_theme.
struct Panel {
    const char* title;
    const char* theme;  // null: no theme, flat
};

// Returns once the window can be drawn on. Exposure events are selected before mapping, because
// the first Expose could otherwise be missed and the loop would block; anything drawn before the
// window is viewable would be lost.
void wait_until_viewable(Display* display, Window window) {
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XWindowEvent(display, window, ExposureMask, &event);
        if (event.type == Expose) break;
    }
}

// The application's two styles, from the chosen theme or the fixed colours.
void register_styles(StyleSet& set) {
    const char* font = "-misc-fixed-medium-r-normal--13-*";
    // The "default" style takes its colours from current_theme at the time of this call, so the
    // theme has to be chosen first.
    add_style(set, "default", theme_rgb_or(ThemeColor::surface, {225, 225, 225}),
              theme_rgb_or(ThemeColor::border, {120, 120, 120}),
              theme_rgb_or(ThemeColor::foreground, {60, 60, 60}),
              theme_rgb_or(ThemeColor::foreground, {20, 20, 20}), 6, 1, font);
    // Fixed colours, so this style keeps the same RGB values in all three panels.
    add_style(set, "dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1,
              font);
}

// Draws one panel at x0. It sets the process-wide current_theme and rounded look before
// registering styles or drawing, since both read them, and leaves them set for the next call.
void draw_panel(Display* display, Window window, GC gc, const Panel& panel, int x0,
                std::vector<std::unique_ptr<StyleSet>>& sets) {
    Painter painter{display, window, gc};
    current_theme = panel.theme ? find_theme(panel.theme) : nullptr;
    if (current_theme) {
        apply_rounded_style(current_theme);
    } else {
        // Puts the look back to its defaults; the values applied for the previous panel's theme
        // would otherwise carry over into the flat one.
        rounded_look() = RoundedLook{};
    }
    const int screen = DefaultScreen(display);
    // Each set is allocated on its own, so the address given to the widgets stays the same when
    // the vector grows.
    sets.push_back(std::make_unique<StyleSet>());
    StyleSet& set = *sets.back();
    set.display = display;
    set.screen = screen;
    register_styles(set);

    XSetForeground(
        display, gc,
        pixel_for_rgb(display, screen, theme_rgb_or(ThemeColor::background, {240, 240, 240})));
    XFillRectangle(display, window, gc, x0, 0, PANEL_W, PANEL_H);

    auto label = [&](int y, int h, const std::string& text) {
        Label l(display, screen, &set, x0 + 10, y, PANEL_W - 20, h);
        set_text(l, text);
        return l;
    };
    Label title = label(6, 22, panel.title);
    draw(title, painter);

    const char* names[] = {"Normal", "Pressed", "Focused", "Disabled", "Inner frame", "Hidden"};
    // Two columns, three rows: i = 3 lands at x0 + 194, y 88. The index also picks the one state
    // that differs, so the names must stay in step with the comparisons below. The hidden button
    // is passed to draw like the others, to show what draw does with it.
    for (int i = 0; i < 6; ++i) {
        Button b(display, screen, &set, x0 + 14 + (i % 2) * 180, 40 + (i / 2) * 48, 160,
                 34);
        b.base.text = names[i];
        b.pressed = i == 1;
        b.base.focused = i == 2;
        b.base.enabled = i != 3;
        b.inner_frame = i == 4;
        b.base.visible = i != 5;
        draw(b, painter);
    }
    // Seventeen characters in 90 pixels leave about 5 pixels each, which tests a text too long for
    // its button.
    Button narrow(display, screen, &set, x0 + 14, 186, 90, 26);
    narrow.base.text = "Show example data";
    draw(narrow, painter);
    Button dark(display, screen, &set, x0 + 120, 186, 120, 26);
    dark.base.text = "Dark style";
    dark.base.style_name = "dark";
    draw(dark, painter);

    // Mixes a single & before a letter with a doubled one, to show both forms in a label that
    // interprets mnemonics.
    Label plain = label(222, 20, "Label: &File && E&xit (mnemonics)");
    draw(plain, painter);
    Label disabled = label(244, 20, "Disabled label");
    disabled.base.enabled = false;
    draw(disabled, painter);
    Label selected = label(266, 20, "Selected part of a label");
    selected.show_selection = true;
    // Counting from 0, character 9 is the p of "part" and 13 is the space after it, so the range
    // with its end left out is that word.
    selected.selection_start = 9;
    selected.selection_end = 13;
    draw(selected, painter);
    Label right = label(288, 20, "right aligned");
    right.h_align = 1.0;
    draw(right, painter);
    Label wrapped = label(310, 48, "A wrapped label breaks its text at spaces to fit its width.");
    wrapped.wrap = true;
    wrapped.mnemonics = false;
    // Narrows the label to 220 pixels after construction. It then ends at x0 + 230, clear of the
    // filled shape that starts at x0 + 250.
    wrapped.base.right = wrapped.base.left + 220;
    draw(wrapped, painter);

    // A panel and an item box as the graph and the list draw them.
    Style style = find_style(set, "");
    // The plain fallback fills with the GC's foreground and ignores the colour argument. The face
    // pixel matches what White::face puts in place of pure white in the rounded image.
    XSetForeground(display, gc, style.face_pixel);
    fill_rounded_colour(painter, style, {255, 255, 255}, Rounding::allowed, 1.0,
                        {x0 + 250, 312, x0 + 366, 360}, White::face);
    draw_box(painter, style, {x0 + 14, 370, x0 + 200, 400});
}

}  // namespace

// Exits with 2 for wrong usage, 1 when the display, the readback or the PNG fails, and 0 once the
// picture is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: visual_widgets OUT.png\n");
        return 2;
    }
    require_x_server();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "visual_widgets: cannot open display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = PANEL_W * PANELS, height = PANEL_H;
    // The panels' backdrops cover the whole window, so black background left in the PNG would
    // point to a gap between them.
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height,
                                        0, 0, BlackPixel(display, screen));
    wait_until_viewable(display, window);
    GC gc = DefaultGC(display, screen);

    const Panel panels[PANELS] = {
        {"github-dark", "github-dark"}, {"github-light", "github-light"}, {"plain", nullptr}};
    std::vector<std::unique_ptr<StyleSet>> sets;
    for (int i = 0; i < PANELS; ++i) draw_panel(display, window, gc, panels[i], i * PANEL_W, sets);
    // Waits until the server has handled all drawing, so that X errors from it are reported here
    // and not during the readback.
    XSync(display, False);

    // XGetImage needs a viewable window with the requested rectangle on the screen, another reason
    // for the wait after mapping.
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "visual_widgets: cannot read the window back\n");
        return 1;
    }
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Reads the pixel as 0xRRGGBB, which presumes a visual with 8 bits a channel in that
            // order. The casts keep the low byte: 0x2D2D30 gives 45, 45, 48.
            unsigned long pixel = XGetPixel(image, x, y);
            rgb.push_back(static_cast<uint8_t>(pixel >> 16));
            rgb.push_back(static_cast<uint8_t>(pixel >> 8));
            rgb.push_back(static_cast<uint8_t>(pixel));
        }
    }
    XDestroyImage(image);
    std::string error;
    if (!write_png(argv[1], width, height, rgb, error)) {
        std::fprintf(stderr, "visual_widgets: %s\n", error.c_str());
        return 1;
    }
    XCloseDisplay(display);
    return 0;
}
