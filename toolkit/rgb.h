#pragma once
// The toolkit's colour, worked a channel at a time or as one word, and the roundings drawing
// conversions use.
#include <cmath>
#include <cstdint>

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// f of each channel, or of each channel of a with the same channel of b.
template <typename F>
Rgb per_channel(Rgb a, F f) {
    return {f(a.r), f(a.g), f(a.b)};
}
template <typename F>
Rgb per_channel(Rgb a, Rgb b, F f) {
    return {f(a.r, b.r), f(a.g, b.g), f(a.b, b.b)};
}

// The colour as 0x00RRGGBB, each channel cut to its low byte.
inline uint32_t rgb_word(Rgb c) {
    return static_cast<uint32_t>((c.r & 0xFF) << 16 | (c.g & 0xFF) << 8 | (c.b & 0xFF));
}

// Halves away from zero: 2.5 gives 3, -2.5 gives -3.
inline int nearest(double v) { return static_cast<int>(std::lround(v)); }

// Integer division rounding toward minus infinity (-7 / 2 gives -4), where C++ truncates.
inline int floor_div(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
