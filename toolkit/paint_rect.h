#pragma once
// A rectangle by its corners, right and bottom exclusive: where paints reach, what a frame
// damages, what a rounded box touches.
#include <algorithm>

struct PaintRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const PaintRect&, const PaintRect&) = default;
};

inline PaintRect intersection(const PaintRect& a, const PaintRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// The smallest rectangle holding both; an empty one adds nothing.
inline PaintRect bounding(const PaintRect& a, const PaintRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

inline bool overlaps(const PaintRect& a, const PaintRect& b) { return !intersection(a, b).empty(); }

// Clamped into the 16-bit range of protocol coordinates, so that far-off points stay put
// instead of wrapping around onto the window.
inline short protocol_coord(long v) { return static_cast<short>(std::clamp(v, -32768L, 32767L)); }
// A non-negative width or height for a request (a negative one would wrap to 65535).
inline unsigned protocol_size(long v) { return static_cast<unsigned>(std::clamp(v, 0L, 65535L)); }
