#include "app/window.h"

#include <cstdio>

#include "app/window_properties.h"
#include "shell/options.h"
#include "shell/themes.h"
#include "toolkit/frame.h"

Display* app_display = nullptr;
Window app_window = 0;
GC app_gc = nullptr;
const Theme* app_theme = nullptr;
StyleSet* app_styles = nullptr;
Label* title_label = nullptr;
Label* status_label = nullptr;
Graph* rate_graph = nullptr;
ListView* sample_table = nullptr;
Button* refresh_button = nullptr;
Button* stop_button = nullptr;
Button* example_button = nullptr;
Label* summary_label = nullptr;
Atom app_delete_atom = 0;

namespace {

constexpr unsigned DEFAULT_WIDTH = 960;
constexpr unsigned DEFAULT_HEIGHT = 680;
constexpr int WINDOW_POSITION = 20;
constexpr const char* WINDOW_TITLE = "pidpulse - shelfware";
constexpr const char* STYLE_FONT = "-misc-fixed-medium-r-normal--13-*";
constexpr long EVENT_MASK = KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | ExposureMask | StructureNotifyMask;

unsigned long background_pixel(int screen) {
    unsigned long white = WhitePixel(app_display, screen);
    if (!app_theme) return white;
    Rgb rgb = theme_rgb(*app_theme, ThemeColor::background);
    XColor color{};
    // 257 spreads 8 bits over 16: 255 becomes 0xFFFF.
    color.red = static_cast<unsigned short>(rgb.r * 257);
    color.green = static_cast<unsigned short>(rgb.g * 257);
    color.blue = static_cast<unsigned short>(rgb.b * 257);
    color.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(app_display, DefaultColormap(app_display, screen), &color)) return white;
    return color.pixel;
}

void register_styles(int screen) {
    app_styles = new StyleSet{};
    app_styles->display = app_display;
    app_styles->window = app_window;
    app_styles->screen = screen;
    app_styles->gc = app_gc;
    app_styles->current = 0;
    add_style(*app_styles, "default", theme_rgb_or(ThemeColor::surface, {225, 225, 225}),
              theme_rgb_or(ThemeColor::border, {120, 120, 120}),
              theme_rgb_or(ThemeColor::foreground, {60, 60, 60}),
              theme_rgb_or(ThemeColor::foreground, {20, 20, 20}), 6, 1, STYLE_FONT);
    add_style(*app_styles, "dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240},
              6, 1, STYLE_FONT);
    // A style whose font failed is missing from the set; then the first one stays current.
    for (std::size_t i = 0; i < app_styles->styles.size(); ++i) {
        if (app_styles->styles[i].name == "default") {
            app_styles->current = static_cast<int>(i);
            break;
        }
    }
}

template <typename Kind>
Kind* make(int screen, int x, int y, int width, int height) {
    return new Kind(app_display, screen, app_window, app_gc, app_styles, x, y, width, height);
}

Button* make_button(int screen, int x, const char* text, int width) {
    Button* button = make<Button>(screen, x, 545, width, 34);
    button->base.text = text;
    return button;
}

void create_widgets(int screen) {
    title_label = make<Label>(screen, 20, 12, 920, 26);
    set_text(*title_label, "pidpulse -- fork rate monitor (new processes per second)");
    status_label = make<Label>(screen, 20, 40, 920, 26);
    set_text(*status_label, "starting live watch...");

    rate_graph = make<Graph>(screen, 20, 70, 920, 220);
    clear_series(*rate_graph);
    rate_graph->view_offset = 0.0;
    rate_graph->view_span = 0.0;
    rate_graph->auto_range = true;

    // The demo rows stay until the first refresh replaces them.
    sample_table = make<ListView>(screen, 20, 300, 920, 230);
    clear_columns(*sample_table);
    add_column(*sample_table, "SAMPLE", 100);
    add_column(*sample_table, "FORKS/S", 140);
    add_column(*sample_table, "TOTAL", 220);
    add_column(*sample_table, "BAR", 460);

    refresh_button = make_button(screen, 20, "Refresh", 120);
    stop_button = make_button(screen, 160, "Stop", 120);
    example_button = make_button(screen, 300, "Show example data", 180);

    summary_label = make<Label>(screen, 20, 600, 920, 28);
    set_text(*summary_label, "");

    if (app_theme) {
        sample_table->background_rgb = theme_rgb(*app_theme, ThemeColor::surface);
        sample_table->disabled_text_rgb = theme_rgb(*app_theme, ThemeColor::foreground);
        sample_table->grid_rgb = theme_rgb(*app_theme, ThemeColor::border);
        sample_table->selection_rgb = theme_rgb(*app_theme, ThemeColor::selection);
    }
}

void fill_frame_scene() {
    FrameScene& scene = frame_scene();
    scene.display = app_display;
    scene.window = app_window;
    scene.title_label = title_label;
    scene.status_label = status_label;
    scene.rate_graph = rate_graph;
    scene.sample_table = sample_table;
    scene.refresh_button = refresh_button;
    scene.stop_button = stop_button;
    scene.example_button = example_button;
    scene.summary_label = summary_label;
}

}  // namespace

bool open_app_window() {
    app_theme = app_options().theme;
    app_display = XOpenDisplay(nullptr);
    if (!app_display) {
        fputs("pidpulse: cannot open display\n", stderr);
        return false;
    }
    int screen = DefaultScreen(app_display);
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
        width = static_cast<unsigned>(DisplayWidth(app_display, screen) - 2);
        height = static_cast<unsigned>(DisplayHeight(app_display, screen) - 2);
    }
    app_window = XCreateSimpleWindow(app_display, RootWindow(app_display, screen), x, y, width,
                                     height, 1, BlackPixel(app_display, screen), background);
    return true;
}

void finish_app_window() {
    int screen = DefaultScreen(app_display);
    XStoreName(app_display, app_window, WINDOW_TITLE);
    set_window_properties(app_display, app_window, WINDOW_TITLE);
    XSelectInput(app_display, app_window, EVENT_MASK);
    app_delete_atom = XInternAtom(app_display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(app_display, app_window, &app_delete_atom, 1);
    XMapWindow(app_display, app_window);
    app_gc = DefaultGC(app_display, screen);
    register_styles(screen);
    create_widgets(screen);
    fill_frame_scene();
}
