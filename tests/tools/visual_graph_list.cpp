// Draws the Graph (demo content, crosshair shown) and the ListView in its four modes, once
// flat without a theme and once in the rounded github-dark look, and writes the window
// as a PNG for a person to look at.
//   visual_graph_list OUT.png
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/png.h"
#include "shell/themes.h"
#include "tests/support/x_server.h"
#include "toolkit/look.h"
#include "toolkit/paint.h"
#include "toolkit/styles.h"
#include "toolkit/widgets.h"
#include "toolkit/x_errors.h"

namespace {

// Each half holds the graph with the disabled list under it and the four list modes two by
// two beside them, so the window fits a 1280 x 1024 screen, xvfb-run's: parts off the
// screen would read back undefined.
constexpr int WIDTH = 1260;
constexpr int HEIGHT = 980;
constexpr int HALF = HEIGHT / 2;
constexpr int LIST_W = 290;
constexpr int LIST_H = 230;

void register_styles(StyleSet& styles) {
    add_style(styles, "default", theme_rgb_or(ThemeColor::surface, {225, 225, 225}),
              theme_rgb_or(ThemeColor::border, {120, 120, 120}),
              theme_rgb_or(ThemeColor::foreground, {60, 60, 60}),
              theme_rgb_or(ThemeColor::foreground, {20, 20, 20}), 6, 1,
              "-misc-fixed-medium-r-normal--13-*");
}

// One half of the picture, from y on, in the current theme (or none).
void draw_row(Display* display, Window window, GC gc, StyleSet& styles, int y) {
    Painter painter{display, window, gc};
    Rgb backdrop = theme_rgb_or(ThemeColor::background, {255, 255, 255});
    XSetForeground(display, gc, pixel_for_rgb(display, DefaultScreen(display), backdrop));
    XFillRectangle(display, window, gc, 0, y - 10, WIDTH, HALF);

    Graph graph(display, DefaultScreen(display), &styles, 10, y, 600, 300);
    draw(graph, painter);  // settles the left margin that places the crosshair
    graph.hover = true;
    graph.hover_x = graph.base.left + graph.left_margin + 230;
    graph.hover_y = y + 150;
    draw(graph, painter);

    int modes[] = {ViewMode::icons, ViewMode::list, ViewMode::large_list, ViewMode::report};
    for (int i = 0; i < 4; ++i) {
        int mode = modes[i];
        ListView list(display, DefaultScreen(display), &styles,
                      620 + i % 2 * (LIST_W + 10), y + i / 2 * (LIST_H + 10), LIST_W, LIST_H);
        list.view_mode = mode;
        list.selected = 1;
        if (mode == ViewMode::report) {
            list.rows.push_back({"a-name-far-too-long-for-its-column", "123456789 KB",
                                 "cut with two dots"});
        }
        draw(list, painter);
    }
    ListView disabled(display, DefaultScreen(display), &styles, 10, y + 310, 590, 60);
    disabled.base.enabled = false;
    draw(disabled, painter);
}

bool write_window(Display* display, Window window, const std::string& path) {
    XImage* image = get_image_or_null(display, window, 0, 0, WIDTH, HEIGHT);
    if (!image) {
        std::fprintf(stderr, "visual_graph_list: window could not be read back\n");
        return false;
    }
    std::vector<uint8_t> rgb;
    rgb.reserve(std::size_t(WIDTH) * HEIGHT * 3);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            rgb.push_back((pixel >> 16) & 0xFF);
            rgb.push_back((pixel >> 8) & 0xFF);
            rgb.push_back(pixel & 0xFF);
        }
    }
    XDestroyImage(image);
    std::string error;
    if (!write_png(path, WIDTH, HEIGHT, rgb, error)) {
        std::fprintf(stderr, "visual_graph_list: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: visual_graph_list OUT.png\n");
        return 2;
    }
    require_x_server();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "visual_graph_list: cannot open display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, WIDTH, HEIGHT,
                                        0, 0, WhitePixel(display, screen));
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != Expose);
    GC gc = DefaultGC(display, screen);

    StyleSet plain{{}, display, screen, 0};
    register_styles(plain);
    draw_row(display, window, gc, plain, 10);

    current_theme = find_theme("github-dark");
    apply_rounded_style(current_theme);
    StyleSet themed{{}, display, screen, 0};
    register_styles(themed);
    draw_row(display, window, gc, themed, HALF + 10);

    XSync(display, False);
    bool written = write_window(display, window, argv[1]);
    XCloseDisplay(display);
    return written ? 0 : 1;
}
