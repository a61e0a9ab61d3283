#include "app/event_loop.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <cstdio>

#include "app/actions.h"
#include "app/console.h"
#include "app/display_refresh.h"
#include "app/sampling.h"
#include "app/who.h"
#include "app/window.h"
#include "toolkit/frame.h"

namespace {

constexpr long IDLE_TIMEOUT_SECONDS = 1;
constexpr int KEY_TEXT_BYTES = 32;
constexpr int STATUS_TEXT_BYTES = 256;

// Offers an event to the buttons in their fixed order; the first that takes it ends the
// offer with a frame. By then the action of an activated button has run.
template <typename Takes>
bool offered_to_buttons(Takes takes) {
    const AppWindow& a = app();
    for (Button* button : {a.refresh_button, a.stop_button, a.example_button}) {
        if (takes(*button)) {
            render_frame();
            return true;
        }
    }
    return false;
}

bool ready_for_keys(const Widget& widget) { return widget.focused && widget.enabled; }

bool key_press(XEvent& event) {
    char text[KEY_TEXT_BYTES];
    KeySym keysym = NoSymbol;
    XLookupString(&event.xkey, text, KEY_TEXT_BYTES - 1, &keysym, nullptr);
    auto activates = [keysym](Button& b) { return ready_for_keys(b.base) && key(b, keysym); };
    if (offered_to_buttons(activates)) return true;
    const AppWindow& a = app();
    if (ready_for_keys(a.rate_graph->base) && key(*a.rate_graph, keysym)) {
        render_frame();
        return true;
    }
    if (ready_for_keys(a.sample_table->base) && !a.sample_table->rows.empty() &&
        key(*a.sample_table, keysym)) {
        render_frame();
    }
    return true;
}

bool button_press(XEvent& event) {
    const XButtonEvent& e = event.xbutton;
    if (offered_to_buttons([&e](Button& b) { return press(b, e.x, e.y, e.button); })) return true;
    const AppWindow& a = app();
    if (pointer_press(*a.rate_graph, e.x, e.y, e.button) ||
        pointer_press(*a.sample_table, e.x, e.y, e.button)) {
        render_frame();
    }
    return true;
}

bool button_release(XEvent& event) {
    const XButtonEvent& e = event.xbutton;
    if (offered_to_buttons([&e](Button& b) { return release(b, e.x, e.y, e.button); }))
        return true;
    if (pointer_release(*app().rate_graph, e.button)) render_frame();
    return true;
}

// Motion already queued behind this event is worked off with it: only the last position
// counts (for the crosshair, and for a drag, which pans from where it began), so a burst
// costs one frame instead of burying the window. Only the graph shows the pointer.
bool motion(XEvent& event) {
    Display* display = app().display;
    XEvent next;
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XPeekEvent(display, &next);
        if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window) break;
        XNextEvent(display, &event);
    }
    pointer_motion(*app().rate_graph, event.xmotion.x, event.xmotion.y);
    render_steps(AppStep::graph);
    return true;
}

// Every Expose on its own, whatever its count: the back buffer makes each one cheap.
bool expose(XEvent& event) {
    const XExposeEvent& e = event.xexpose;
    if (!repair_exposure(app().display, app().window, e.x, e.y, e.width, e.height)) render_frame();
    return true;
}

// The window's size, kept here so that no frame has to ask for it.
bool configure(XEvent& event) {
    if (event.xconfigure.window == app().window)
        note_window_size(event.xconfigure.width, event.xconfigure.height);
    return true;
}

// Only the first data word is looked at, as window managers fill the type differently.
bool client_message(XEvent& event) {
    return static_cast<Atom>(event.xclient.data.l[0]) != app().delete_atom;
}

using Handler = bool (*)(XEvent&);

constexpr std::array<Handler, LASTEvent> make_handlers() {
    std::array<Handler, LASTEvent> table{};
    table[KeyPress] = key_press;
    table[ButtonPress] = button_press;
    table[ButtonRelease] = button_release;
    table[MotionNotify] = motion;
    table[Expose] = expose;
    table[ConfigureNotify] = configure;
    table[ClientMessage] = client_message;
    return table;
}

constexpr std::array<Handler, LASTEvent> HANDLERS = make_handlers();

}  // namespace

bool dispatch_event(XEvent& event) {
    if (event.type < 0 || event.type >= LASTEvent) return true;
    Handler handler = HANDLERS[static_cast<std::size_t>(event.type)];
    if (!handler) return true;
    // An action's own frame and its event's are one.
    begin_frame_batch();
    const bool running = handler(event);
    end_frame_batch();
    return running;
}

void idle_tick() {
    RateHistory& history = rate_history();
    std::optional<SampleRow> sample = take_live_sample(history);
    if (!sample) {
        std::fputs("pidpulse: cannot read /proc/stat\n", stderr);
        return;
    }
    print_sample_line(sample->index, sample->rate, sample->counter, history.bar_scale);
    report_who(*sample);
    flush_console();
    char status[STATUS_TEXT_BYTES];
    std::snprintf(status, sizeof status, "watching live (sample %ld: %.2f forks/s)",
                  static_cast<long>(sample->index), sample->rate);
    set_text(*app().status_label, status);
    refresh_display();
    render_steps(AppStep::status | AppStep::graph | AppStep::table | AppStep::summary);
}

void run_event_loop() {
    int fd = ConnectionNumber(app().display);
    for (;;) {
        while (XPending(app().display)) {
            XEvent event;
            XNextEvent(app().display, &event);
            if (!dispatch_event(event)) return;
        }
        // A full quiet second on the connection; a stalled stdout is written meanwhile.
        if (wait_quiet(fd, IDLE_TIMEOUT_SECONDS, console(), who_input()) && rate_history().watching)
            idle_tick();
    }
}
