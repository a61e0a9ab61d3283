/*
 * Keeps the render mode and the rounded look as process-wide values, handed out by reference and
 * steered by two environment variables.
 */
#include "toolkit/look.h"

#include "toolkit/environment.h"
#include "toolkit/theme.h"

namespace {

bool rounded_switched_off() { return environment_is("FERNKIT_ROUNDED", {"0", "off"}); }

RenderMode render_mode_from_environment() {
    if (environment_is("FERNKIT_RENDER_MODE", {"immediate"})) return RenderMode::immediate;
    if (environment_is("FERNKIT_RENDER_MODE", {"dirty"})) return RenderMode::dirty;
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
    // Starts from the defaults, so fields not set below return to them; without a theme, or with
    // the look switched off, the stored look stays as it was.
    RoundedLook look;
    look.enabled = true;
    look.shadow_opacity = theme->dark ? 0.45 : 0.18;
    look.backdrop = theme_rgb(*theme, ThemeColor::background);
    rounded_look() = look;
}

bool rounded_active() { return rounded_look().enabled && !rounded_switched_off(); }
