/*
 * Draws box faces and outlines by one of two routes: a composited image with gradient, border and
 * shadow, or core X rectangles, lines and arcs. The image is tried first, and a false result from
 * it leads to the plain route. fill_box reports which route it took in a BoxFill, which
 * outline_box uses to avoid drawing a second border. The image's radius is worked out from the
 * box, font and look, while the plain route uses the style's own corner_radius.
 */
#include "toolkit/boxes.h"

#include <algorithm>

#include "toolkit/look.h"
#include "toolkit/rounded.h"

namespace {

// The border darkening is a fixed share, not one of the look's tunables.
constexpr double BORDER_DARKEN = 0.22;

// Quarter-circle angles in 1/64 degree, as the core protocol counts them.
constexpr int DEG_0 = 0;
constexpr int DEG_90 = 90 * 64;
constexpr int DEG_180 = 180 * 64;
constexpr int DEG_270 = 270 * 64;

// Moves each channel towards white by the look's top_lighten share: at 0.1, 225 becomes 228. This
// is the gradient's top colour, darkened gives the bottom one, and shares of 0 leave a flat face.
Rgb lightened(Rgb c) {
    return per_channel(c,
                       [](int v) { return nearest(v + (255 - v) * rounded_look().top_lighten); });
}

Rgb darkened(Rgb c) {
    return per_channel(c, [](int v) { return nearest(v - v * rounded_look().bottom_darken); });
}

// Makes a border from the fill itself when the style has no RGB frame colour: 200 becomes 156.
Rgb border_darkened(Rgb c) {
    return per_channel(c, [](int v) { return nearest(v - v * BORDER_DARKEN); });
}

int font_height(const Style& style) {
    return style.font ? style.font->ascent + style.font->descent : 0;
}

// The rounded image of the style's face with its frame colour as border, under the look;
// false when it was not drawn.
bool composite_face(Painter& p, const Style& style, const PaintRect& box, int radius,
                    double strength) {
    const auto [x0, y0, x1, y1] = box;
    // The gradient is computed from RGB values, so a style that has only pixels cannot take this
    // route.
    return rounded_active() && style.has_rgb &&
           composite_rounded_box(p, x0, y0, x1, y1, radius, lightened(style.face_rgb),
                                 darkened(style.face_rgb), style.frame_rgb, strength);
}

int panel_radius(const Style& style, const PaintRect& box) {
    return corner_radius_for(box.right - box.left, box.bottom - box.top, font_height(style));
}

// The four quarter circles of a box with corners of radius r, in the order the fill and the
// outline share: top-left, top-right, bottom-right, bottom-left.
template <typename Draw>
void for_each_corner(int x0, int y0, int x1, int y1, int r, Draw draw) {
    // X places an arc by the top-left corner of its full circle's bounding box, hence the 2 * r on
    // the right and bottom. Angles count counterclockwise from three o'clock, so a quarter
    // starting at 90 degrees is the top-left corner.
    draw(x0, y0, DEG_90);
    draw(x1 - 2 * r, y0, DEG_0);
    draw(x1 - 2 * r, y1 - 2 * r, DEG_270);
    draw(x0, y1 - 2 * r, DEG_180);
}

void fill_and_outline(Painter& p, const Style& style, const PaintRect& box) {
    // The fill runs first, as an argument, so it cannot paint over the outline. It tries the image
    // once more at half strength, and if that succeeds a thin outline is skipped.
    outline_box(p, style, box, fill_box(p, style, box));
}

}  // namespace

bool fill_rounded_colour(Painter& p, const Style& style, Rgb colour, Rounding rounding,
                         double strength, const PaintRect& box, White white) {
    const auto [x0, y0, x1, y1] = box;
    const bool rounded = rounded_active() && rounding == Rounding::allowed;
    // Only exact white is replaced, and only for the rounded image; 255, 255, 254 would stay as
    // given.
    if (white == White::face && rounded && style.has_rgb && colour == Rgb{255, 255, 255}) {
        colour = style.face_rgb;
    }
    const Rgb border = style.has_rgb ? style.frame_rgb : border_darkened(colour);
    if (rounded && composite_rounded_box(p, x0, y0, x1, y1, panel_radius(style, box),
                                         lightened(colour), darkened(colour), border, strength))
        return true;
    // Square corners and no outline here, whatever the style's radius; false tells the caller that
    // no border was drawn.
    fill_rectangle(p, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
    return false;
}

void draw_box(Painter& p, const Style& style, const PaintRect& box) {
    if (!composite_face(p, style, box, panel_radius(style, box), 1.0))
        fill_and_outline(p, style, box);
}

void draw_button_face(Painter& p, const Style& style, const PaintRect& box) {
    const RoundedLook& look = rounded_look();
    // Faces keep the small factor whatever their size, unlike panels.
    const int l = nearest(std::min(std::max(font_height(style), look.base_radius), 40) *
                          look.small_radius_factor);
    const int m = std::min(box.right - box.left, box.bottom - box.top) / 2;
    // Half the shorter side limits the radius, so a box 10 pixels high gets at most 5; an inverted
    // box gets 0.
    if (!composite_face(p, style, box, m >= l ? l : std::max(m, 0), 1.0))
        fill_and_outline(p, style, box);
}

BoxFill fill_box(Painter& p, const Style& style, const PaintRect& box) {
    // Strength scales the shadow's opacity, so a bare fill casts half the shadow of draw_box.
    if (composite_face(p, style, box, panel_radius(style, box), 0.5)) return {true, box};
    const auto [x0, y0, x1, y1] = box;
    const int w = x1 - x0, h = y1 - y0;
    const int r = style.corner_radius;
    set_foreground(p, style.face_pixel);
    // Two overlapping rectangles form a cross and quarter discs fill its corners: 186 by 30 with r
    // = 6 gives 174 by 30 and 186 by 18. The strict test keeps both differences positive before
    // the unsigned casts; smaller boxes are filled square.
    if (r > 0 && 2 * r < std::min(w, h)) {
        const unsigned d = static_cast<unsigned>(2 * r);
        fill_rectangle(p, x0 + r, y0, static_cast<unsigned>(w - 2 * r), static_cast<unsigned>(h));
        fill_rectangle(p, x0, y0 + r, static_cast<unsigned>(w), static_cast<unsigned>(h - 2 * r));
        for_each_corner(x0, y0, x1, y1, r,
                        [&](int x, int y, int from) { fill_arc(p, x, y, d, d, from, DEG_90); });
    } else {
        fill_rectangle(p, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    return {false, box};
}

void outline_box(Painter& p, const Style& style, const PaintRect& box, const BoxFill& after) {
    const auto [x0, y0, x1, y1] = box;
    // The rounded image already carries a one-pixel border.
    if (after.rounded && after.box == box && (style.line_width == 0 || style.line_width == 1))
        return;
    set_foreground(p, style.frame_pixel);
    set_line_width(p, style.line_width);
    const int r = style.corner_radius;
    if (r <= 0) {
        draw_rectangle(p, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
        return;
    }
    // The edges stop r short of each corner, where the arcs join them. They run along x1 and y1
    // themselves, one pixel past the last filled column and row.
    draw_line(p, x0 + r, y0, x1 - r, y0);
    draw_line(p, x1, y0 + r, x1, y1 - r);
    draw_line(p, x0, y0 + r, x0, y1 - r);
    draw_line(p, x0 + r, y1, x1 - r, y1);
    const unsigned d = static_cast<unsigned>(2 * r);
    for_each_corner(x0, y0, x1, y1, r,
                    [&](int x, int y, int from) { draw_arc(p, x, y, d, d, from, DEG_90); });
}
