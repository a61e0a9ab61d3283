#include "app/window.h"

#include <cstdio>
#include <vector>

#include "app/window_properties.h"
#include "shell/options.h"
#include "shell/themes.h"
#include "toolkit/frame.h"
#include "toolkit/paint.h"
#include "toolkit/styles.h"

namespace {

// Every widget's rectangle, once: assembly places the widgets there and each frame clears
// the two label strips whose text changes. Nothing moves, whatever the window size.
struct Place {
    int x, y, width, height;
};
struct Layout {
    Place title, status, graph, table, refresh, stop, example, summary;
};
constexpr Layout LAYOUT{
    {20, 12, 920, 26},  {20, 40, 920, 26},   {20, 70, 920, 220}, {20, 300, 920, 230},
    {20, 545, 120, 34}, {160, 545, 120, 34}, {300, 545, 180, 34}, {20, 600, 920, 28},
};

constexpr unsigned DEFAULT_WIDTH = 960;
constexpr unsigned DEFAULT_HEIGHT = 680;
constexpr int WINDOW_POSITION = 20;
constexpr const char* WINDOW_TITLE = "pidpulse - shelfware";
constexpr const char* STYLE_FONT = "-misc-fixed-medium-r-normal--13-*";
constexpr long EVENT_MASK = KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | ExposureMask | StructureNotifyMask;

unsigned long background_pixel(int screen) {
    AppWindow& a = app();
    unsigned long white = WhitePixel(a.display, screen);
    if (!a.theme) return white;
    Rgb rgb = theme_rgb(*a.theme, ThemeColor::background);
    XColor color{};
    // 257 spreads 8 bits over 16: 255 becomes 0xFFFF.
    color.red = static_cast<unsigned short>(rgb.r * 257);
    color.green = static_cast<unsigned short>(rgb.g * 257);
    color.blue = static_cast<unsigned short>(rgb.b * 257);
    color.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(a.display, DefaultColormap(a.display, screen), &color)) return white;
    return color.pixel;
}

void register_styles(int screen) {
    AppWindow& a = app();
    a.styles = new StyleSet{};
    a.styles->display = a.display;
    a.styles->window = a.window;
    a.styles->screen = screen;
    a.styles->gc = a.gc;
    a.styles->current = 0;
    add_style(*a.styles, "default", theme_rgb_or(ThemeColor::surface, {225, 225, 225}),
              theme_rgb_or(ThemeColor::border, {120, 120, 120}),
              theme_rgb_or(ThemeColor::foreground, {60, 60, 60}),
              theme_rgb_or(ThemeColor::foreground, {20, 20, 20}), 6, 1, STYLE_FONT);
    add_style(*a.styles, "dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240},
              6, 1, STYLE_FONT);
    // A style whose font failed is missing from the set; then the first one stays current.
    for (std::size_t i = 0; i < a.styles->styles.size(); ++i) {
        if (a.styles->styles[i].name == "default") {
            a.styles->current = static_cast<int>(i);
            break;
        }
    }
}

template <typename Kind>
Kind* make(int screen, const Place& place) {
    AppWindow& a = app();
    return new Kind(a.display, screen, a.window, a.gc, a.styles, place.x, place.y, place.width,
                    place.height);
}

Button* make_button(int screen, const Place& place, const char* text) {
    Button* button = make<Button>(screen, place);
    button->base.text = text;
    return button;
}

