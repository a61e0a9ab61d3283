#pragma once
// The twelve built-in colour themes.
#include <array>
#include <cstdio>
#include <string_view>

#include "toolkit/theme.h"

extern const std::array<Theme, 12> THEMES;

const Theme* find_theme(std::string_view name);
void list_themes(std::FILE* stream);
