#pragma once
// The theme record the widgets take their colours from. The twelve built-in themes
// themselves, their lookup and listing, belong to the application shell (shell/themes.h).
#include <array>
#include <cstdint>

#include "toolkit/rgb.h"

enum class ThemeColor : int {
    background = 0,
    foreground,
    surface,
    accent,
    selection,
    border,
    muted,
    success,
    warning,
    danger,
    palette_blue,
    palette_green,
    palette_yellow,
    palette_red,
    palette_purple,
    palette_cyan,
    palette_orange,
    palette_extra,
};
constexpr int THEME_COLOR_COUNT = 18;

struct ThemeRgb {
    uint8_t r, g, b;
};

struct Theme {
    const char* name;
    const char* display_name;
    const char* description;
    uint8_t dark;
    std::array<ThemeRgb, THEME_COLOR_COUNT> colors;
};

// The chosen theme, or null; set by the option parser, read by widget constructors.
extern const Theme* current_theme;

// The theme's colour at a role, channels widened.
Rgb theme_rgb(const Theme& theme, ThemeColor role);
// current_theme's colour at the role, or fallback when no theme is chosen.
Rgb theme_rgb_or(ThemeColor role, Rgb fallback);
