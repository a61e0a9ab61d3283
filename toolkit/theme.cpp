/*
 * Looks up theme colours with the role's enum value as table index, so both must keep one order.
 */
#include "toolkit/theme.h"

const Theme* current_theme = nullptr;

Rgb theme_rgb(const Theme& theme, ThemeColor role) {
    const ThemeRgb& c = theme.colors[static_cast<int>(role)];
    return Rgb{c.r, c.g, c.b};
}

Rgb theme_rgb_or(ThemeColor role, Rgb fallback) {
    return current_theme ? theme_rgb(*current_theme, role) : fallback;
}
