#pragma once
// Debug builds refuse a paint whose replay could leave other pixels than the paint itself:
// GC state its name leaves out (a tile or stipple and their origin, a dash list, a clip set
// on the GC itself) and a pen changed behind the setters of paint.h. Release builds check
// nothing.
#include <X11/Xlib.h>

#include "toolkit/paint.h"

void check_pen(GC gc, const Pen& pen);
