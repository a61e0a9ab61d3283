#pragma once
// The short texts of the console lines, the table and the panel, formatted as printf does.
#include <cstdio>
#include <string>

template <typename... Values>
std::string formatted(const char* pattern, Values... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}
