#include "app/event_loop.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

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

// The widget table's rows that are there, in the order events are offered to them.
const std::vector<const WidgetRow*>& offer_order() {
    static const std::vector<const WidgetRow*> rows = [] {
        std::vector<const WidgetRow*> order;
        for (const WidgetRow& row : WIDGET_TABLE) {
            if (row.event_order >= 0 && row_present(row)) order.push_back(&row);
        }
        std::sort(order.begin(), order.end(),
                  [](const WidgetRow* a, const WidgetRow* b) { return a->event_order < b->event_order; });
        return order;
    }();
    return rows;
}

// Offers an event to the widgets in their order; the first that takes it ends the offer with
// a frame. By then the action of an activated button has run.
template <typename Takes>
void offer(Takes takes) {
    for (const WidgetRow* row : offer_order()) {
        if (takes(*row)) {
            render_frame(app().draw);
            return;
        }
    }
}

bool key_press(XEvent& event) {
    char text[KEY_TEXT_BYTES];
    KeySym keysym = NoSymbol;
    XLookupString(&event.xkey, text, KEY_TEXT_BYTES - 1, &keysym, nullptr);
    offer([keysym](const WidgetRow& row) { return row.key && row.key(keysym); });
    return true;
}

bool button_press(XEvent& event) {
    const XButtonEvent& e = event.xbutton;
    offer([&e](const WidgetRow& row) { return row.press && row.press(e.x, e.y, e.button); });
    return true;
}

bool button_release(XEvent& event) {
    const XButtonEvent& e = event.xbutton;
    offer([&e](const WidgetRow& row) { return row.release && row.release(e.x, e.y, e.button); });
    return true;
}

// Motion already queued behind this event is worked off with it: only the last position
// counts (for the crosshair, and for a drag, which pans from where it began), so a burst
// costs one frame instead of burying the window. Only the widgets that follow the pointer
// are drawn again, and only where what they show changed.
bool motion(XEvent& event) {
    Display* display = app().display;
    XEvent next;
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XPeekEvent(display, &next);
        if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window) break;
        XNextEvent(display, &event);
    }
    uint64_t steps = 0;
    for (std::size_t i = 0; i < WIDGET_TABLE.size(); ++i) {
        const WidgetRow& row = WIDGET_TABLE[i];
        if (row.motion && row_present(row) && row.motion(event.xmotion.x, event.xmotion.y))
            steps |= step_bit(static_cast<int>(i));
    }
    if (steps) render_steps(app().draw, steps);
    return true;
}

// Every Expose on its own, whatever its count: the back buffer makes each one cheap.
bool expose(XEvent& event) {
    const XExposeEvent& e = event.xexpose;
    if (e.window != app().window || !repair_exposure(app().draw, e.x, e.y, e.width, e.height))
        render_frame(app().draw);
    return true;
}

// A window grown past what the buffer covers is drawn whole at its next exposure.
bool configure(XEvent& event) {
    const XConfigureEvent& e = event.xconfigure;
    if (e.window == app().window) cover_window(app().draw, e.width, e.height);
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
    begin_frame_batch(app().draw);
    const bool running = handler(event);
    end_frame_batch(app().draw);
    return running;
}

void idle_tick() {
    const std::optional<SampleRow> sample = take_printed_sample();
    if (!sample) return;
    char status[STATUS_TEXT_BYTES];
    std::snprintf(status, sizeof status, "watching live (sample %ld: %.2f forks/s)",
                  static_cast<long>(sample->index), sample->rate);
    set_text(*app().status_label, status);
    refresh_display();
    render_steps(app().draw, step_bit(AppWidget::status) | step_bit(AppWidget::graph) |
                                 step_bit(AppWidget::table) | step_bit(AppWidget::summary) |
                                 step_bit(AppWidget::origin_heading) |
                                 step_bit(AppWidget::origin_table) |
                                 step_bit(AppWidget::origin_hint));
}

void run_event_loop(int stop_fd) {
    int fd = ConnectionNumber(app().display);
    for (;;) {
        if (stop_fd >= 0 && termination_requested()) return;
        while (XPending(app().display)) {
            XEvent event;
            XNextEvent(app().display, &event);
            if (!dispatch_event(event)) return;
        }
        // A full quiet second on the connection; a stalled stdout is written meanwhile.
        // Between watches the process events are left to the kernel: no sample needs them.
        const bool watching = rate_history().watch.watching;
        const SideInput events{watching ? who_event_fd(app_who()) : -1,
                               [] { return read_who_events(app_who()); }};
        if (wait_quiet(fd, IDLE_TIMEOUT_SECONDS, console(), events, stop_fd) && watching)
            idle_tick();
    }
}
