#include "toolkit/paint.h"
#include "toolkit/widget_drawing.h"

#include <algorithm>

Style widget_style(const Widget& widget) {
    if (!widget.style_set) return Style{};
    return find_style(*widget.style_set, widget.style_name);
}

unsigned long widget_pixel(const Widget& widget, Rgb rgb) {
    if (widget.style_set && widget.style_set->display) {
        return pixel_for_rgb(widget.style_set->display, widget.style_set->screen, rgb);
    }
    return pixel_for_rgb(widget.display, widget.screen, rgb);
}

void use_disabled_text(const Widget& widget, Rgb disabled_text_rgb, Style& style) {
    if (widget.enabled) return;
    style.text_pixel = widget_pixel(widget, disabled_text_rgb);
    style.text_rgb = disabled_text_rgb;
    style.has_rgb = true;
}

void draw_style_text(const Widget& widget, Drawable target, const Style& style, int x, int baseline,
                     const std::string& text) {
    if (!style.font || text.empty()) return;
    set_font(widget.display, widget.gc, style.font->fid);
    set_foreground(widget.display, widget.gc, style.text_pixel);
    draw_string(widget.display, target, widget.gc, style.font, x, baseline, text.data(),
                static_cast<int>(text.size()));
}

short protocol_coord(long v) { return static_cast<short>(std::clamp(v, -32768L, 32767L)); }

unsigned protocol_size(long v) { return static_cast<unsigned>(std::clamp(v, 0L, 65535L)); }
