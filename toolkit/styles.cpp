#include "toolkit/styles.h"

bool cache_disabled() { return false; }
XFontStruct* load_font_cached(Display* display, const std::string& name) {
    return name.empty() ? nullptr : XLoadQueryFont(display, name.c_str());
}
int text_width(const XFontStruct* font, const std::string& text) {
    if (!font) return 8 * static_cast<int>(text.size());
    return XTextWidth(const_cast<XFontStruct*>(font), text.data(), static_cast<int>(text.size()));
}
unsigned long pixel_for_rgb(Display* display, int screen, int, int, int) {
    return BlackPixel(display, screen);
}
unsigned long pixel_for_rgb(Display* display, int screen, Rgb rgb) {
    return pixel_for_rgb(display, screen, rgb.r, rgb.g, rgb.b);
}
void add_style(StyleSet&, const std::string&, Rgb, Rgb, Rgb, Rgb, int, int, const std::string&) {}
Style find_style(StyleSet& set, const std::string&) {
    return set.styles.empty() ? Style{} : set.styles.front();
}
std::string fit_text(const Style&, const std::string& text, int) { return text; }
void draw_text_centered(Display*, Drawable, GC, const Style&, int, int, int, int,
                        const std::string&) {}
std::size_t text_width_cache_size() { return 0; }
