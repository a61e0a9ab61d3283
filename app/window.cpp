/*
 * Builds the application's window from WIDGET_TABLE, whose rows hold each widget's place, its
 * creation and its handlers as plain function pointers. open_app_window comes first: it connects
 * to the display, creates the window and sizes the drawing buffer. finish_app_window then maps the
 * window, registers the styles, creates the widgets of the rows that are present and adds one draw
 * step per row. Event order and the mask of steps a sample changes are worked out from the same
 * table, so a row's index, its id and its frame bit must agree. close_app_window releases the
 * drawing resources while the display is still open.
 */
#include "app/window.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/actions.h"
#include "app/display_refresh.h"
#include "app/window_properties.h"
#include "engine/message.h"
#include "engine/who.h"
#include "shell/options.h"
#include "shell/themes.h"
#include "toolkit/frame.h"
#include "toolkit/styles.h"

namespace {

// The table ends at 20 + 920 = 940, and a margin of 20 makes 960. The --who panel ends at 960 +
// 820 = 1780, which makes WHO_WIDTH 1800 in the same way.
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

// Gives white when there is no theme, or when the colour map cannot supply the theme's background.
// The map is asked only if true_colour_pixel cannot work the pixel out.
unsigned long background_pixel(const App& app, int screen) {
    unsigned long white = WhitePixel(app.display, screen);
    if (!app.theme) return white;
    Rgb rgb = theme_rgb(*app.theme, ThemeColor::background);
    unsigned long pixel;
    if (true_colour_pixel(app.display, screen, rgb, pixel)) return pixel;
    XColor color{};
    // 257 spreads 8 bits over 16: 255 becomes 0xFFFF.
    color.red = static_cast<unsigned short>(rgb.r * 257);
    color.green = static_cast<unsigned short>(rgb.g * 257);
    color.blue = static_cast<unsigned short>(rgb.b * 257);
    color.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(app.display, DefaultColormap(app.display, screen), &color)) return white;
    return color.pixel;
}

void register_styles(App& app, int screen) {
    // Owned by app as a raw pointer and deleted in close_app_window. Widgets receive this pointer
    // when they are made, so the set must exist before any of them.
    app.styles = new StyleSet{};
    StyleSet& styles = *app.styles;
    styles.display = app.display;
    styles.screen = screen;
    styles.current = 0;
    add_style(styles, "default", theme_rgb_or(ThemeColor::surface, {225, 225, 225}),
              theme_rgb_or(ThemeColor::border, {120, 120, 120}),
              theme_rgb_or(ThemeColor::foreground, {60, 60, 60}),
              theme_rgb_or(ThemeColor::foreground, {20, 20, 20}), 6, 1, STYLE_FONT);
    add_style(styles, "dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1,
              STYLE_FONT);
    // A style whose font failed is missing from the set; then the first one stays current.
    for (std::size_t i = 0; i < styles.styles.size(); ++i) {
        if (styles.styles[i].name == "default") {
            styles.current = static_cast<int>(i);
            break;
        }
    }
}

// Every widget kind shares this constructor signature, so a row's geometry reaches each of them in
// one way. The display and the styles must be set in app beforehand.
template <typename Kind>
std::unique_ptr<Kind> make(const App& app, const WidgetRow& row) {
    return std::make_unique<Kind>(app.display, DefaultScreen(app.display), app.styles, row.x,
                                  row.y, row.width, row.height);
}

std::unique_ptr<Label> make_label(App& app, const WidgetRow& row) {
    std::unique_ptr<Label> label = make<Label>(app, row);
    set_text(*label, row.text);
    return label;
}

std::unique_ptr<Button> make_button(App& app, const WidgetRow& row) {
    std::unique_ptr<Button> button = make<Button>(app, row);
    button->base.text = row.text;
    // The function pointer is copied but app is held by reference, so app must outlive the button.
    set_action(*button, [&app, action = row.action] { action(app); });
    return button;
}

std::unique_ptr<Graph> make_rate_graph(App& app, const WidgetRow& row) {
    std::unique_ptr<Graph> graph = make<Graph>(app, row);
    clear_series(*graph);
    graph->view_offset = 0.0;
    graph->view_span = 0.0;
    graph->auto_range = true;
    return graph;
}

// Without a theme the table keeps the colours it was constructed with.
void use_theme_colours(const App& app, ListView& table) {
    if (const Theme* theme = app.theme) {
        table.background_rgb = theme_rgb(*theme, ThemeColor::surface);
        table.disabled_text_rgb = theme_rgb(*theme, ThemeColor::foreground);
        table.grid_rgb = theme_rgb(*theme, ThemeColor::border);
        table.selection_rgb = theme_rgb(*theme, ThemeColor::selection);
    }
}

