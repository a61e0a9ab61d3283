#include "toolkit/pen_check.h"

// Xlib's own copy of a GC's values, which asks the server nothing.
#include <X11/Xlibint.h>

#include <cassert>

void check_pen([[maybe_unused]] GC gc, [[maybe_unused]] const Pen& pen) {
#ifndef NDEBUG
    assert(gc->values.fill_style == FillSolid && "a tile or stipple is not part of a paint's name");
    assert(!gc->dashes && "a dash list other than the default is not part of a paint's name");
    assert(!gc->rects && gc->values.clip_mask == None &&
           "clip with set_clip_rectangle: a clip set on the GC is not recorded");
    assert(pen_from(gc->values) == pen && "the pen was changed behind the setters of paint.h");
#endif
}
