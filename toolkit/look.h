#pragma once
// Process-wide look settings: the render mode and the parameters of the rounded look.
#include <cstdint>

#include "toolkit/rgb.h"

struct Theme;

enum class RenderMode : int32_t { immediate = 0, dirty = 1, retained = 2 };

// First use reads FERNKIT_RENDER_MODE once (thread-safe); the option parser may then
// overwrite the value, which is how the command line wins over the variable.
RenderMode& current_render_mode();

// The parameters of the rounded look; apply_rounded_style writes them once at start-up.
struct RoundedLook {
    bool enabled = false;              // master switch; on only with a theme
    double large_radius_factor = 1.1;  // radius of boxes at least 90 high or 300 wide
    double small_radius_factor = 0.5;  // radius of other boxes, and of every button face
    double text_inset_factor = 0.9;    // text inset from the box edge
    int base_radius = 16;              // least font height the radius and inset rules use
    int border_width = 1;              // width of the border ramp
    int shadow_offset = 6;             // the shadow's downward shift, pixels
    int shadow_blur = 16;              // width of the shadow's soft edge, pixels
    double shadow_opacity = 0.45;      // shadow alpha per unit of strength (light: 0.18)
    double top_lighten = 0.07;         // gradient: the top row lightened by this share
    double bottom_darken = 0.05;       // gradient: the bottom row darkened by this share
    Rgb backdrop{13, 17, 23};          // assumed under a box that cannot be read back
};

RoundedLook& rounded_look();

// Called once by the option parser after the theme is settled; theme may be null.
void apply_rounded_style(const Theme* theme);

// enabled, and FERNKIT_ROUNDED (read anew at every call) is not "0" or "off".
bool rounded_active();
