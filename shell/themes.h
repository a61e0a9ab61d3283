#pragma once
// The built-in colour themes.
#include <span>
#include <string>
#include <string_view>

#include "toolkit/theme.h"

// In the order --theme lists them; the count follows from the table.
extern const std::span<const Theme> THEMES;

const Theme* find_theme(std::string_view name);
// The themes, as --theme alone lists them.
std::string theme_listing();
