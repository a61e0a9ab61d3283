#pragma once
// Small drawing steps the widgets and the style boxes share.
#include <string_view>

#include "toolkit/paint.h"
#include "toolkit/styles.h"
#include "toolkit/widgets.h"

// A copy of the widget's style; the empty style when the widget has no style set.
Style widget_style(const Widget& widget);

// The X pixel of one of the widget's own colours, allocated on its style set's screen.
unsigned long widget_pixel(const Widget& widget, Rgb rgb);

// While the widget is disabled its text takes the kind's disabled colour, as pixel and RGB.
void use_disabled_text(const Widget& widget, Rgb disabled_text_rgb, Style& style);

// Text in the style's font and text pixel; nothing without a font or for empty text.
void draw_style_text(Painter& painter, const Style& style, int x, int baseline,
                     std::string_view text);

