#include "toolkit/styles.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/environment.h"
#include "toolkit/paint.h"
#include "toolkit/rounded.h"

namespace {


using FontCache = std::map<std::pair<Display*, std::string>, XFontStruct*>;
using PixelCache = std::map<std::tuple<Display*, int, uint32_t>, unsigned long>;
using WidthCache = std::unordered_map<std::string, int>;

FontCache& font_cache() {
    static FontCache cache;
    return cache;
}

// Every font loaded, cached or not, so that its owner's close can free it.
std::vector<std::pair<Display*, XFontStruct*>>& loaded_fonts() {
    static std::vector<std::pair<Display*, XFontStruct*>> fonts;
    return fonts;
}

PixelCache& pixel_cache() {
    static PixelCache cache;
    return cache;
}

WidthCache& width_cache() {
    static WidthCache cache;
    return cache;
}

// "fid digits, NUL, text", rebuilt in one buffer so a cache hit allocates nothing.
const std::string& width_key(Font fid, const std::string& text) {
    static std::string key;
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(fid)).ptr;
    key.assign(digits, end);
    key.push_back('\0');
    key.append(text);
    return key;
}

int measure(const XFontStruct* font, const std::string& text) {
    // XTextWidth only reads the font's metrics; the cast is for its old prototype.
    return XTextWidth(const_cast<XFontStruct*>(font), text.data(), static_cast<int>(text.size()));
}

const char* const FALLBACK_FONTS[] = {"fixed", "helvetica"};

}  // namespace

XFontStruct* load_font_cached(Display* display, const std::string& name) {
    if (name.empty()) return nullptr;
    const bool caching = !cache_disabled();
    if (caching) {
        auto found = font_cache().find({display, name});
        if (found != font_cache().end()) return found->second;
    }
    XFontStruct* font = XLoadQueryFont(display, name.c_str());
    if (!font) return nullptr;
    loaded_fonts().emplace_back(display, font);
    if (caching) font_cache().emplace(std::make_pair(display, name), font);
    return font;
}

void release_fonts(Display* display) {
    auto& fonts = loaded_fonts();
    for (auto it = fonts.begin(); it != fonts.end();) {
        if (it->first != display) {
            ++it;
            continue;
        }
        XFreeFont(display, it->second);
        it = fonts.erase(it);
    }
    std::erase_if(font_cache(), [display](const auto& entry) { return entry.first.first == display; });
    width_cache().clear();
}

int text_width(const XFontStruct* font, const std::string& text) {
    if (!font) return 8 * static_cast<int>(text.size());
    if (cache_disabled()) return measure(font, text);
    WidthCache& cache = width_cache();
    const std::string& key = width_key(font->fid, text);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    int width = measure(font, text);
    if (cache.size() > TEXT_WIDTH_CACHE_LIMIT) cache.clear();
    cache.emplace(key, width);
    return width;
}

std::size_t text_width_cache_size() { return width_cache().size(); }

bool true_colour_pixel(Display* display, int screen, Rgb rgb, unsigned long& pixel) {
    const Visual* visual = DefaultVisual(display, screen);
    if (visual->c_class != TrueColor) return false;
    pixel = 0;
    for (auto [mask, value] : {std::pair{visual->red_mask, rgb.r}, {visual->green_mask, rgb.g},
                               {visual->blue_mask, rgb.b}}) {
        if (std::popcount(mask) != 8) return false;
        pixel |= static_cast<unsigned long>(value & 0xFF) << std::countr_zero(mask);
    }
    return true;
}

