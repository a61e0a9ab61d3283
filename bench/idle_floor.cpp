// The floor of the idle watch: what drawing pidpulse's picture once a second costs at
// least. The same window, widgets, look and live samples as pidpulse (the same options,
// e.g. --theme github-dark), but each sample's frame is drawn whole: every widget painted
// into the back buffer, its rounded boxes from the kept composites, and the whole buffer
// copied to the window in one XCopyArea. Nothing of what changed is kept, so the frame
// costs what the picture does, whatever the renderer saves by drawing only the damage.
//   build/bench/idle_floor --theme github-dark     (beside pidpulse in bench/idle_cpu.py)
// The widgets are drawn through the renderer, not straight onto the buffer: straight
// drawing composes every rounded box from a read-back, a reply waited for each frame,
// which no floor should pay.
#include <X11/Xlib.h>

#include "app/actions.h"
#include "app/app.h"
#include "app/console.h"
#include "app/event_loop.h"
#include "app/window.h"
#include "engine/sampling.h"
#include "shell/options.h"

int main(int argc, char** argv) {
    prepare_standard_streams();
    if (parse_common_options(argc, argv, "idle_floor", "1", "", {}, {}, app_options()) !=
        ParseOutcome::run)
        return 2;
    XInitThreads();
    static App* const state = new App;  // its steps are bound to it until the process ends
    App& app = *state;
    if (!open_app_window(app)) return 1;
    finish_app_window(app);
    start_watch(app);
    // pidpulse's loop, but a sample's frame is whole: a buffer not valid is drawn anew.
    const int fd = ConnectionNumber(app.display);
    for (;;) {
        while (XPending(app.display)) {
            XEvent event;
            XNextEvent(app.display, &event);
            if (!dispatch_event(app, event)) return 0;
        }
        if (wait_quiet(fd, 1) && app.history.watch.watching) {
            app.draw.valid = false;
            idle_tick(app);
        }
    }
}
