/*
 * Tests a point against the widget's box, with a corner radius derived from its size.
 */
#include "toolkit/widgets.h"

#include "toolkit/rounded.h"

bool contains_point(const Widget& widget, int x, int y) {
    return hit_rounded_box(
        x, y, widget.left, widget.top, widget.right, widget.bottom,
        corner_radius_for(widget.right - widget.left, widget.bottom - widget.top, 0));
}