unsigned long pixel_for_rgb(Display* display, int screen, int r, int g, int b) {
    unsigned long pixel;
    if (true_colour_pixel(display, screen, {r, g, b}, pixel)) return pixel;
    const uint32_t colour_key =
        static_cast<uint32_t>((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
    const bool caching = !cache_disabled();
    if (caching) {
        auto found = pixel_cache().find({display, screen, colour_key});
        if (found != pixel_cache().end()) return found->second;
    }
    // Shifted, not scaled: 255 asks for 0xFF00, which a 24-bit visual maps to 0xFF.
    XColor colour{};
    colour.red = static_cast<unsigned short>((r & 0xFF) << 8);
    colour.green = static_cast<unsigned short>((g & 0xFF) << 8);
    colour.blue = static_cast<unsigned short>((b & 0xFF) << 8);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(display, DefaultColormap(display, screen), &colour)) {
        return BlackPixel(display, screen);
    }
    if (caching) pixel_cache().emplace(std::make_tuple(display, screen, colour_key), colour.pixel);
    return colour.pixel;
}

unsigned long pixel_for_rgb(Display* display, int screen, Rgb rgb) {
    return pixel_for_rgb(display, screen, rgb.r, rgb.g, rgb.b);
}

void add_style(StyleSet& set, const std::string& name, Rgb face, Rgb shade, Rgb frame, Rgb text,
               int corner_radius, int line_width, const std::string& font_name) {
    Style style;
    style.face_pixel = pixel_for_rgb(set.display, set.screen, face);
    style.shade_pixel = pixel_for_rgb(set.display, set.screen, shade);
    style.frame_pixel = pixel_for_rgb(set.display, set.screen, frame);
    style.text_pixel = pixel_for_rgb(set.display, set.screen, text);
    style.face_rgb = face;
    style.shade_rgb = shade;
    style.frame_rgb = frame;
    style.text_rgb = text;
    style.has_rgb = true;
    style.corner_radius = corner_radius;
    style.line_width = line_width;
    style.name = name;
    if (!font_name.empty()) style.font = load_font_cached(set.display, font_name);
    for (const char* fallback : FALLBACK_FONTS) {
        if (style.font) break;
        style.font = load_font_cached(set.display, fallback);
    }
    if (!style.font) {
        std::string tried = font_name.empty() ? std::string() : font_name + ", ";
        std::printf("Failed to load any font (tried: %sfixed, helvetica)\n", tried.c_str());
        std::fflush(stdout);
        return;
    }
    set.styles.push_back(std::move(style));
}

Style find_style(StyleSet& set, const std::string& name) {
    if (!name.empty()) {
        for (const Style& style : set.styles) {
            if (style.name == name) return style;
        }
    }
    if (set.styles.empty()) return Style{};
    if (set.current < 0 || set.current >= static_cast<int>(set.styles.size())) set.current = 0;
    return set.styles[static_cast<std::size_t>(set.current)];
}

std::string fit_text(const Style& style, const std::string& text, int max_width) {
    if (max_width <= 0) return {};
    if (text_width(style.font, text) <= max_width) return text;
    const std::string ellipsis = "...";
    std::string p = text;
    if (max_width < text_width(style.font, ellipsis)) {
        while (!p.empty() && text_width(style.font, p) > max_width) p.pop_back();
        return p;
    }
    for (;;) {
        if (p.empty()) return ellipsis;
        std::string candidate = p + ellipsis;
        if (text_width(style.font, candidate) <= max_width) return candidate;
        p.pop_back();
    }
}

void draw_text_centered(Display* display, Drawable drawable, GC gc, const Style& style, int x0,
                        int y0, int x1, int y1, const std::string& text) {
    if (!style.font || text.empty()) return;
    const int inset = text_inset(style.font);
    const std::string s = fit_text(style, text, (x1 - x0) - 2 * inset);
    if (s.empty()) return;
    set_font(display, gc, style.font->fid);
    set_foreground(display, gc, style.text_pixel);
    const int tw = text_width(style.font, s);
    const int w = x1 - x0;
    int x = (w - tw < 0 || floor_div(w - tw, 2) < inset) ? x0 + inset : x0 + floor_div(w - tw, 2);
    const int right_most = x1 - inset - tw;
    if (right_most >= x0 + inset && x > right_most) x = right_most;
    const int y = y0 + floor_div(y1 - y0 + style.font->ascent - style.font->descent, 2);
    draw_string(display, drawable, gc, style.font, x, y, s.data(), static_cast<int>(s.size()));
}
