#include "toolkit/rounded.h"

int corner_radius_for(int, int, int) { return 0; }
int text_inset(const XFontStruct*) { return 2; }
bool hit_rounded_box(int x, int y, int x0, int y0, int x1, int y1, int) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}
bool composite_rounded_box(Display*, Drawable, GC, int, int, int, int, int, Rgb, Rgb, Rgb,
                           double) {
    return false;
}
BoxImage render_box_argb(const ShapeKey&) { return {}; }
BoxImage render_box_opaque(const ShapeKey&) { return {}; }
std::size_t shape_cache_size() { return 0; }
