/*
 * Turns pointer and key input into a button's action and draws its current look. A press inside
 * arms the button and takes the focus; the matching release, or a key while focused, ends in
 * activate, which stores the result and runs the action. Drawing reads the flags these handlers
 * leave behind and changes none of them.
 */
#include "toolkit/widgets.h"

#include <X11/keysym.h>

#include <algorithm>
#include <utility>

#include "toolkit/boxes.h"
#include "toolkit/widget_drawing.h"

// Callers give a size but the base takes edges: x 10 with width 80 gives a right edge of 90.
Button::Button(Display* display, int screen, StyleSet* style_set, int x, int y, int width,
               int height)
    : base{display, screen, style_set, x, y, x + width, y + height, "GtkButton", "Button"} {}

void set_action(Button& button, std::function<void()> action) { button.action = std::move(action); }

bool press(Button& button, int x, int y, unsigned button_number) {
    Widget& w = button.base;
    if (!w.visible || !contains_point(w, x, y) || !w.enabled || button_number != 1) return false;
    w.focused = true;
    button.pressed = true;
    return true;
}

bool release(Button& button, int x, int y, unsigned button_number) {
    // A release counts only after a press that this button accepted.
    if (!button.pressed || button_number != 1) return false;
    // Cleared before the action runs, so the action already sees the button up. A release outside
    // also clears it, and returns true without activating.
    button.pressed = false;
    if (button.base.visible && contains_point(button.base, x, y)) activate(button);
    return true;
}

bool key(Button& button, KeySym keysym) {
    if (!button.base.focused || !button.base.enabled) return false;
    if (keysym != XK_Return && keysym != XK_space) return false;
    activate(button);
    return true;
}

void activate(Button& button) {
    // A zero code stands for no result and leaves last_result as it was. The result is stored
    // first, so the action can read it.
    if (button.result_code != 0) {
        button.result_set = true;
        button.last_result = button.result_code;
    }
    // Calling an empty std::function would throw.
    if (button.action) button.action();
}

void draw(Button& button, Painter& p) {
    Widget& w = button.base;
    if (!w.visible) return;
    Style style = widget_style(w);
    use_disabled_text(w, button.disabled_text_rgb, style);
    if (button.pressed) {
        // Only the local style is changed, so the next unpressed draw gets the normal colours
        // back.
        std::swap(style.face_pixel, style.shade_pixel);
        style.face_rgb = style.shade_rgb;
    }
    draw_button_face(p, style, {w.left, w.top, w.right, w.bottom});
    const int width = w.right - w.left, height = w.bottom - w.top;
    // A side shortened by so many pixels, at least 0.
    auto less = [](int side, int by) { return static_cast<unsigned>(std::max(side - by, 0)); };
    if (button.inner_frame) {
        set_foreground(p, style.frame_pixel);
        draw_rectangle(p, w.left + 1, w.top + 1, less(width, 2), less(height, 2));
    }
    draw_text_centered(p, style, w.left, w.top, w.right, w.bottom, w.text);
    if (w.focused) {
        set_foreground(p, style.frame_pixel);
        // For a width of 4, less gives 0; casting -2 directly would wrap to a huge unsigned side.
        draw_rectangle(p, w.left + 3, w.top + 3, less(width, 6), less(height, 6));
    }
    flush_painter(p);
}
