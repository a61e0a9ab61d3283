#pragma once
// The rounded look on X: corner radii and text insets, the rounded hit test, and the
// compositor that blends a rendered box over what lies under it.
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "toolkit/box_raster.h"
#include "toolkit/paint.h"
#include "toolkit/paint_rect.h"
#include "toolkit/rgb.h"

int corner_radius_for(int w, int h, int font_height);
int text_inset(const XFontStruct* font);
bool hit_rounded_box(int x, int y, int x0, int y0, int x1, int y1, int radius);

// True: drawn (or kept, on a recorded drawable), or wholly outside the drawable. False:
// nothing drawn, draw the plain fallback.
bool composite_rounded_box(Painter& painter, int x0, int y0, int x1, int y1, int radius,
                           Rgb top_color, Rgb bottom_color, Rgb border_color, double strength);

// The shape's image, starting at (image_x, image_y), blended over under: the 0x00RRGGBB
// words of rect, which lies inside the image; out may be under.
void blend_shape(const CachedShape& shape, int image_x, int image_y, const PaintRect& rect,
                 const uint32_t* under, uint32_t* out);
// 0x00RRGGBB words put at (x, y); false when no image could be made of them.
bool put_words(Display* display, Drawable drawable, GC gc, uint32_t* words, int width,
               int height, int x, int y);
// What lies at rect of drawable, read back, with the shape's image blended over it as
// blend_shape does: 0x00RRGGBB words, or none when it cannot be read.
std::vector<uint32_t> blend_over_read_back(Display* display, Drawable drawable,
                                           const CachedShape& shape, int image_x, int image_y,
                                           const PaintRect& rect);
