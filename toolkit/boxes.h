#pragma once
// Faces, panels and item boxes: rounded when the look allows, plain Xlib otherwise.
#include "toolkit/paint.h"
#include "toolkit/rgb.h"
#include "toolkit/styles.h"

// What fill_box drew: outline_box on the same box after a rounded fill has nothing to add
// (its image has the border). Boxes are given by their corners, right and bottom exclusive.
struct BoxFill {
    bool rounded = false;
    PaintRect box;
};

// Whether a fill may take the rounded image, and what pure white stands for in it.
enum class Rounding : bool { plain, allowed };
enum class White : bool { kept, face };

// The caller sets the GC foreground to colour's pixel first (the plain fallback uses it).
// True when the rounded image was drawn.
bool fill_rounded_colour(Painter& painter, const Style& style, Rgb colour, Rounding rounding,
                         double strength, const PaintRect& box, White white);
void draw_box(Painter& painter, const Style& style, const PaintRect& box);
BoxFill fill_box(Painter& painter, const Style& style, const PaintRect& box);
void outline_box(Painter& painter, const Style& style, const PaintRect& box,
                 const BoxFill& after = {});
void draw_button_face(Painter& painter, const Style& style, const PaintRect& box);
