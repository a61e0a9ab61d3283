// What the window shows against what it must show: after every step of a seeded random
// sequence of input (motion, drags, wheel, zoom and pan keys, clicks, presses released
// outside, row selection, live samples) with exposures and dropped caches in between, the
// window equals one full frame of the same widget state drawn from scratch into a fresh
// buffer with nothing kept. And that fresh frame equals the widgets drawn straight onto a
// drawable, every rounded box read back and blended there, for the example screen with its
// crosshair in every look. Three render modes; flat and rounded; a dark and a light theme.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/display_refresh.h"
#include "app/event_loop.h"
#include "app/window.h"
#include "engine/formatted.h"
#include "engine/sampling.h"
#include "engine/who.h"
#include "shell/options.h"
#include "shell/themes.h"
#include "tests/support/canvas.h"
#include "tests/support/x_display.h"
#include "tests/app/app_window_fixture.h"
#include "tests/support/x_server.h"
#include "tests/toolkit/x_fixtures.h"
#include "toolkit/frame.h"
#include "toolkit/look.h"
#include "toolkit/widget_geometry.h"

namespace {

// The app's events as the loop takes them.
void pump_events(App& app) {
    Display* d = app.display;
    XSync(d, False);
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        dispatch_event(app, event);
    }
    XSync(d, False);
}

struct LookCase {
    const char* theme;  // null: no theme, the plain look
    bool rounded;
    RenderMode mode;
};

std::string case_name(const testing::TestParamInfo<LookCase>& info) {
    const LookCase& c = info.param;
    std::string name = c.theme ? c.theme : "plain";
    for (char& ch : name) ch = ch == '-' ? '_' : ch;
    if (c.theme) name += c.rounded ? "_rounded" : "_flat";
    const char* modes[] = {"_immediate", "_dirty", "_retained"};
    return name + modes[static_cast<int>(c.mode)];
}

constexpr int W = 960, H = 680;
constexpr int WHO_W = 1800;  // with the --who panel
const Point BUTTONS[] = {centre_of(AppWidget::refresh), centre_of(AppWidget::stop),
                         centre_of(AppWidget::example)};
const int PLOT_Y = centre_of(AppWidget::graph).y;
constexpr int STEPS = 60;

// One full frame of the same steps from scratch: a new buffer, nothing kept. The caller
// reads its buffer and releases it.
DrawContext fresh_frame(const DrawContext& of) {
    DrawContext fresh;
    fresh.display = of.display;
    fresh.background = of.background;
    fresh.width = of.width;
    fresh.height = of.height;
    for (const FrameStep& step : of.steps) fresh.steps.push_back({step.draw, {}});
    render_frame(fresh);
    return fresh;
}

void use_case(const LookCase& look) {
    const Theme* theme = look.theme ? find_theme(look.theme) : nullptr;
    app_options().theme = theme;
    current_theme = theme;
    if (look.rounded) {
        unsetenv("FERNKIT_ROUNDED");
    } else {
        setenv("FERNKIT_ROUNDED", "0", 1);
    }
    rounded_look() = RoundedLook{};
    apply_rounded_style(theme);
    current_render_mode() = look.mode;
}

// app's window in look, showing the example data (its console lines not kept); its
// display, or null.
Display* open_example_window(App& app, const LookCase& look) {
    use_case(look);
    if (!open_and_finish(app)) return nullptr;
    testing::internal::CaptureStdout();
    show_example(app);
    testing::internal::GetCapturedStdout();
    return app.display;
}

class FrameExactnessTest : public ::testing::TestWithParam<LookCase> {
protected:
    App app;
    Display* d = nullptr;

    void SetUp() override {
        require_x_server();
        use_case(GetParam());
        ASSERT_TRUE(open_and_finish(app));
        d = app.display;
        testing::internal::CaptureStdout();
        start_watch(app);
        pump();
    }
    void TearDown() override {
        testing::internal::GetCapturedStdout();
        unsetenv("FERNKIT_ROUNDED");
        close_window_of(app);
    }

    void pump() { pump_events(app); }