// The panel is there when --who was asked for, whatever its source can do.
bool who_panel_shown() { return who_requested(app_options().extra_args); }

// The demo rows stay until the first refresh replaces them; with --who a selected row
// shows its sample's attribution in the panel.
std::unique_ptr<ListView> make_sample_table(App& app, const WidgetRow& row) {
    std::unique_ptr<ListView> table = make<ListView>(app, row);
    // The four widths below add up to 920, the full width of the table's row.
    clear_columns(*table);
    add_column(*table, "SAMPLE", 100);
    add_column(*table, "FORKS/S", 140);
    add_column(*table, "TOTAL", 220);
    add_column(*table, "BAR", 460);
    use_theme_colours(app, *table);
    // Hooked up only with --who, the same condition under which the panel's widgets are created.
    if (who_panel_shown()) table->on_select = [&app] { show_selected_origins(app); };
    return table;
}

// The panel's columns fit their texts in the 7-pixel font: a command (15 characters),
// a unit or a container's short id, three ancestors as most are.
constexpr std::array<int, ORIGIN_COLUMNS.size()> ORIGIN_COLUMN_WIDTHS{120, 70, 60, 60,
                                                                      80, 130, 190, 100};

// The column widths add up to 810 of the row's 820 pixels. Their array takes its size from
// ORIGIN_COLUMNS, so a heading added there without a width here would get a column 0 pixels wide.
std::unique_ptr<ListView> make_origin_table(App& app, const WidgetRow& row) {
    std::unique_ptr<ListView> table = make<ListView>(app, row);
    clear_columns(*table);
    for (std::size_t i = 0; i < ORIGIN_COLUMNS.size(); ++i)
        add_column(*table, ORIGIN_COLUMNS[i], ORIGIN_COLUMN_WIDTHS[i]);
    table->rows.clear();
    table->selected = -1;  // nothing to select: the panel only shows
    use_theme_colours(app, *table);
    return table;
}

bool ready_for_keys(const Widget& widget) { return widget.focused && widget.enabled; }

// Every widget's draw, whatever its kind: the one call that says what a step draws with.
template <auto field>
void draw_widget(App& app, Painter& painter) {
    // The widget is dereferenced unchecked, so this may run only for a row that is present and
    // created. With the field as a template argument each widget gets a plain function, whose
    // address fits in a WidgetRow.
    draw(*(app.*field), painter);
}

template <auto field>
bool key_widget(App& app, KeySym keysym) {
    auto& widget = *(app.*field);
    // A widget without the focus, or a disabled one, never sees the key, and the false result lets
    // the caller offer it elsewhere.
    return ready_for_keys(widget.base) && key(widget, keysym);
}

// Whether a live sample changes what a row shows.
enum class Sampled : bool { no, yes };

constexpr int BUTTON_Y = 545;
constexpr int BUTTON_HEIGHT = 34;

// The lambdas capture nothing, since the field is a template argument. That is what lets them
// convert to the row's function pointers and keeps the whole table constexpr.
template <int id, auto field>
constexpr WidgetRow button_row(int x, int width, const char* text, void (*action)(App&)) {
    return {.id = id, .x = x, .y = BUTTON_Y, .width = width, .height = BUTTON_HEIGHT,
            .text = text,
            .create = [](App& app, const WidgetRow& row) { app.*field = make_button(app, row); },
            .draw = draw_widget<field>,
            .action = action,
            .key = key_widget<field>,
            .press = [](App& app, int x, int y, unsigned n) {
                return press(*(app.*field), x, y, n);
            },
            .release = [](App& app, int x, int y, unsigned n) {
                return release(*(app.*field), x, y, n);
            }};
}

// Labels get no key, press or release handler, which keeps them out of EVENT_ORDER. Leaving out
// present means the label is there in every window.
template <int id, auto field>
constexpr WidgetRow label_row(int x, int y, int width, int height, const char* text,
                              Sampled sampled, bool (*present)() = nullptr) {
    return {.id = id, .x = x, .y = y, .width = width, .height = height, .text = text,
            .present = present,
            .create = [](App& app, const WidgetRow& row) { app.*field = make_label(app, row); },
            .draw = draw_widget<field>,
            .sampled = sampled == Sampled::yes};
}

}  // namespace

