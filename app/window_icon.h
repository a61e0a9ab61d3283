#pragma once
// The icon the window carries: for each size its width, its height and then its pixels
// as 0xAARRGGBB row by row, the layout of _NET_WM_ICON. window_icon.cpp is written by
// scripts/make_icons from the picture the installed icon files come from.
#include <cstdint>
#include <span>

extern const std::span<const uint32_t> WINDOW_ICON;
