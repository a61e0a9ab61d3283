#include "toolkit/boxes.h"

#include <algorithm>

#include "toolkit/look.h"
#include "toolkit/paint.h"
#include "toolkit/rounded.h"
#include "toolkit/widget_drawing.h"

namespace {

// The border darkening is a fixed share, not one of the look's tunables.
constexpr double BORDER_DARKEN = 0.22;

// Quarter-circle angles in 1/64 degree, as the core protocol counts them.
constexpr int DEG_0 = 0;
constexpr int DEG_90 = 90 * 64;
constexpr int DEG_180 = 180 * 64;
constexpr int DEG_270 = 270 * 64;

Rgb per_channel(Rgb c, int (*f)(int)) { return {f(c.r), f(c.g), f(c.b)}; }

Rgb lightened(Rgb c) {
    return per_channel(c,
                       [](int v) { return nearest(v + (255 - v) * rounded_look().top_lighten); });
}

Rgb darkened(Rgb c) {
    return per_channel(c, [](int v) { return nearest(v - v * rounded_look().bottom_darken); });
}

Rgb border_darkened(Rgb c) {
    return per_channel(c, [](int v) { return nearest(v - v * BORDER_DARKEN); });
}

int font_height(const Style& style) {
    return style.font ? style.font->ascent + style.font->descent : 0;
}

// The rounded image of the style's face with its frame colour as border.
bool composite_face(Display* display, Drawable drawable, GC gc, const Style& style, int x0, int y0,
                    int x1, int y1, int radius, double strength) {
    return composite_rounded_box(display, drawable, gc, x0, y0, x1, y1, radius,
                                 lightened(style.face_rgb), darkened(style.face_rgb),
                                 style.frame_rgb, strength);
}

// The four quarter circles of a box with corners of radius r, in the order the fill and the
// outline share: top-left, top-right, bottom-right, bottom-left.
template <typename Draw>
void for_each_corner(int x0, int y0, int x1, int y1, int r, Draw draw) {
    draw(x0, y0, DEG_90);
    draw(x1 - 2 * r, y0, DEG_0);
    draw(x1 - 2 * r, y1 - 2 * r, DEG_270);
    draw(x0, y1 - 2 * r, DEG_180);
}

}  // namespace

bool fill_rounded_colour(Display* display, Drawable drawable, GC gc, const Style& style,
                         Rgb colour, Rounding rounding, double strength, const PaintRect& box,
                         White white) {
    const auto [x0, y0, x1, y1] = box;
    const bool rounded = rounded_active() && rounding == Rounding::allowed;
    if (white == White::face && rounded && style.has_rgb && colour == Rgb{255, 255, 255}) {
        colour = style.face_rgb;
    }
    if (rounded) {
        Rgb border = style.has_rgb ? style.frame_rgb : border_darkened(colour);
        int radius = corner_radius_for(x1 - x0, y1 - y0, font_height(style));
        if (composite_rounded_box(display, drawable, gc, x0, y0, x1, y1, radius, lightened(colour),
                                  darkened(colour), border, strength)) {
            return true;
        }
    }
    fill_rectangle(display, drawable, gc, x0, y0, static_cast<unsigned>(x1 - x0),
                   static_cast<unsigned>(y1 - y0));
    return false;
}

namespace {

void fill_and_outline(Display* display, Drawable drawable, GC gc, const Style& style,
                      const PaintRect& box) {
    outline_box(display, drawable, gc, style, box, fill_box(display, drawable, gc, style, box));
}

}  // namespace

void draw_box(Display* display, Drawable drawable, GC gc, const Style& style,
              const PaintRect& box) {
    const auto [x0, y0, x1, y1] = box;
    if (rounded_active() && style.has_rgb &&
        composite_face(display, drawable, gc, style, x0, y0, x1, y1,
                       corner_radius_for(x1 - x0, y1 - y0, font_height(style)), 1.0)) {
        return;
    }
    fill_and_outline(display, drawable, gc, style, box);
}

void draw_button_face(Display* display, Drawable drawable, GC gc, const Style& style,
                      const PaintRect& box) {
    const auto [x0, y0, x1, y1] = box;
    if (rounded_active() && style.has_rgb) {
        const RoundedLook& look = rounded_look();
        // Faces keep the small factor whatever their size, unlike panels.
        int l = nearest(std::min(std::max(font_height(style), look.base_radius), 40) *
                        look.small_radius_factor);
        int m = std::min(x1 - x0, y1 - y0) / 2;
        int radius = m >= l ? l : std::max(m, 0);
        if (composite_face(display, drawable, gc, style, x0, y0, x1, y1, radius, 1.0)) return;
    }
    fill_and_outline(display, drawable, gc, style, box);
}

BoxFill fill_box(Display* display, Drawable drawable, GC gc, const Style& style,
                 const PaintRect& box) {
    const auto [x0, y0, x1, y1] = box;
    const int w = x1 - x0, h = y1 - y0;
    if (rounded_active() && style.has_rgb &&
        composite_face(display, drawable, gc, style, x0, y0, x1, y1,
                       corner_radius_for(w, h, font_height(style)), 0.5)) {
        return {true, box};
    }
    const BoxFill plain{false, box};
    const int r = style.corner_radius;
    set_foreground(display, gc, style.face_pixel);
    if (r > 0 && 2 * r < std::min(w, h)) {
        const unsigned d = static_cast<unsigned>(2 * r);
        fill_rectangle(display, drawable, gc, x0 + r, y0, static_cast<unsigned>(w - 2 * r),
                       static_cast<unsigned>(h));
        fill_rectangle(display, drawable, gc, x0, y0 + r, static_cast<unsigned>(w),
                       static_cast<unsigned>(h - 2 * r));
        for_each_corner(x0, y0, x1, y1, r, [&](int x, int y, int from) {
            fill_arc(display, drawable, gc, x, y, d, d, from, DEG_90);
        });
        return plain;
    }
    fill_rectangle(display, drawable, gc, x0, y0, static_cast<unsigned>(w),
                   static_cast<unsigned>(h));
    return plain;
}

void outline_box(Display* display, Drawable drawable, GC gc, const Style& style,
                 const PaintRect& box, const BoxFill& after) {
    const auto [x0, y0, x1, y1] = box;
    // The rounded image already carries a one-pixel border.
    if (after.rounded && after.box == box &&
        (style.line_width == 0 || style.line_width == 1)) {
        return;
    }
    set_foreground(display, gc, style.frame_pixel);
    set_line_width(display, gc, style.line_width);
    const int r = style.corner_radius;
    if (r <= 0) {
        draw_rectangle(display, drawable, gc, x0, y0, static_cast<unsigned>(x1 - x0),
                       static_cast<unsigned>(y1 - y0));
        return;
    }
    draw_line(display, drawable, gc, x0 + r, y0, x1 - r, y0);
    draw_line(display, drawable, gc, x1, y0 + r, x1, y1 - r);
    draw_line(display, drawable, gc, x0, y0 + r, x0, y1 - r);
    draw_line(display, drawable, gc, x0 + r, y1, x1 - r, y1);
    const unsigned d = static_cast<unsigned>(2 * r);
    for_each_corner(x0, y0, x1, y1, r, [&](int x, int y, int from) {
        draw_arc(display, drawable, gc, x, y, d, d, from, DEG_90);
    });
}
