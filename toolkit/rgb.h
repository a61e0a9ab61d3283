#pragma once
// The toolkit's colour and the rounding every drawing conversion uses.
#include <cmath>

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Halves away from zero: 2.5 gives 3, -2.5 gives -3.
inline int nearest(double v) { return static_cast<int>(std::lround(v)); }