// Nothing moves, whatever the window size.
constexpr std::array<WidgetRow, AppWidget::count> WIDGET_TABLE{{
    label_row<AppWidget::title, &App::title_label>(
        20, 12, 920, 26, "pidpulse -- fork rate monitor (new processes per second)",
        Sampled::no),
    label_row<AppWidget::status, &App::status_label>(20, 40, 920, 26, "starting live watch...",
                                                     Sampled::yes),
    {.id = AppWidget::graph, .x = 20, .y = 70, .width = 920, .height = 220,
     .create = [](App& app, const WidgetRow& row) { app.rate_graph = make_rate_graph(app, row); },
     .draw = draw_widget<&App::rate_graph>,
     .sampled = true,
     .key = key_widget<&App::rate_graph>,
     .press = [](App& app, int x, int y, unsigned n) {
         return pointer_press(*app.rate_graph, x, y, n);
     },
     .release = [](App& app, int, int, unsigned n) { return pointer_release(*app.rate_graph, n); },
     .motion = [](App& app, int x, int y) {
         // Motion has no result of its own to pass on, so each movement offered to the graph
         // counts as taken and asks for a redraw.
         pointer_motion(*app.rate_graph, x, y);
         return true;
     }},
    {.id = AppWidget::table, .x = 20, .y = 300, .width = 920, .height = 230,
     .create = [](App& app, const WidgetRow& row) {
         app.sample_table = make_sample_table(app, row);
     },
     .draw = draw_widget<&App::sample_table>,
     .sampled = true,
     .key = key_widget<&App::sample_table>,
     .press = [](App& app, int x, int y, unsigned n) {
         return pointer_press(*app.sample_table, x, y, n);
     },
     .inputs = [](const App& app) { return input_name(*app.sample_table); }},
    button_row<AppWidget::refresh, &App::refresh_button>(20, 120, "Refresh",
                                                         [](App& app) { start_watch(app); }),
    button_row<AppWidget::stop, &App::stop_button>(160, 120, "Stop", stop_watch),
    button_row<AppWidget::example, &App::example_button>(300, 180, "Show example data",
                                                         show_example),
    label_row<AppWidget::summary, &App::summary_label>(20, 600, 920, 28, "", Sampled::yes),
    label_row<AppWidget::origin_heading, &App::origin_heading>(960, 264, 820, 26, "",
                                                               Sampled::yes, who_panel_shown),
    {.id = AppWidget::origin_table, .x = 960, .y = 290, .width = 820, .height = 240,
     .present = who_panel_shown,
     .create = [](App& app, const WidgetRow& row) {
         app.origin_table = make_origin_table(app, row);
     },
     .draw = draw_widget<&App::origin_table>,
     .sampled = true,
     .inputs = [](const App& app) { return input_name(*app.origin_table); }},
    label_row<AppWidget::origin_hint, &App::origin_hint>(960, 536, 820, 26, "", Sampled::yes,
                                                         who_panel_shown),
}};

namespace {

// Swapping two rows, or adding an AppWidget name without its row, stops the build here. Otherwise
// events and frame bits would reach the wrong widget.
constexpr bool ids_in_place(const std::array<WidgetRow, AppWidget::count>& table) {
    for (int i = 0; i < AppWidget::count; ++i) {
        if (table[static_cast<std::size_t>(i)].id != i) return false;
    }
    return true;
}
static_assert(ids_in_place(WIDGET_TABLE), "a row's id is its place in the widget table");
static_assert(AppWidget::count <= 64, "a frame's mask has a bit per row");

// Motion does not count: a row with nothing but a motion handler would be left out of EVENT_ORDER.
bool takes_events(const WidgetRow& row) { return row.key || row.press || row.release; }

// Not constexpr: some builds (the sanitizers') do not take a function's address compared
// with null as a constant.
std::array<int, AppWidget::count> event_order(
    const std::array<WidgetRow, AppWidget::count>& table) {
    // Each row is entered at most once, so the array cannot overflow, and the places left over
    // keep the -1 that ends the list.
    std::array<int, AppWidget::count> order{};
    order.fill(-1);
    std::size_t next = 0;
    // The first pass takes the rows with an action, the second the others, each in table order.
    // The result is refresh, stop, example, graph, table, then -1.
    for (const bool buttons : {true, false}) {
        for (int i = 0; i < AppWidget::count; ++i) {
            const WidgetRow& row = table[static_cast<std::size_t>(i)];
            if (takes_events(row) && (row.action != nullptr) == buttons) order[next++] = i;
        }
    }
    return order;
}

// Sets the bits of status, graph, table, summary and the three panel rows: 1, 2, 3, 7, 8, 9 and
// 10, or 0x78E. The panel's bits are set even without --who, which does no harm because an absent
// row's step draws nothing.
constexpr uint64_t sampled_steps(const std::array<WidgetRow, AppWidget::count>& table) {
    uint64_t steps = 0;
    for (int i = 0; i < AppWidget::count; ++i)
        if (table[static_cast<std::size_t>(i)].sampled) steps |= step_bit(i);
    return steps;
}

}  // namespace

