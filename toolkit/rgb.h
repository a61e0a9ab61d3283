#pragma once
// The toolkit's colour and the roundings drawing conversions use.
#include <cmath>

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Halves away from zero: 2.5 gives 3, -2.5 gives -3.
inline int nearest(double v) { return static_cast<int>(std::lround(v)); }

// Integer division rounding toward minus infinity (-7 / 2 gives -4), where C++ truncates.
inline int floor_div(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