void create_widgets(int screen) {
    AppWindow& a = app();
    a.title_label = make<Label>(screen, LAYOUT.title);
    set_text(*a.title_label, "pidpulse -- fork rate monitor (new processes per second)");
    a.status_label = make<Label>(screen, LAYOUT.status);
    set_text(*a.status_label, "starting live watch...");

    a.rate_graph = make<Graph>(screen, LAYOUT.graph);
    clear_series(*a.rate_graph);
    a.rate_graph->view_offset = 0.0;
    a.rate_graph->view_span = 0.0;
    a.rate_graph->auto_range = true;

    // The demo rows stay until the first refresh replaces them.
    a.sample_table = make<ListView>(screen, LAYOUT.table);
    clear_columns(*a.sample_table);
    add_column(*a.sample_table, "SAMPLE", 100);
    add_column(*a.sample_table, "FORKS/S", 140);
    add_column(*a.sample_table, "TOTAL", 220);
    add_column(*a.sample_table, "BAR", 460);

    a.refresh_button = make_button(screen, LAYOUT.refresh, "Refresh");
    a.stop_button = make_button(screen, LAYOUT.stop, "Stop");
    a.example_button = make_button(screen, LAYOUT.example, "Show example data");

    a.summary_label = make<Label>(screen, LAYOUT.summary);
    set_text(*a.summary_label, "");

    if (a.theme) {
        a.sample_table->background_rgb = theme_rgb(*a.theme, ThemeColor::surface);
        a.sample_table->disabled_text_rgb = theme_rgb(*a.theme, ThemeColor::foreground);
        a.sample_table->grid_rgb = theme_rgb(*a.theme, ThemeColor::border);
        a.sample_table->selection_rgb = theme_rgb(*a.theme, ThemeColor::selection);
    }
}

// The window's background over a label strip, as clearing the window would paint it.
void clear_strip(Drawable target, const Place& place) {
    const AppWindow& a = app();
    XSetForeground(a.display, a.gc, frame_scene().background);
    fill_rectangle(a.display, target, a.gc, place.x, place.y, static_cast<unsigned>(place.width),
                   static_cast<unsigned>(place.height));
}

template <typename Kind>
void draw_onto(Kind* widget, Drawable target) {
    widget->base.window = target;
    draw(*widget);
}

// The steps in AppStep order.
const std::vector<DrawStep> DRAW_STEPS{
    [](Drawable t) { draw_onto(app().title_label, t); },
    [](Drawable t) {
        clear_strip(t, LAYOUT.status);
        draw_onto(app().status_label, t);
    },
    [](Drawable t) { draw_onto(app().rate_graph, t); },
    [](Drawable t) { draw_onto(app().sample_table, t); },
    [](Drawable t) { draw_onto(app().refresh_button, t); },
    [](Drawable t) { draw_onto(app().stop_button, t); },
    [](Drawable t) { draw_onto(app().example_button, t); },
    [](Drawable t) {
        clear_strip(t, LAYOUT.summary);
        draw_onto(app().summary_label, t);
    },
};

}  // namespace

AppWindow& app() {
    static AppWindow state;
    return state;
}

bool open_app_window() {
    AppWindow& a = app();
    a.theme = app_options().theme;
    a.display = XOpenDisplay(nullptr);
    if (!a.display) {
        fputs("pidpulse: cannot open display\n", stderr);
        return false;
    }
    int screen = DefaultScreen(a.display);
    unsigned long background = background_pixel(screen);
    const AppOptions& options = app_options();
    int x = WINDOW_POSITION;
    int y = WINDOW_POSITION;
    unsigned width = options.width ? options.width : DEFAULT_WIDTH;
    unsigned height = options.height ? options.height : DEFAULT_HEIGHT;
    if (options.fullscreen) {
        // Room for the 1-pixel border on both sides.
        x = 0;
        y = 0;
        width = static_cast<unsigned>(DisplayWidth(a.display, screen) - 2);
        height = static_cast<unsigned>(DisplayHeight(a.display, screen) - 2);
    }
    a.window = XCreateSimpleWindow(a.display, RootWindow(a.display, screen), x, y, width, height,
                                   1, BlackPixel(a.display, screen), background);
    FrameScene& scene = frame_scene();
    scene.display = a.display;
    scene.window = a.window;
    scene.background = background;
    scene.width = static_cast<int>(width);
    scene.height = static_cast<int>(height);
    return true;
}

void finish_app_window() {
    AppWindow& a = app();
    int screen = DefaultScreen(a.display);
    XStoreName(a.display, a.window, WINDOW_TITLE);
    set_window_properties(a.display, a.window, WINDOW_TITLE);
    XSelectInput(a.display, a.window, EVENT_MASK);
    a.delete_atom = XInternAtom(a.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(a.display, a.window, &a.delete_atom, 1);
    XMapWindow(a.display, a.window);
    a.gc = DefaultGC(a.display, screen);
    register_styles(screen);
    create_widgets(screen);
    frame_scene().steps = DRAW_STEPS;
}
