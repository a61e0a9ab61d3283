#include "toolkit/pen_check.h"

// Xlib's own copy of a GC's values, which asks the server nothing.
#include <X11/Xlibint.h>

#include <cassert>

void check_pen([[maybe_unused]] GC gc, [[maybe_unused]] const XGCValues& pen) {
#ifndef NDEBUG
    const XGCValues& held = gc->values;
    assert(held.fill_style == FillSolid && "a tile or stipple is not part of a paint's name");
    assert(!gc->dashes && "a dash list other than the default is not part of a paint's name");
    assert(!gc->rects && held.clip_mask == None &&
           "clip with set_clip_rectangle: a clip set on the GC is not recorded");
    assert(held.foreground == pen.foreground && held.background == pen.background &&
           held.function == pen.function && held.plane_mask == pen.plane_mask &&
           held.line_width == pen.line_width && held.line_style == pen.line_style &&
           held.cap_style == pen.cap_style && held.join_style == pen.join_style &&
           held.dash_offset == pen.dash_offset && held.arc_mode == pen.arc_mode &&
           held.font == pen.font && "the pen was changed behind the setters of paint.h");
#endif
}
