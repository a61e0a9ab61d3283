// What the window shows, frame by frame, against the read-back reference: the same widgets
// drawn in full frames straight onto a drawable, every rounded box read back and blended
// there, one frame for each frame the event loop used to draw (an action's own and its
// event's, every motion, every exposure in immediate mode). The window goes through the
// back buffer, partial frames, merged frames and coalesced motion. Every look, every mode.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/event_loop.h"
#include "app/window.h"
#include "shell/options.h"
#include "shell/themes.h"
#include "tests/support/canvas.h"
#include "tests/support/x_display.h"
#include "tests/support/x_server.h"
#include "tests/toolkit/x_fixtures.h"
#include "toolkit/frame.h"
#include "toolkit/look.h"

namespace {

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
constexpr int REFRESH_X = 80, EXAMPLE_X = 390, BUTTON_Y = 562;
constexpr int PLOT_X = 500, PLOT_Y = 180, ROW_Y = 345;

class FrameExactnessTest : public ::testing::TestWithParam<LookCase> {
protected:
    Display* d = nullptr;
    Pixmap reference = 0;
    GC reference_gc = nullptr;

    void SetUp() override {
        require_x_server();
        const LookCase& look = GetParam();
        const Theme* theme = look.theme ? find_theme(look.theme) : nullptr;
        app_options().theme = theme;
        current_theme = theme;
        if (look.rounded) {
            unsetenv("FERNKIT_ROUNDED");
        } else {
            setenv("FERNKIT_ROUNDED", "0", 1);
        }
        apply_rounded_style(theme);
        current_render_mode() = look.mode;
        ASSERT_TRUE(open_app_window());
        finish_app_window();
        d = app().display;
        set_action(*app().refresh_button, [] { start_watch(); });
        set_action(*app().stop_button, stop_watch);
        set_action(*app().example_button, show_example);
        reference = make_pixmap(d, W, H, frame_scene().background);
        reference_gc = XCreateGC(d, reference, 0, nullptr);
        testing::internal::CaptureStdout();
        capturing = true;
        start_watch();
        // The window is mapped now: the reference's frames start with the first exposure.
        pump();
    }
    void TearDown() override {
        if (capturing) testing::internal::GetCapturedStdout();
        unsetenv("FERNKIT_ROUNDED");
    }
    bool capturing = false;

    // The frame the loop used to draw, onto the reference: both label strips cleared, then
    // every widget in order.
    void reference_frame() {
        AppWindow& a = app();
        for (const Label* label : {a.status_label, a.summary_label}) {
            const Widget& w = label->base;
            clear_reference(w.left, w.top, w.right - w.left, w.bottom - w.top);
        }
        auto onto = [this](auto* widget) {
            widget->base.window = reference;
            draw(*widget);
        };
        onto(a.title_label);
        onto(a.status_label);
        onto(a.rate_graph);
        onto(a.sample_table);
        onto(a.refresh_button);
        onto(a.stop_button);
        onto(a.example_button);
        onto(a.summary_label);
    }
    void clear_reference(int x, int y, int width, int height) {
        XSetForeground(d, reference_gc, frame_scene().background);
        XFillRectangle(d, reference, reference_gc, x, y, static_cast<unsigned>(width),
                       static_cast<unsigned>(height));
    }