    XEvent make(int type, int x, int y, unsigned button = 1) {
        XEvent event{};
        event.type = type;
        event.xany.display = d;
        event.xany.window = app.window;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = button;
        event.xbutton.same_screen = True;
        return event;
    }
    // Events queued on the server at once, as a burst of motion comes.
    void queue(const std::vector<XEvent>& events) {
        for (XEvent event : events) {
            const long mask = event.type == MotionNotify   ? PointerMotionMask
                              : event.type == KeyPress     ? KeyPressMask
                              : event.type == ButtonPress  ? ButtonPressMask
                                                           : ButtonReleaseMask;
            XSendEvent(d, app.window, False, mask, &event);
        }
        pump();
    }
    XEvent key_event(KeySym keysym) {
        XEvent event = make(KeyPress, 0, 0);
        event.xkey.keycode = XKeysymToKeycode(d, keysym);
        return event;
    }
    // A window over part of the app's, then gone: the server exposes what it covered.
    void cover(int x, int y, int width, int height) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x00FF00;
        Window over = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapWindow(d, over);
        XSync(d, False);
        XUnmapWindow(d, over);
        XDestroyWindow(d, over);
        pump();
    }

    // One random step of what a user and the system do.
    std::string random_step(std::mt19937& rng) {
        auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const int plot_x = 80 + pick(860), plot_y = 80 + pick(200);
        switch (pick(11)) {
        case 0: {
            std::vector<XEvent> burst;
            for (int i = 0, n = 1 + pick(6); i < n; ++i) {
                XEvent e = make(MotionNotify, pick(W), pick(H));
                e.xmotion.x = e.xbutton.x;
                e.xmotion.y = e.xbutton.y;
                burst.push_back(e);
            }
            queue(burst);
            return "motion";
        }
        case 1: {
            std::vector<XEvent> drag{make(ButtonPress, plot_x, plot_y)};
            for (int i = 0; i < 4; ++i) {
                XEvent e = make(MotionNotify, plot_x + (i + 1) * (pick(60) - 30), plot_y);
                e.xmotion.x = e.xbutton.x;
                e.xmotion.y = e.xbutton.y;
                drag.push_back(e);
            }
            drag.push_back(make(ButtonRelease, plot_x, plot_y));
            queue(drag);
            return "drag";
        }
        case 2:
            queue({make(ButtonPress, plot_x, plot_y, 4 + static_cast<unsigned>(pick(2)))});
            return "wheel";
        case 3: {
            const KeySym keys[] = {XK_plus, XK_minus, XK_Left, XK_Right, XK_r, XK_Home,
                                   XK_Up,   XK_Down,  XK_Return, XK_space};
            queue({key_event(keys[pick(10)])});
            return "key";
        }
        case 4: {
            const Point button = BUTTONS[pick(3)];
            queue({make(ButtonPress, button.x, button.y), make(ButtonRelease, button.x, button.y)});
            return "click";
        }
        case 5: {
            const Point button = BUTTONS[pick(3)];
            queue({make(ButtonPress, button.x, button.y)});
            queue({make(ButtonRelease, 600, 620)});
            return "press released outside";
        }
        case 6:
            queue({make(ButtonPress, 100 + pick(800), 320 + pick(200))});
            return "row selection";
        case 7:
            if (app.history.watch.watching) idle_tick(app);
            return "live sample";
        case 8:
            cover(pick(W), pick(H), 1 + pick(500), 1 + pick(400));
            return "exposure";
        case 9:
            release_kept(d, app.draw.kept);
            return "kept composites dropped";
        default:
            queue({make(ButtonPress, BUTTONS[0].x, BUTTONS[0].y)});
            return "a pressed button";
        }
    }

    // The window against a fresh buffer that draws every step once, nothing kept.
    void expect_fresh(const std::string& step) {
        XSync(d, False);
        DrawContext fresh = fresh_frame(app.draw);
        std::vector<uint32_t> wanted = read_rect(d, fresh.buffer, 0, 0, W, H);
        release_draw_context(fresh);
        std::vector<uint32_t> window = read_rect(d, app.window, 0, 0, W, H);
        ASSERT_EQ(window.size(), wanted.size()) << step;
        int differing = 0;
        std::string first;
        for (std::size_t i = 0; i < window.size(); ++i) {
            if (window[i] == wanted[i]) continue;
            if (differing++ < 3) {
                char text[96];
                std::snprintf(text, sizeof text, " (%zu,%zu) %06x not %06x", i % W, i / W,
                              window[i], wanted[i]);
                first += text;
            }
        }
        ASSERT_EQ(differing, 0) << step << ":" << first;
    }
};

