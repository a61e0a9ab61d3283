#pragma once
// The twelve built-in colour themes.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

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

extern const std::array<Theme, 12> THEMES;

// The chosen theme, or null; set by the option parser.
extern const Theme* current_theme;

const Theme* find_theme(std::string_view name);
void list_themes(std::FILE* stream);

// The theme's colour at a role, channels widened.
Rgb theme_rgb(const Theme& theme, ThemeColor role);
// current_theme's colour at the role, or fallback when no theme is chosen.
Rgb theme_rgb_or(ThemeColor role, Rgb fallback);
