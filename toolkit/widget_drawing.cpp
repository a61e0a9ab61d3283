/*
 * Resolves a widget's style and colours and draws text with them. The style is a copy, so
 * recolouring it for a disabled widget leaves the shared set unchanged.
 */
#include "toolkit/widget_drawing.h"

Style widget_style(const Widget& widget) {
    if (!widget.style_set) return Style{};
    return find_style(*widget.style_set, widget.style_name);
}

unsigned long widget_pixel(const Widget& widget, Rgb rgb) {
    const StyleSet* set = widget.style_set;
    // A style set without a display is passed over for the widget's own connection and screen.
    if (set && set->display) return pixel_for_rgb(set->display, set->screen, rgb);
    return pixel_for_rgb(widget.display, widget.screen, rgb);
}

void use_disabled_text(const Widget& widget, Rgb disabled_text_rgb, Style& style) {
    if (widget.enabled) return;
    style.text_pixel = widget_pixel(widget, disabled_text_rgb);
    style.text_rgb = disabled_text_rgb;
    style.has_rgb = true;
}

void draw_style_text(Painter& painter, const Style& style, int x, int baseline,
                     std::string_view text) {
    if (!style.font || text.empty()) return;
    set_font(painter, style.font->fid);
    set_foreground(painter, style.text_pixel);
    draw_string(painter, style.font, x, baseline, text);
}