TEST_P(FrameExactnessTest, EveryStepShowsWhatAFreshFrameShows) {
    const unsigned seed = 1000 + static_cast<unsigned>(GetParam().mode) * 7 +
                          (GetParam().theme ? GetParam().theme[7] : 0u);
    std::mt19937 rng(seed);
    expect_fresh("start");
    std::string history;
    for (int i = 0; i < STEPS; ++i) {
        history += " " + random_step(rng);
        expect_fresh("seed " + std::to_string(seed) + ", after:" + history);
        if (HasFatalFailure()) return;
    }
}

// Over a remote display every reply costs a round trip: a live sample and a motion frame
// of a steady watch wait for none.
TEST_P(FrameExactnessTest, ASteadyWatchWaitsForNoReply) {
    idle_tick(app);
    idle_tick(app);
    XSync(d, False);
    const unsigned long known = LastKnownRequestProcessed(d);
    idle_tick(app);
    XEvent motion = make(MotionNotify, 500, PLOT_Y);
    motion.xmotion.x = 500;
    motion.xmotion.y = PLOT_Y;
    dispatch_event(app, motion);
    XFlush(d);
    EXPECT_EQ(LastKnownRequestProcessed(d), known);
    EXPECT_GT(NextRequest(d), known + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, FrameExactnessTest,
    testing::Values(LookCase{nullptr, false, RenderMode::retained},
                    LookCase{"github-dark", true, RenderMode::immediate},
                    LookCase{"github-dark", true, RenderMode::dirty},
                    LookCase{"github-dark", true, RenderMode::retained},
                    LookCase{"github-light", true, RenderMode::immediate},
                    LookCase{"github-light", true, RenderMode::dirty},
                    LookCase{"github-light", true, RenderMode::retained},
                    LookCase{"github-dark", false, RenderMode::immediate},
                    LookCase{"github-light", false, RenderMode::dirty},
                    LookCase{"solarized-light", false, RenderMode::retained}),
    case_name);

// The example screen with the crosshair, one fresh frame against the widgets drawn straight
// onto a pixmap in frame order, as the compositor reads back and blends: in every look.
class ExampleScreenTest : public ::testing::TestWithParam<const char*> {
protected:
    App app;
    void TearDown() override { close_window_of(app); }
};

TEST_P(ExampleScreenTest, AFreshFrameIsTheDirectDrawing) {
    require_x_server();
    const char* theme = GetParam();
    Display* d = open_example_window(app, {*theme ? theme : nullptr, true, RenderMode::retained});
    ASSERT_NE(d, nullptr);
    pointer_motion(*app.rate_graph, 500, PLOT_Y);
    render_steps(app.draw, step_bit(AppWidget::graph));
    XSync(d, False);

    Pixmap direct = make_pixmap(d, W, H, app.draw.background);
    Painter onto_pixmap{d, direct, DefaultGC(d, DefaultScreen(d))};
    for (const FrameStep& step : app.draw.steps) step.draw(onto_pixmap);
    DrawContext fresh = fresh_frame(app.draw);
    EXPECT_EQ(read_rect(d, fresh.buffer, 0, 0, W, H), read_rect(d, direct, 0, 0, W, H));
    release_draw_context(fresh);
    XFreePixmap(d, direct);
}

INSTANTIATE_TEST_SUITE_P(Themes, ExampleScreenTest,
                         testing::Values("", "github-dark", "one-dark", "dracula", "monokai",
                                         "tokyo-night", "catppuccin-mocha", "nord",
                                         "solarized-dark", "gruvbox-dark", "github-light",
                                         "catppuccin-latte", "solarized-light"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = *info.param ? info.param : "plain";
                             for (char& ch : name) ch = ch == '-' ? '_' : ch;
                             return name;
                         });

// A window larger than the layout, its graph zoomed and panned: the index ticks past the
// plot reach far right, and the window shows every pixel the widgets paint onto a pixmap of
// its size, grown at run time as well as from the start.
struct WideCase {
    const char* name;
    uint32_t width, height;  // from the command line; 0: the default, then grown
};

class WideWindowTest : public ::testing::TestWithParam<WideCase> {
protected:
    App app;
    void TearDown() override {
        app_options().width = 0;
        app_options().height = 0;
        close_window_of(app);
    }
};

TEST_P(WideWindowTest, ShowsAllTheWidgetsPaint) {
    require_x_server();
    const WideCase& c = GetParam();
    app_options().width = c.width;
    app_options().height = c.height;
    Display* d = open_example_window(app, {"github-dark", true, RenderMode::retained});
    ASSERT_NE(d, nullptr);
    const int width = c.width ? static_cast<int>(c.width) : 1100;
    const int height = c.height ? static_cast<int>(c.height) : 800;
    if (!c.width) {
        XResizeWindow(d, app.window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XSync(d, False);
    while (XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        dispatch_event(app, event);
    }
    Graph& graph = *app.rate_graph;
    for (KeySym keysym : {XK_plus, XK_Left, XK_Right}) key(graph, keysym);
    render_frame(app.draw);
    XSync(d, False);

    Pixmap direct = make_pixmap(d, width, height, app.draw.background);
    Painter onto_pixmap{d, direct, DefaultGC(d, DefaultScreen(d))};
    for (const FrameStep& step : app.draw.steps) step.draw(onto_pixmap);
    const std::vector<uint32_t> want = read_rect(d, direct, 0, 0, width, height);
    const std::vector<uint32_t> shown = read_rect(d, app.window, 0, 0, width, height);
    ASSERT_EQ(shown.size(), want.size());
    int differing = 0;
    for (std::size_t i = 0; i < want.size(); ++i) differing += shown[i] != want[i];
    EXPECT_EQ(differing, 0);
    // The rightmost tick lies past the default window's edge (at 972, half a point past
    // the plot).
    const PlotBox box = plot_box(graph);
    int right_of_default = 0;
    for (int x = 972; x < width; ++x) {
        for (int y = box.bottom; y <= box.bottom + 4; ++y) {
            const uint32_t pixel = want[static_cast<std::size_t>(y) * width + x];
            right_of_default += pixel != app.draw.background;
        }
    }
    EXPECT_GT(right_of_default, 0);
    XFreePixmap(d, direct);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WideWindowTest,
                         testing::Values(WideCase{"geometry_1240x900", 1240, 900},
                                         WideCase{"grown_to_1100x800", 0, 0}),
                         [](const testing::TestParamInfo<WideCase>& info) {
                             return std::string(info.param.name);
                         });

// With --who the window is wider by a panel beside the table: three more rows of the widget
// table, drawn like the others and filled from the attribution ("Show example data": its
// last step's). Without it nothing of the panel exists (every other test here).
class WhoPanelTest : public ::testing::Test {
protected:
    App app;
    void SetUp() override {
        require_x_server();
        app_options().extra_args = {"--who"};
        open_who(app.who, WhoSetup{.connector = false});
    }
    void TearDown() override {
        close_who(app.who);
        app_options().extra_args.clear();
        close_window_of(app);
    }
};

TEST_F(WhoPanelTest, ThePanelStandsBesideTheTableAndFramesStayExact) {
    Display* d = open_example_window(app, {"github-dark", true, RenderMode::retained});
    ASSERT_NE(d, nullptr);
    XSync(d, False);

    XWindowAttributes attributes;
    XGetWindowAttributes(d, app.window, &attributes);
    EXPECT_EQ(attributes.width, WHO_W);
    EXPECT_EQ(app.draw.steps.size(), static_cast<std::size_t>(AppWidget::count));
    const OriginPanel wanted = origin_panel(example_origins(7));
    EXPECT_EQ(app.origin_heading->base.text,
              "who forks, sample 7: 3 of 3 forks (100.0%), example data");
    // The list has a line for each row the panel can hold.
    EXPECT_EQ(lines_shown(*app.origin_table), static_cast<int>(ORIGIN_PANEL_ROWS));
    EXPECT_EQ(app.origin_table->rows, wanted.rows);
    ASSERT_FALSE(wanted.rows.empty());

    DrawContext fresh = fresh_frame(app.draw);
    // The buffer whole, and what the screen shows of the window: a 1280-wide one cuts it.
    EXPECT_EQ(read_rect(d, app.draw.buffer, 0, 0, WHO_W, H),
              read_rect(d, fresh.buffer, 0, 0, WHO_W, H));
    const int shown =
        std::min(WHO_W, DisplayWidth(d, DefaultScreen(d)) - attributes.x - attributes.border_width);
    EXPECT_EQ(read_rect(d, app.window, 0, 0, shown, H), read_rect(d, fresh.buffer, 0, 0, shown, H));
    // The list's first row, beside the table: something else than the window's background.
    EXPECT_NE(pixel_at(d, app.window, 1100, 340), static_cast<uint32_t>(fresh.background));
    release_draw_context(fresh);
}

// The console's lines of one sample as the panel's cells: each command's line and the
// context line under it.
std::vector<std::vector<std::string>> cells_of_console(const std::vector<std::string>& lines) {
    const std::string ancestors = "ancestors: ";
    const std::string children = "children run: ";
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("      ", 0) == 0) {
            // "      ancestors: a <- b   children run: c +1", either part alone
            std::vector<std::string>& row = rows.back();
            const std::size_t chain = line.find(ancestors);
            const std::size_t programs = line.find(children);
            if (chain != std::string::npos) {
                const std::size_t from = chain + ancestors.size();
                const std::size_t end = line.find("   ", from);
                row[6] = line.substr(from, end == std::string::npos ? end : end - from);
            }
            if (programs != std::string::npos) row[7] = line.substr(programs + children.size());
            continue;
        }
        // "    cmd  30.00 forks/s  66.7%  [pid 4120]  user  service"
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        const bool pid = fields.at(4) == "pid";
        const std::size_t user = pid ? 6 : 4;
        rows.push_back({fields[0], fields[1], fields[3], pid ? fields[5] : "", fields.at(user),
                        fields.at(user + 1), "", ""});
    }
    return rows;
}

// A press on an older row of the sample table, through the server and the loop's dispatch,
// shows that sample's attribution in the panel: the console's lines of it, cell by cell;
// the keys move it on; the screen is one fresh frame of it.
TEST_F(WhoPanelTest, SelectingAnOlderRowShowsItsSampleInThePanel) {
    Display* d = open_example_window(app, {"github-dark", true, RenderMode::retained});
    ASSERT_NE(d, nullptr);
    auto pump = [this] { pump_events(app); };
    pump();
    ASSERT_EQ(app.origin_heading->base.text,
              "who forks, sample 7: 3 of 3 forks (100.0%), example data");

    const ListView& table = *app.sample_table;
    for (const int row : {2, 4}) {
        XEvent press{};
        press.type = ButtonPress;
        press.xbutton.display = d;
        press.xbutton.window = app.window;
        press.xbutton.x = 200;
        press.xbutton.y = table.base.top + table.header_height + 2 + row * table.row_height + 9;
        press.xbutton.button = 1;
        press.xbutton.same_screen = True;
        XSendEvent(d, app.window, False, ButtonPressMask, &press);
        press.type = ButtonRelease;
        XSendEvent(d, app.window, False, ButtonReleaseMask, &press);
        pump();
        ASSERT_EQ(table.selected, row);
        const OriginSample sample = example_origins(row);
        const std::vector<std::string> lines = origin_console_lines(sample);
        const std::vector<std::vector<std::string>> console = cells_of_console(lines);
        EXPECT_EQ(app.origin_heading->base.text,
                  formatted("who forks, sample %d: %llu of %llu forks (100.0%%), example data",
                            row, static_cast<unsigned long long>(sample.step),
                            static_cast<unsigned long long>(sample.step)));
        EXPECT_EQ(app.origin_table->rows, console) << lines.size();
        ASSERT_EQ(console.size(), sample.rows.size());
    }
    // Sample 4's first row, as its console line says: sh, 96 forks.
    EXPECT_EQ(app.origin_table->rows.at(0).at(0), "sh");

    // Down moves the selection and the panel with it.
    XEvent down{};
    down.type = KeyPress;
    down.xkey.display = d;
    down.xkey.window = app.window;
    down.xkey.keycode = XKeysymToKeycode(d, XK_Down);
    down.xkey.same_screen = True;
    XSendEvent(d, app.window, False, KeyPressMask, &down);
    pump();
    EXPECT_EQ(table.selected, 5);
    EXPECT_EQ(app.origin_table->rows, origin_panel(example_origins(5)).rows);
    // Refreshed, as after each live sample, the table keeps the row the panel shows.
    refresh_display(app);
    EXPECT_EQ(table.selected, 5);
    EXPECT_EQ(app.origin_heading->base.text,
              "who forks, sample 5: 85 of 85 forks (100.0%), example data");
    render_frame(app.draw);

    DrawContext fresh = fresh_frame(app.draw);
    XWindowAttributes attributes;
    XGetWindowAttributes(d, app.window, &attributes);
    const int shown =
        std::min(WHO_W, DisplayWidth(d, DefaultScreen(d)) - attributes.x - attributes.border_width);
    EXPECT_EQ(read_rect(d, app.window, 0, 0, shown, H),
              read_rect(d, fresh.buffer, 0, 0, shown, H));
    release_draw_context(fresh);
}

}  // namespace
