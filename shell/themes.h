#pragma once
// The twelve built-in colour themes.
#include <array>
#include <string>
#include <string_view>

#include "toolkit/theme.h"

extern const std::array<Theme, 12> THEMES;

const Theme* find_theme(std::string_view name);
// The themes, as --theme alone lists them.
std::string theme_listing();
