#include "app/window.h"

#include <algorithm>
#include <cstdio>

#include "app/display_refresh.h"
#include "app/window_properties.h"
#include "engine/message.h"
#include "engine/who.h"
#include "shell/options.h"
#include "shell/themes.h"
#include "toolkit/frame.h"
#include "toolkit/styles.h"

namespace {

constexpr unsigned DEFAULT_WIDTH = 960;
constexpr unsigned DEFAULT_HEIGHT = 680;
constexpr unsigned WHO_WIDTH = 1800;
constexpr int WINDOW_POSITION = 20;
// How far past its box a widget can paint: a rounded box's shadow (24 with the look's
// offset and blur) and a graph's index labels.
constexpr int PAINT_MARGIN = 32;
constexpr const char* WINDOW_TITLE = "pidpulse - shelfware";
constexpr const char* STYLE_FONT = "-misc-fixed-medium-r-normal--13-*";
constexpr long EVENT_MASK = KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | ExposureMask | StructureNotifyMask;

unsigned long background_pixel(int screen) {
    AppWindow& a = app();
    unsigned long white = WhitePixel(a.display, screen);
    if (!a.theme) return white;
    Rgb rgb = theme_rgb(*a.theme, ThemeColor::background);
    unsigned long pixel;
    if (true_colour_pixel(a.display, screen, rgb, pixel)) return pixel;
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
Kind* make(const WidgetRow& row) {
    AppWindow& a = app();
    return new Kind(a.display, DefaultScreen(a.display), a.styles, row.x, row.y, row.width,
                    row.height);
}

Label* make_label(const WidgetRow& row) {
    Label* label = make<Label>(row);
    set_text(*label, row.text);
    return label;
}

Button* make_button(const WidgetRow& row) {
    Button* button = make<Button>(row);
    button->base.text = row.text;
    return button;
}

Graph* make_rate_graph(const WidgetRow& row) {
    Graph* graph = make<Graph>(row);
    clear_series(*graph);
    graph->view_offset = 0.0;
    graph->view_span = 0.0;
    graph->auto_range = true;
    return graph;
}

void use_theme_colours(ListView* table) {
    if (const Theme* theme = app().theme) {
        table->background_rgb = theme_rgb(*theme, ThemeColor::surface);
        table->disabled_text_rgb = theme_rgb(*theme, ThemeColor::foreground);
        table->grid_rgb = theme_rgb(*theme, ThemeColor::border);
        table->selection_rgb = theme_rgb(*theme, ThemeColor::selection);
    }
}

bool who_panel_shown();

// The demo rows stay until the first refresh replaces them; with --who a selected row
// shows its sample's attribution in the panel.
ListView* make_sample_table(const WidgetRow& row) {
    ListView* table = make<ListView>(row);
    clear_columns(*table);
    add_column(*table, "SAMPLE", 100);
    add_column(*table, "FORKS/S", 140);
    add_column(*table, "TOTAL", 220);
    add_column(*table, "BAR", 460);
    use_theme_colours(table);
    if (who_panel_shown()) table->on_select = show_selected_origins;
    return table;
}

// The panel's columns fit their texts in the 7-pixel font: a command (15 characters),
// a unit or a container's short id, three ancestors as most are.
constexpr std::array<int, ORIGIN_COLUMNS.size()> ORIGIN_COLUMN_WIDTHS{120, 70, 60, 60,
                                                                      80, 130, 190, 100};

ListView* make_origin_table(const WidgetRow& row) {
    ListView* table = make<ListView>(row);
    clear_columns(*table);
    for (std::size_t i = 0; i < ORIGIN_COLUMNS.size(); ++i)
        add_column(*table, ORIGIN_COLUMNS[i], ORIGIN_COLUMN_WIDTHS[i]);
    table->rows.clear();
    table->selected = -1;  // nothing to select: the panel only shows
    use_theme_colours(table);
    return table;
}

bool ready_for_keys(const Widget& widget) { return widget.focused && widget.enabled; }

// The panel is there when --who was asked for, whatever its source can do.
bool who_panel_shown() { return who_requested(app_options().extra_args); }

template <Button* AppWindow::*field>
constexpr WidgetRow button_row(int x, int width, const char* text, int order) {
    return {x, 545, width, 34, text, nullptr,
            [](const WidgetRow& row) { app().*field = make_button(row); },
            [](Painter& p) { draw(*(app().*field), p); },
            order,
            [](KeySym k) {
                Button& b = *(app().*field);
                return ready_for_keys(b.base) && key(b, k);
            },
            [](int x, int y, unsigned n) { return press(*(app().*field), x, y, n); },
            [](int x, int y, unsigned n) { return release(*(app().*field), x, y, n); },
            nullptr};
}

template <Label* AppWindow::*field>
constexpr WidgetRow label_row(int x, int y, int width, int height, const char* text,
                              bool (*present)() = nullptr) {
    return {x, y, width, height, text, present,
            [](const WidgetRow& row) { app().*field = make_label(row); },
            [](Painter& p) { draw(*(app().*field), p); },
            -1, nullptr, nullptr, nullptr, nullptr};
}

}  // namespace

// Nothing moves, whatever the window size.
const std::array<WidgetRow, AppWidget::count> WIDGET_TABLE{{
    label_row<&AppWindow::title_label>(
        20, 12, 920, 26, "pidpulse -- fork rate monitor (new processes per second)"),
    label_row<&AppWindow::status_label>(20, 40, 920, 26, "starting live watch..."),
    {20, 70, 920, 220, nullptr, nullptr,
     [](const WidgetRow& row) { app().rate_graph = make_rate_graph(row); },
     [](Painter& p) { draw(*app().rate_graph, p); }, 3,
     [](KeySym k) {
         Graph& g = *app().rate_graph;
         return ready_for_keys(g.base) && key(g, k);
     },
     [](int x, int y, unsigned n) { return pointer_press(*app().rate_graph, x, y, n); },
     [](int, int, unsigned n) { return pointer_release(*app().rate_graph, n); },
     [](int x, int y) {
         pointer_motion(*app().rate_graph, x, y);
         return true;
     }},
    {20, 300, 920, 230, nullptr, nullptr,
     [](const WidgetRow& row) { app().sample_table = make_sample_table(row); },
     [](Painter& p) { draw(*app().sample_table, p); }, 4,
     [](KeySym k) {
         ListView& table = *app().sample_table;
         return ready_for_keys(table.base) && !table.rows.empty() && key(table, k);
     },
     [](int x, int y, unsigned n) { return pointer_press(*app().sample_table, x, y, n); },
     nullptr, nullptr, [] { return input_name(*app().sample_table); }},
    button_row<&AppWindow::refresh_button>(20, 120, "Refresh", 0),
    button_row<&AppWindow::stop_button>(160, 120, "Stop", 1),
    button_row<&AppWindow::example_button>(300, 180, "Show example data", 2),
    label_row<&AppWindow::summary_label>(20, 600, 920, 28, ""),
    label_row<&AppWindow::origin_heading>(960, 264, 820, 26, "", who_panel_shown),
    {960, 290, 820, 240, nullptr, who_panel_shown,
     [](const WidgetRow& row) { app().origin_table = make_origin_table(row); },
     [](Painter& p) { draw(*app().origin_table, p); }, -1, nullptr, nullptr, nullptr, nullptr},
    label_row<&AppWindow::origin_hint>(960, 536, 820, 26, "", who_panel_shown),
}};

bool row_present(const WidgetRow& row) { return !row.present || row.present(); }

AppWindow& app() {
    static AppWindow state;
    return state;
}

bool open_app_window() {
    AppWindow& a = app();
    a.theme = app_options().theme;
    a.display = XOpenDisplay(nullptr);
    if (!a.display) {
        write_message({"pidpulse: cannot open display"});
        return false;
    }
    int screen = DefaultScreen(a.display);
    unsigned long background = background_pixel(screen);
    const AppOptions& options = app_options();
    int x = WINDOW_POSITION;
    int y = WINDOW_POSITION;
    // The --who panel stands beside the table: the window is wider by it.
    unsigned width = options.width ? options.width : who_panel_shown() ? WHO_WIDTH : DEFAULT_WIDTH;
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
    DrawContext& draw = a.draw;
    draw = DrawContext{};
    draw.display = a.display;
    draw.window = a.window;
    draw.background = background;
    // The buffer starts with what the widgets paint, shadows and all; what they paint
    // further, as far as the window reaches, makes it grow.
    draw.width = static_cast<int>(DEFAULT_WIDTH);
    draw.height = static_cast<int>(DEFAULT_HEIGHT);
    cover_window(draw, static_cast<int>(width), static_cast<int>(height));
    for (const WidgetRow& row : WIDGET_TABLE) {
        if (!row_present(row)) continue;
        draw.width = std::max(draw.width, row.x + row.width + PAINT_MARGIN);
        draw.height = std::max(draw.height, row.y + row.height + PAINT_MARGIN);
    }
    return true;
}

void finish_app_window() {
    AppWindow& a = app();
    int screen = DefaultScreen(a.display);
    XStoreName(a.display, a.window, WINDOW_TITLE);
    a.delete_atom = set_window_properties(a.display, a.window, WINDOW_TITLE);
    XSelectInput(a.display, a.window, EVENT_MASK);
    XMapWindow(a.display, a.window);
    a.gc = DefaultGC(a.display, screen);
    register_styles(screen);
    // An absent widget keeps an empty step, so that every step's bit is its row's place.
    for (const WidgetRow& row : WIDGET_TABLE) {
        const bool present = row_present(row);
        if (present) row.create(row);
        a.draw.steps.push_back({present ? row.draw : [](Painter&) {}, {}, row.inputs});
    }
}

void close_app_window() {
    AppWindow& a = app();
    release_draw_context(a.draw);
    delete a.styles;
    a.styles = nullptr;
    release_fonts(a.display);
}
