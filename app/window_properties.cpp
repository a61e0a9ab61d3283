#include "app/window_properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "app/window_icon.h"
#include "shell/options.h"

namespace {

// Instance and class name: a desktop entry's StartupWMClass is matched against them.
constexpr const char* CLASS_NAME = "pidpulse";
constexpr const char* CLASS = "Pidpulse";

enum AtomIndex {
    NET_WM_PID,
    NET_WM_NAME,
    NET_WM_ICON,
    UTF8_STRING,
    WM_PROTOCOLS,
    WM_DELETE_WINDOW,
    ATOM_COUNT
};

void set_cardinals(Display* display, Window window, Atom property, const long* words,
                   int count) {
    // Format 32 travels as longs on the client side, whatever their width.
    XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(words), count);
}

// _NET_WM_PID means nothing without the machine the process runs on.
void set_process(Display* display, Window window, Atom pid_atom) {
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0) return;
    XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8,
                          std::strlen(host)};
    XSetWMClientMachine(display, window, &machine);
    long pid = getpid();
    set_cardinals(display, window, pid_atom, &pid, 1);
}

}  // namespace

Atom set_window_properties(Display* display, Window window, const char* title) {
    char* names[ATOM_COUNT] = {const_cast<char*>("_NET_WM_PID"),
                               const_cast<char*>("_NET_WM_NAME"),
                               const_cast<char*>("_NET_WM_ICON"),
                               const_cast<char*>("UTF8_STRING"),
                               const_cast<char*>("WM_PROTOCOLS"),
                               const_cast<char*>("WM_DELETE_WINDOW")};
    // All in one round trip: over a remote display each reply waited for costs one.
    Atom atoms[ATOM_COUNT];
    XInternAtoms(display, names, ATOM_COUNT, False, atoms);
    // As XSetWMProtocols writes it, without its own look-up of WM_PROTOCOLS.
    XChangeProperty(display, window, atoms[WM_PROTOCOLS], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms[WM_DELETE_WINDOW]), 1);

    XClassHint class_hint{const_cast<char*>(CLASS_NAME), const_cast<char*>(CLASS)};
    XSetClassHint(display, window, &class_hint);
    set_process(display, window, atoms[NET_WM_PID]);
    XChangeProperty(display, window, atoms[NET_WM_NAME], atoms[UTF8_STRING], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
    std::vector<long> icon(WINDOW_ICON.begin(), WINDOW_ICON.end());
    set_cardinals(display, window, atoms[NET_WM_ICON], icon.data(), static_cast<int>(icon.size()));

    XSizeHints size_hints{};
    size_hints.flags = PMinSize;
    size_hints.min_width = GEOMETRY_MIN_WIDTH;
    size_hints.min_height = GEOMETRY_MIN_HEIGHT;
    XSetWMNormalHints(display, window, &size_hints);

    // Without the input hint a window manager that honours it may never give the window
    // the keyboard focus the buttons and the graph's keys need.
    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(display, window, &wm_hints);
    return atoms[WM_DELETE_WINDOW];
}
