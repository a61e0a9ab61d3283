#include "toolkit/look.h"

#include <cstdlib>
#include <cstring>

#include "toolkit/theme.h"

namespace {

bool rounded_switched_off() {
    const char* value = std::getenv("FERNKIT_ROUNDED");
    return value && (std::strcmp(value, "0") == 0 || std::strcmp(value, "off") == 0);
}

RenderMode render_mode_from_environment() {
    const char* value = std::getenv("FERNKIT_RENDER_MODE");
    if (value && std::strcmp(value, "immediate") == 0) return RenderMode::immediate;
    if (value && std::strcmp(value, "dirty") == 0) return RenderMode::dirty;
    return RenderMode::retained;
}

}  // namespace

RenderMode& current_render_mode() {
    // A function-local static is initialised exactly once, also across threads.
    static RenderMode mode = render_mode_from_environment();
    return mode;
}

RoundedLook& rounded_look() {
    static RoundedLook look;
    return look;
}

void apply_rounded_style(const Theme* theme) {
    if (!theme || rounded_switched_off()) return;
    RoundedLook look;
    look.enabled = true;
    look.shadow_opacity = theme->dark ? 0.45 : 0.18;
    look.backdrop = theme_rgb(*theme, ThemeColor::background);
    rounded_look() = look;
}

bool rounded_active() { return rounded_look().enabled && !rounded_switched_off(); }
