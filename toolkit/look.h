#pragma once
// Process-wide look settings: the render mode and the parameters of the rounded look.
#include <cstdint>

#include "toolkit/rgb.h"

struct Theme;

enum class RenderMode : int32_t { immediate = 0, dirty = 1, retained = 2 };

// First use reads FERNKIT_RENDER_MODE once (thread-safe); the option parser may then
// overwrite the value, which is how the command line wins over the variable.
RenderMode& current_render_mode();

struct RoundedLook {
    bool enabled = false;
    double large_radius_factor = 1.1;
    double small_radius_factor = 0.5;
    double text_inset_factor = 0.9;
    int base_radius = 16;
    int border_width = 1;
    int shadow_offset = 6;
    int shadow_blur = 16;
    double shadow_opacity = 0.45;
    double top_lighten = 0.07;
    double bottom_darken = 0.05;
    Rgb backdrop{13, 17, 23};
};

RoundedLook& rounded_look();

// Called once by the option parser after the theme is settled; theme may be null.
void apply_rounded_style(const Theme* theme);

// enabled, and FERNKIT_ROUNDED (read anew at every call) is not "0" or "off".
bool rounded_active();