    // The app's events as the loop takes them; an exposure the loop answered with a frame
    // (immediate mode) is answered so on the reference, over the part the server cleared.
    void pump() {
        XSync(d, False);
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == Expose && event.xexpose.window == app().window &&
                current_render_mode() == RenderMode::immediate) {
                const XExposeEvent& e = event.xexpose;
                clear_reference(e.x, e.y, e.width, e.height);
                dispatch_event(event);
                reference_frame();
                continue;
            }
            // The first exposure finds no frame to copy back in the old loop either.
            const bool first_expose = event.type == Expose && !exposed;
            dispatch_event(event);
            if (first_expose) {
                exposed = true;
                reference_frame();
            }
        }
        XSync(d, False);
    }
    bool exposed = false;

    XEvent make(int type, int x, int y, unsigned button = 1) {
        XEvent event{};
        event.type = type;
        event.xany.display = d;
        event.xany.window = app().window;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = button;
        event.xbutton.same_screen = True;
        return event;
    }
    // One event through the dispatch; frames the old loop drew for it onto the reference.
    void send(XEvent event, int reference_frames = 1) {
        dispatch_event(event);
        for (int i = 0; i < reference_frames; ++i) reference_frame();
    }
    void key(KeySym keysym) {
        XEvent event = make(KeyPress, 0, 0);
        event.xkey.keycode = XKeysymToKeycode(d, keysym);
        send(event);
    }
    // A click whose release runs an action: its own frame and the release's.
    void click_action(int x, int y) {
        send(make(ButtonPress, x, y));
        send(make(ButtonRelease, x, y), 2);
    }
    // Motions queued on the server at once: the loop works them off as one, the old loop
    // drew a frame for each.
    void queued_motions(const std::vector<std::pair<int, int>>& positions) {
        for (auto [x, y] : positions) {
            XEvent event = make(MotionNotify, x, y);
            event.xmotion.x = x;
            event.xmotion.y = y;
            XSendEvent(d, app().window, False, PointerMotionMask, &event);
        }
        XSync(d, False);
        for (auto [x, y] : positions) {
            pointer_motion(*app().rate_graph, x, y);
            reference_frame();
        }
        pump();
    }

    // The app's console lines are not looked at here; the test's own report must show.
    void expect_same(const char* step) {
        testing::internal::GetCapturedStdout();
        XSync(d, False);
        std::vector<uint32_t> window = read_rect(d, app().window, 0, 0, W, H);
        std::vector<uint32_t> wanted = read_rect(d, reference, 0, 0, W, H);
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
        EXPECT_EQ(differing, 0) << step << ":" << first;
        testing::internal::CaptureStdout();
    }
};

TEST_P(FrameExactnessTest, EveryStepShowsWhatTheReadBackFramesShow) {
    expect_same("start");
    for (int i = 0; i < 3; ++i) {
        idle_tick();
        reference_frame();
    }
    expect_same("live samples");
    click_action(EXAMPLE_X, BUTTON_Y);
    expect_same("example data, the button focused");
    queued_motions({{300, 120}, {420, 150}, {PLOT_X, PLOT_Y}});
    expect_same("crosshair after queued motion");
    send(make(ButtonPress, PLOT_X, PLOT_Y));
    send(make(ButtonRelease, PLOT_X, PLOT_Y));
    key(XK_plus);
    key(XK_Right);
    expect_same("zoomed and panned");
    key(XK_r);
    send(make(ButtonPress, 200, ROW_Y));
    expect_same("a selected row");
    send(make(ButtonPress, REFRESH_X, BUTTON_Y));
    expect_same("a pressed button");
    send(make(ButtonRelease, REFRESH_X + 400, BUTTON_Y));
    expect_same("released outside");
    for (int i = 0; i < 2; ++i) {
        idle_tick();
        reference_frame();
    }
    queued_motions({{700, 200}, {710, 210}});
    idle_tick();
    reference_frame();
    expect_same("live samples with the crosshair");

    // A window over part of the app's, then gone: the exposure is repaired.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x00FF00;
    Window cover = XCreateWindow(d, DefaultRootWindow(d), 100, 200, 400, 300, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                 &attributes);
    XMapWindow(d, cover);
    XSync(d, False);
    XUnmapWindow(d, cover);
    XDestroyWindow(d, cover);
    pump();
    expect_same("an exposure repaired");
}

INSTANTIATE_TEST_SUITE_P(
    Looks, FrameExactnessTest,
    testing::Values(LookCase{nullptr, false, RenderMode::immediate},
                    LookCase{nullptr, false, RenderMode::dirty},
                    LookCase{nullptr, false, RenderMode::retained},
                    LookCase{"github-dark", true, RenderMode::immediate},
                    LookCase{"github-dark", true, RenderMode::dirty},
                    LookCase{"github-dark", true, RenderMode::retained},
                    LookCase{"github-light", true, RenderMode::immediate},
                    LookCase{"github-light", true, RenderMode::dirty},
                    LookCase{"github-light", true, RenderMode::retained},
                    LookCase{"nord", false, RenderMode::retained},
                    LookCase{"solarized-light", false, RenderMode::immediate}),
    case_name);

}  // namespace
