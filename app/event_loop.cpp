#include "app/event_loop.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <cstdio>

#include "app/actions.h"
#include "app/console.h"
#include "app/display_refresh.h"
#include "app/sampling.h"
#include "app/window.h"
#include "toolkit/frame.h"

namespace {

constexpr long IDLE_TIMEOUT_SECONDS = 1;
constexpr int KEY_TEXT_BYTES = 32;
constexpr int STATUS_TEXT_BYTES = 256;

// The buttons in the order in which they are offered every event.
std::array<Button*, 3> buttons() { return {refresh_button, stop_button, example_button}; }

bool ready_for_keys(const Widget& widget) { return widget.focused && widget.enabled; }

bool key_press(XEvent& event) {
    char text[KEY_TEXT_BYTES];
    KeySym keysym = NoSymbol;
    XLookupString(&event.xkey, text, KEY_TEXT_BYTES - 1, &keysym, nullptr);
    for (Button* button : buttons()) {
        if (ready_for_keys(button->base) && key(*button, keysym)) {
            render_frame();
            return true;
        }
    }
    if (ready_for_keys(rate_graph->base) && key(*rate_graph, keysym)) {
        render_frame();
        return true;
    }
    if (ready_for_keys(sample_table->base) && !sample_table->rows.empty() &&
        key(*sample_table, keysym)) {
        render_frame();
    }
    return true;
}

bool button_press(XEvent& event) {
    const XButtonEvent& e = event.xbutton;
    for (Button* button : buttons()) {
        if (press(*button, e.x, e.y, e.button)) {
            render_frame();
            return true;
        }
    }
    if (pointer_press(*rate_graph, e.x, e.y, e.button) ||
        pointer_press(*sample_table, e.x, e.y, e.button)) {
        render_frame();
    }
    return true;
}

bool button_release(XEvent& event) {
    const XButtonEvent& e = event.xbutton;
    for (Button* button : buttons()) {
        // The action, if the pointer came up inside, has run by the time this returns.
        if (release(*button, e.x, e.y, e.button)) {
            render_frame();
            return true;
        }
    }
    if (pointer_release(*rate_graph, e.button)) render_frame();
    return true;
}

bool motion(XEvent& event) {
    pointer_motion(*rate_graph, event.xmotion.x, event.xmotion.y);
    render_frame();
    return true;
}

// Every Expose on its own, whatever its count: the snapshot makes each one cheap.
bool expose(XEvent& event) {
    const XExposeEvent& e = event.xexpose;
    if (!repair_exposure(app_display, app_window, e.x, e.y, e.width, e.height)) render_frame();
    return true;
}

// The copy into the snapshot could not read a covered or off-screen part of the window.
bool graphics_expose(XEvent& event) {
    note_graphics_expose(event.xgraphicsexpose.drawable);
    return true;
}

// Only the first data word is looked at, as window managers fill the type differently.
bool client_message(XEvent& event) {
    return static_cast<Atom>(event.xclient.data.l[0]) != app_delete_atom;
}

using Handler = bool (*)(XEvent&);

constexpr std::array<Handler, LASTEvent> make_handlers() {
    std::array<Handler, LASTEvent> table{};
    table[KeyPress] = key_press;
    table[ButtonPress] = button_press;
    table[ButtonRelease] = button_release;
    table[MotionNotify] = motion;
    table[Expose] = expose;
    table[GraphicsExpose] = graphics_expose;
    table[ClientMessage] = client_message;
    return table;
}

constexpr std::array<Handler, LASTEvent> HANDLERS = make_handlers();

}  // namespace

bool dispatch_event(XEvent& event) {
    if (event.type < 0 || event.type >= LASTEvent) return true;
    Handler handler = HANDLERS[static_cast<std::size_t>(event.type)];
    return handler ? handler(event) : true;
}

void idle_tick() {
    std::optional<SampleResult> sample = take_live_sample(rate_history());
    if (!sample) {
        std::fputs("pidpulse: cannot read /proc/stat\n", stderr);
        return;
    }
    print_sample_line(sample->index, sample->rate, sample->counter, sample->bar_scale);
    flush_console();
    char status[STATUS_TEXT_BYTES];
    std::snprintf(status, sizeof status, "watching live (sample %ld: %.2f forks/s)",
                  static_cast<long>(sample->index), sample->rate);
    set_text(*status_label, status);
    refresh_display();
    render_frame();
}

void run_event_loop() {
    int fd = ConnectionNumber(app_display);
    for (;;) {
        while (XPending(app_display)) {
            XEvent event;
            XNextEvent(app_display, &event);
            if (!dispatch_event(event)) return;
        }
        // A full quiet second on the connection; a stalled stdout is written meanwhile.
        if (wait_quiet(fd, IDLE_TIMEOUT_SECONDS) && rate_history().watching) idle_tick();
    }
}
