// The loop's dispatch table: which widget gets a key or a press, in which order, and
// which events end the loop. Events are built here and sent through dispatch_event.
#include "tests/app/app_window_fixture.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/actions.h"
#include "app/event_loop.h"
#include "tests/shell/child_process.h"
#include "tests/support/close_request.h"
#include "tests/support/x_display.h"

namespace {

class EventLoopTest : public AppWindowTest {
protected:
    XEvent make(int type) {
        XEvent event{};
        event.type = type;
        event.xany.display = app.display;
        event.xany.window = app.window;
        return event;
    }
    // Dispatches and returns what it printed; the loop's verdict in keep_running.
    std::string send(XEvent event, bool* keep_running = nullptr) {
        testing::internal::CaptureStdout();
        bool running = dispatch_event(app, event);
        std::fflush(stdout);
        if (keep_running) *keep_running = running;
        return testing::internal::GetCapturedStdout();
    }
    std::string key_press(KeySym keysym) {
        XEvent event = make(KeyPress);
        event.xkey.keycode = XKeysymToKeycode(app.display, keysym);
        return send(event);
    }
    std::string pointer(int type, int x, int y, unsigned button = 1) {
        XEvent event = make(type);
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = button;
        return send(event);
    }
    std::string click(int x, int y) {
        std::string printed = pointer(ButtonPress, x, y);
        return printed + pointer(ButtonRelease, x, y);
    }
};

const Point REFRESH = centre_of(AppWidget::refresh), STOP = centre_of(AppWidget::stop),
            EXAMPLE = centre_of(AppWidget::example), GRAPH = centre_of(AppWidget::graph),
            TABLE = centre_of(AppWidget::table);
const char* const STOP_LINES =
    "peak 0.00 forks/s, 0 new processes during run\n"
    "pidpulse: stopped after 0 samples; peak 0.00 forks/s, 0 new processes\n";

TEST_F(EventLoopTest, OnlyTheDeleteAtomInTheFirstWordEndsTheLoop) {
    struct Case {
        Atom type;
        long first;
        bool keep_running;
    };
    Atom protocols = XInternAtom(app.display, "WM_PROTOCOLS", False);
    const Case cases[] = {
        {protocols, static_cast<long>(app.delete_atom), false},
        {0, static_cast<long>(app.delete_atom), false},  // the type is not examined
        {protocols, static_cast<long>(protocols), true},
        {protocols, 0, true},
    };
    for (const Case& c : cases) {
        XEvent event = make(ClientMessage);
        event.xclient.message_type = c.type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = c.first;
        bool running = !c.keep_running;
        EXPECT_EQ(send(event, &running), "");
        EXPECT_EQ(running, c.keep_running) << c.type << " " << c.first;
    }
}

TEST_F(EventLoopTest, OtherEventTypesAreIgnored) {
    for (int type : {KeyRelease, ConfigureNotify, MapNotify, NoExpose, LASTEvent, 1000}) {
        bool running = false;
        EXPECT_EQ(send(make(type), &running), "") << type;
        EXPECT_TRUE(running) << type;
    }
}

TEST_F(EventLoopTest, KeysDoNothingBeforeAnyClick) {
    for (KeySym keysym : {XK_Return, XK_space, XK_plus, XK_Down}) {
        EXPECT_EQ(key_press(keysym), "") << keysym;
    }
    EXPECT_FALSE(app.history.watch.watching);
}

TEST_F(EventLoopTest, ReturnGoesToTheFirstFocusedButtonInOrder) {
    app.history.watch.watching = true;
    EXPECT_EQ(click(STOP.x, STOP.y), STOP_LINES);
    // Stop is the only focused button: Return runs it again, and it is silent now.
    EXPECT_EQ(key_press(XK_Return), "");
    const std::string example = click(EXAMPLE.x, EXAMPLE.y);
    EXPECT_EQ(example.rfind("pidpulse: 3318000 processes forked since boot\n", 0), 0u);
    // Stop still comes before the example button.
    app.history.watch.watching = true;
    EXPECT_EQ(key_press(XK_space),
              "peak 210.00 forks/s, 487 new processes during run\n"
              "pidpulse: stopped after 8 samples; peak 210.00 forks/s, 487 new processes\n");
    std::string boot = click(REFRESH.x, REFRESH.y);
    EXPECT_EQ(boot.rfind("pidpulse: ", 0), 0u) << boot;
    EXPECT_NE(key_press(XK_Return).find(" processes forked since boot\n"), std::string::npos);
    EXPECT_TRUE(app.history.watch.watching);
}

TEST_F(EventLoopTest, APressReleasedOutsideTheButtonRunsNothing) {
    EXPECT_EQ(pointer(ButtonPress, REFRESH.x, REFRESH.y), "");
    EXPECT_TRUE(app.refresh_button->pressed);
    EXPECT_EQ(pointer(ButtonRelease, 700, REFRESH.y), "");
    EXPECT_FALSE(app.refresh_button->pressed);
    EXPECT_FALSE(app.history.watch.watching);
    // Only button 1 presses a button.
    EXPECT_EQ(pointer(ButtonPress, REFRESH.x, REFRESH.y, 3), "");
    EXPECT_FALSE(app.refresh_button->pressed);
}

// The buttons are offered an event before the graph: with a button held and a drag begun,
// a release ends the button's press, without running it, and the drag goes on to the next.
TEST_F(EventLoopTest, AReleaseEndsAHeldButtonBeforeADrag) {
    struct Case {
        int widget;
        std::unique_ptr<Button> App::*button;
    };
    const Case cases[] = {{AppWidget::refresh, &App::refresh_button},
                          {AppWidget::stop, &App::stop_button},
                          {AppWidget::example, &App::example_button}};
    for (const Case& c : cases) {
        const Point at = centre_of(c.widget);
        Button& held = *(app.*c.button);
        EXPECT_EQ(pointer(ButtonPress, at.x, at.y), "");
        EXPECT_EQ(pointer(ButtonPress, GRAPH.x, GRAPH.y), "");
        ASSERT_TRUE(held.pressed);
        ASSERT_TRUE(app.rate_graph->dragging);
        EXPECT_EQ(pointer(ButtonRelease, GRAPH.x, GRAPH.y), "") << c.widget;
        EXPECT_FALSE(held.pressed) << c.widget;
        EXPECT_TRUE(app.rate_graph->dragging) << c.widget;
        EXPECT_EQ(pointer(ButtonRelease, GRAPH.x, GRAPH.y), "") << c.widget;
        EXPECT_FALSE(app.rate_graph->dragging) << c.widget;
    }
    EXPECT_FALSE(app.history.watch.watching);
}

TEST_F(EventLoopTest, AFocusedGraphTakesItsKeysAndPassesTheRestToTheTable) {
    testing::internal::CaptureStdout();
    show_example(app);
    testing::internal::GetCapturedStdout();
    pointer(ButtonPress, GRAPH.x, GRAPH.y);
    pointer(ButtonRelease, GRAPH.x, GRAPH.y);
    pointer(ButtonPress, TABLE.x, TABLE.y);
    ASSERT_TRUE(app.rate_graph->base.focused);
    ASSERT_TRUE(app.sample_table->base.focused);
    int picked = app.sample_table->selected;
    double span = visible_points(*app.rate_graph);
    key_press(XK_plus);
    EXPECT_LT(visible_points(*app.rate_graph), span);
    EXPECT_EQ(app.sample_table->selected, picked);
    // Up and Down are no graph keys: the table moves its selection, clamped.
    key_press(XK_Down);
    EXPECT_EQ(app.sample_table->selected, picked + 1);
    for (int i = 0; i < 20; ++i) key_press(XK_Up);
    EXPECT_EQ(app.sample_table->selected, 0);
    // An empty table takes no key.
    app.sample_table->rows.clear();
    app.sample_table->selected = 0;
    key_press(XK_Down);
    EXPECT_EQ(app.sample_table->selected, 0);
}

}  // namespace

// The window that process pid made, by its _NET_WM_PID; 0 while there is none.
Window window_of(Display* display, pid_t pid) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type;
        int format;
        unsigned long items, left;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &left, &data) == Success &&
            data && items == 1 && *reinterpret_cast<long*>(data) == pid)
            found = children[i];
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// A close frees what the window's drawing made (buffer, kept boxes, GCs, styles, fonts):
// the real binary, themed, draws and is closed as a window manager closes it, and under
// LeakSanitizer (in the sanitized build, with no suppressions) it exits clean.
TEST(WindowCloseTest, ACloseLeavesNothingBehind) {
    Display* display = test_display();
    std::FILE* err = std::tmpfile();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(err), 2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        unsetenv("LSAN_OPTIONS");
        execl(PIDPULSE_BINARY, PIDPULSE_BINARY, "--theme", "nord", static_cast<char*>(nullptr));
        _exit(127);
    }
    Window window = 0;
    for (int i = 0; i < 200 && !window; ++i) {
        usleep(25000);
        window = window_of(display, pid);
    }
    ASSERT_NE(window, 0u);
    usleep(300000);  // a frame or two, and the first sample's
    ASSERT_TRUE(send_close_request(display, window));
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << child_process_detail::read_whole(err);
}
