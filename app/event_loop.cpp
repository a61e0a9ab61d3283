#include "app/event_loop.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <cstdio>

#include "app/actions.h"
#include "app/background.h"
#include "app/console.h"
#include "app/display_refresh.h"
#include "app/window.h"
#include "engine/message.h"
#include "engine/sampling.h"
#include "engine/who.h"
#include "toolkit/frame.h"

namespace {

constexpr long IDLE_TIMEOUT_SECONDS = 1;
constexpr int KEY_TEXT_BYTES = 32;
constexpr int STATUS_TEXT_BYTES = 256;

// Offers an event to the widgets in their order; the first that takes it ends the offer with
// a frame. By then the action of an activated button has run.
template <typename Takes>
void offer(App& app, Takes takes) {
    for (const int id : EVENT_ORDER) {
        if (id < 0) return;
        const WidgetRow& row = WIDGET_TABLE[static_cast<std::size_t>(id)];
        if (row_present(row) && takes(row)) {
            render_frame(app.draw);
            return;
        }
    }
}

bool key_press(App& app, XEvent& event) {
    char text[KEY_TEXT_BYTES];
    KeySym keysym = NoSymbol;
    XLookupString(&event.xkey, text, KEY_TEXT_BYTES - 1, &keysym, nullptr);
    offer(app, [&](const WidgetRow& row) { return row.key && row.key(app, keysym); });
    return true;
}

bool button_press(App& app, XEvent& event) {
    const XButtonEvent& e = event.xbutton;
    offer(app, [&](const WidgetRow& row) {
        return row.press && row.press(app, e.x, e.y, e.button);
    });
    return true;
}

bool button_release(App& app, XEvent& event) {
    const XButtonEvent& e = event.xbutton;
    offer(app, [&](const WidgetRow& row) {
        return row.release && row.release(app, e.x, e.y, e.button);
    });
    return true;
}

// Motion already queued behind this event is worked off with it: only the last position
// counts (for the crosshair, and for a drag, which pans from where it began), so a burst
// costs one frame instead of burying the window. Only the widgets that follow the pointer
// are drawn again, and only where what they show changed.
bool motion(App& app, XEvent& event) {
    XEvent next;
    while (XEventsQueued(app.display, QueuedAlready) > 0) {
        XPeekEvent(app.display, &next);
        if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window) break;
        XNextEvent(app.display, &event);
    }
    uint64_t steps = 0;
    for (std::size_t i = 0; i < WIDGET_TABLE.size(); ++i) {
        const WidgetRow& row = WIDGET_TABLE[i];
        if (row.motion && row_present(row) && row.motion(app, event.xmotion.x, event.xmotion.y))
            steps |= step_bit(static_cast<int>(i));
    }
    if (steps) render_steps(app.draw, steps);
    return true;
}

// Every Expose on its own, whatever its count: the back buffer makes each one cheap.
bool expose(App& app, XEvent& event) {
    const XExposeEvent& e = event.xexpose;
    if (e.window != app.window || !repair_exposure(app.draw, e.x, e.y, e.width, e.height))
        render_frame(app.draw);
    return true;
}

// A window grown past what the buffer covers is drawn whole at its next exposure.
bool configure(App& app, XEvent& event) {
    const XConfigureEvent& e = event.xconfigure;
    if (e.window == app.window) cover_window(app.draw, e.width, e.height);
    return true;
}

// Only the first data word is looked at, as window managers fill the type differently.
bool client_message(App& app, XEvent& event) {
    return static_cast<Atom>(event.xclient.data.l[0]) != app.delete_atom;
}

using Handler = bool (*)(App&, XEvent&);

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

bool dispatch_event(App& app, XEvent& event) {
    if (event.type < 0 || event.type >= LASTEvent) return true;
    Handler handler = HANDLERS[static_cast<std::size_t>(event.type)];
    if (!handler) return true;
    // An action's own frame and its event's are one.
    begin_frame_batch(app.draw);
    const bool running = handler(app, event);
    end_frame_batch(app.draw);
    return running;
}

void idle_tick(App& app) {
    const std::optional<SampleRow> sample = take_printed_sample(app);
    if (!sample) return;
    char status[STATUS_TEXT_BYTES];
    std::snprintf(status, sizeof status, "watching live (sample %ld: %.2f forks/s)",
                  static_cast<long>(sample->index), sample->rate);
    set_text(*app.status_label, status);
    refresh_display(app);
    render_steps(app.draw, SAMPLED_STEPS);
}

void run_event_loop(App& app, int stop_fd) {
    int fd = ConnectionNumber(app.display);
    for (;;) {
        if (stop_fd >= 0 && termination_requested()) return;
        while (XPending(app.display)) {
            XEvent event;
            XNextEvent(app.display, &event);
            if (!dispatch_event(app, event)) return;
        }
        // A full quiet second on the connection; a stalled stdout is written meanwhile.
        // Between watches the process events are left to the kernel: no sample needs them.
        const bool watching = app.history.watch.watching;
        if (wait_quiet(fd, IDLE_TIMEOUT_SECONDS, console(), who_side_input(app.who, watching),
                       stop_fd) &&
            watching)
            idle_tick(app);
    }
}