// May be filled in only at start-up, so no initialiser of a global in another source file should
// read it. WIDGET_TABLE is a constant and is ready by then.
const std::array<int, AppWidget::count> EVENT_ORDER = event_order(WIDGET_TABLE);
constexpr uint64_t SAMPLED_STEPS = sampled_steps(WIDGET_TABLE);

bool row_present(const WidgetRow& row) { return !row.present || row.present(); }

bool open_app_window(App& app) {
    // Set before background_pixel, which reads it.
    app.theme = app_options().theme;
    // The null name makes Xlib take the display from the DISPLAY environment variable.
    app.display = XOpenDisplay(nullptr);
    if (!app.display) {
        write_message({"pidpulse: cannot open display"});
        return false;
    }
    int screen = DefaultScreen(app.display);
    unsigned long background = background_pixel(app, screen);
    const AppOptions& options = app_options();
    int x = WINDOW_POSITION;
    int y = WINDOW_POSITION;
    // The --who panel stands beside the table: the window is wider by it.
    unsigned width = options.width ? options.width : who_panel_shown() ? WHO_WIDTH : DEFAULT_WIDTH;
    // A size of 0 in the options means none was given. A given size wins over the defaults, and
    // fullscreen below replaces both.
    unsigned height = options.height ? options.height : DEFAULT_HEIGHT;
    if (options.fullscreen) {
        // Room for the 1-pixel border on both sides.
        x = 0;
        y = 0;
        // On a screen 1920 pixels wide this gives 1918, which the two border pixels bring back to
        // 1920.
        width = static_cast<unsigned>(DisplayWidth(app.display, screen) - 2);
        height = static_cast<unsigned>(DisplayHeight(app.display, screen) - 2);
    }
    app.window = XCreateSimpleWindow(app.display, RootWindow(app.display, screen), x, y, width,
                                     height, 1, BlackPixel(app.display, screen), background);
    DrawContext& draw = app.draw;
    // Starts from an empty context, so that the steps finish_app_window appends are numbered from
    // 0.
    draw = DrawContext{};
    draw.display = app.display;
    draw.window = app.window;
    draw.background = background;
    // The buffer starts with what the widgets paint, shadows and all; what they paint
    // further, as far as the window reaches, makes it grow.
    draw.width = static_cast<int>(DEFAULT_WIDTH);
    draw.height = static_cast<int>(DEFAULT_HEIGHT);
    cover_window(draw, static_cast<int>(width), static_cast<int>(height));
    for (const WidgetRow& row : WIDGET_TABLE) {
        if (!row_present(row)) continue;
        // The sample table needs 20 + 920 + 32 = 972 pixels, more than the default 960. With the
        // panel the need is 960 + 820 + 32 = 1812. Absent rows are skipped and take up no buffer.
        draw.width = std::max(draw.width, row.x + row.width + PAINT_MARGIN);
        draw.height = std::max(draw.height, row.y + row.height + PAINT_MARGIN);
    }
    return true;
}

// Needs the display and window of a successful open_app_window. The properties are set before
// mapping, when a window manager reads them, and the events are selected before it too, or the
// first expose could be missed.
void finish_app_window(App& app) {
    int screen = DefaultScreen(app.display);
    XStoreName(app.display, app.window, WINDOW_TITLE);
    // Kept because a window manager's close request arrives as a client message carrying this
    // atom.
    app.delete_atom = set_window_properties(app.display, app.window, WINDOW_TITLE);
    XSelectInput(app.display, app.window, EVENT_MASK);
    XMapWindow(app.display, app.window);
    // Has to come before the loop, whose create calls hand app.styles to every widget.
    register_styles(app, screen);
    // An absent widget keeps an empty step, so that every step's bit is its row's place.
    for (const WidgetRow& row : WIDGET_TABLE) {
        FrameStep step{[](Painter&) {}, {}, {}};
        if (row_present(row)) {
            row.create(app, row);
            // The row's function pointer is copied into the step while app is held by reference,
            // so app must stay in place as long as the steps do.
            step.draw = [&app, draw = row.draw](Painter& painter) { draw(app, painter); };
            // Set only for a row that has the function: wrapping a null pointer would give a step
            // that looks callable and crashes when asked.
            if (row.inputs) step.inputs = [&app, inputs = row.inputs] { return inputs(app); };
        }
        // Runs for absent rows too. Skipping them would shift every later step away from the bit
        // that step_bit gives its row.
        app.draw.steps.push_back(std::move(step));
    }
}

// The display must still be open, as drawing resources and fonts are released through it. Widgets
// were given the style set's address, so none may be drawn after this.
void close_app_window(App& app) {
    release_draw_context(app.draw);
    delete app.styles;
    // Leaves no dangling pointer behind, and deleting a null one again would do nothing.
    app.styles = nullptr;
    release_fonts(app.display);
}
