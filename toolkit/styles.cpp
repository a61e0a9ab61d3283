/*
 * Turns font names and RGB colours into X fonts and pixels, builds styles from them, and measures,
 * shortens and centres text. Font, width and pixel lookups go through one set of process-wide
 * caches, which the cache switch turns off. A style has its font and pixels resolved when it is
 * added, so drawing with a copy of it needs no further lookup of either. Fitting and centring both
 * rest on the cached widths. Fonts must be released before their display closes, and no style that
 * holds one may be used after that.
 */
#include "toolkit/styles.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "toolkit/paint.h"
#include "toolkit/rounded.h"

namespace {

// A text's width under one font is kept under the font and the text, and looked up by a
// view of the text, so that a hit allocates nothing.
using WidthEntry = std::pair<Font, std::string>;

struct WidthKey {
    Font font;
    std::string_view text;
    WidthKey(Font f, std::string_view t) : font(f), text(t) {}
    // Converts implicitly, so a stored entry can be hashed and compared as a key without copying
    // its text.
    WidthKey(const WidthEntry& entry) : font(entry.first), text(entry.second) {}
    friend bool operator==(const WidthKey&, const WidthKey&) = default;
};

// Entry and view both hash through WidthKey, so equal font and text give equal hashes, which the
// transparent find depends on.
struct WidthHash {
    using is_transparent = void;
    std::size_t operator()(const WidthKey& key) const {
        return std::hash<std::string_view>{}(key.text) ^ key.font;
    }
};

// The caches of this file, process-wide; every font loaded, cached or not, is listed so
// that its owner's close can free it.
struct StyleCaches {
    // Keyed by display too, because a font belongs to the connection that loaded it.
    std::map<std::pair<Display*, std::string>, XFontStruct*> fonts;
    std::vector<std::pair<Display*, XFontStruct*>> loaded;
    std::map<std::tuple<Display*, int, uint32_t>, unsigned long> pixels;
    std::unordered_map<WidthEntry, int, WidthHash, std::equal_to<>> widths;
};

StyleCaches& caches() {
    static StyleCaches all;
    return all;
}

int measure(const XFontStruct* font, std::string_view text) {
    // XTextWidth only reads the font's metrics; the cast is for its old prototype.
    return XTextWidth(const_cast<XFontStruct*>(font), text.data(), static_cast<int>(text.size()));
}

// Tried in this order by add_style, whose failure message spells the names out again and must
// change with them.
const char* const FALLBACK_FONTS[] = {"fixed", "helvetica"};

}  // namespace

// Returns null for an empty name or a failed load. Failures are not cached, so the same name asks
// the server again. The caller must not free the result, since release_fonts does.
XFontStruct* load_font_cached(Display* display, const std::string& name) {
    if (name.empty()) return nullptr;
    const bool caching = !cache_disabled();
    auto& fonts = caches().fonts;
    if (caching) {
        auto found = fonts.find({display, name});
        if (found != fonts.end()) return found->second;
    }
    XFontStruct* font = XLoadQueryFont(display, name.c_str());
    if (!font) return nullptr;
    // With caching off each call loads another font, and this list is then the only record of it.
    caches().loaded.emplace_back(display, font);
    if (caching) fonts.emplace(std::make_pair(display, name), font);
    return font;
}

void release_fonts(Display* display) {
    StyleCaches& all = caches();
    // Walks the loaded list rather than the name cache, which lacks the fonts loaded while caching
    // was off.
    for (const auto& [owner, font] : all.loaded) {
        if (owner == display) XFreeFont(display, font);
    }
    std::erase_if(all.loaded, [display](const auto& entry) { return entry.first == display; });
    std::erase_if(all.fonts, [display](const auto& entry) { return entry.first.first == display; });
    // Widths are keyed by font id without a display, so this display's cannot be picked out. All
    // go, as a later font may reuse a freed id.
    all.widths.clear();
}

int text_width(const XFontStruct* font, std::string_view text) {
    // Without a font each byte counts as 8 pixels, so "abc" is 24 wide.
    if (!font) return 8 * static_cast<int>(text.size());
    if (cache_disabled()) return measure(font, text);
    auto& widths = caches().widths;
    auto found = widths.find(WidthKey{font->fid, text});
    if (found != widths.end()) return found->second;
    int width = measure(font, text);
    // Tested before inserting, so the cache peaks at 1025 entries and the new width survives the
    // clearing.
    if (widths.size() > TEXT_WIDTH_CACHE_LIMIT) widths.clear();
    widths.emplace(WidthEntry{font->fid, text}, width);
    return width;
}

std::size_t text_width_cache_size() { return caches().widths.size(); }

// The output pixel may be partly filled when this returns false, so use it only on true.
bool true_colour_pixel(Display* display, int screen, Rgb rgb, unsigned long& pixel) {
    const Visual* visual = DefaultVisual(display, screen);
    if (visual->c_class != TrueColor) return false;
    pixel = 0;
    for (auto [mask, value] : {std::pair{visual->red_mask, rgb.r}, {visual->green_mask, rgb.g},
                               {visual->blue_mask, rgb.b}}) {
        if (std::popcount(mask) != 8) return false;
        // With a red mask of 0xFF0000 the shift is 16, so red 0x12 becomes 0x120000.
        pixel |= static_cast<unsigned long>(value & 0xFF) << std::countr_zero(mask);
    }
    return true;
}

unsigned long pixel_for_rgb(Display* display, int screen, Rgb rgb) {
    const auto [r, g, b] = rgb;
    unsigned long pixel;
    if (true_colour_pixel(display, screen, rgb, pixel)) return pixel;
    const uint32_t colour_key = rgb_word(rgb);
    const bool caching = !cache_disabled();
    auto& pixels = caches().pixels;
    if (caching) {
        auto found = pixels.find({display, screen, colour_key});
        if (found != pixels.end()) return found->second;
    }
    // Shifted, not scaled: 255 asks for 0xFF00, which a 24-bit visual maps to 0xFF.
    XColor colour{};
    colour.red = static_cast<unsigned short>((r & 0xFF) << 8);
    colour.green = static_cast<unsigned short>((g & 0xFF) << 8);
    colour.blue = static_cast<unsigned short>((b & 0xFF) << 8);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(display, DefaultColormap(display, screen), &colour)) {
        // Black stands in for a refused colour and is not cached, so a later call tries the server
        // again.
        return BlackPixel(display, screen);
    }
    if (caching) pixels.emplace(std::make_tuple(display, screen, colour_key), colour.pixel);
    return colour.pixel;
}

// The set's display and screen must be filled in first, as the pixels and the font come from them.
// If neither the named font nor a fallback loads, no style is added.
void add_style(StyleSet& set, const std::string& name, Rgb face, Rgb shade, Rgb frame, Rgb text,
               int corner_radius, int line_width, const std::string& font_name) {
    auto pixel = [&set](Rgb rgb) { return pixel_for_rgb(set.display, set.screen, rgb); };
    Style style{.face_pixel = pixel(face), .shade_pixel = pixel(shade),
                .frame_pixel = pixel(frame), .text_pixel = pixel(text),
                .face_rgb = face, .shade_rgb = shade, .frame_rgb = frame, .text_rgb = text,
                .has_rgb = true, .corner_radius = corner_radius, .line_width = line_width,
                .font = load_font_cached(set.display, font_name), .name = name};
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
    // Names are not checked for duplicates; find_style returns the first match, so the earlier
    // style wins.
    set.styles.push_back(std::move(style));
}

// Returns a copy, which stays valid when the set's vector grows. An empty or unknown name gives
// the current style, and an empty set gives a default one without a font.
Style find_style(StyleSet& set, const std::string& name) {
    auto hit = name.empty() ? set.styles.end() : std::ranges::find(set.styles, name, &Style::name);
    if (hit != set.styles.end()) return *hit;
    if (set.styles.empty()) return Style{};
    // Corrects the set itself: with three styles, a current of 3 becomes 0.
    if (set.current < 0 || set.current >= static_cast<int>(set.styles.size())) set.current = 0;
    return set.styles[static_cast<std::size_t>(set.current)];
}

// Shortens byte by byte from the end. Without a font (8 pixels a byte), "abcdef" in 40 pixels
// becomes "ab...", and in 16, too narrow for the dots, "ab".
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
        // The dots alone are known to fit here, because the branch above took the narrower widths.
        if (p.empty()) return ellipsis;
        std::string candidate = p + ellipsis;
        if (text_width(style.font, candidate) <= max_width) return candidate;
        p.pop_back();
    }
}

void draw_text_centered(Painter& painter, const Style& style, int x0, int y0, int x1, int y1,
                        const std::string& text) {
    if (!style.font || text.empty()) return;
    const int inset = text_inset(style.font);
    // The inset is kept free on both sides, so a box no wider than two insets draws nothing.
    const std::string s = fit_text(style, text, (x1 - x0) - 2 * inset);
    if (s.empty()) return;
    set_font(painter, style.font->fid);
    set_foreground(painter, style.text_pixel);
    const int tw = text_width(style.font, s);
    int x = x0 + std::max(inset, floor_div(x1 - x0 - tw, 2));
    const int right_most = x1 - inset - tw;
    if (right_most >= x0 + inset && x > right_most) x = right_most;
    // The baseline that centres ascent plus descent: height 30, ascent 12 and descent 4 give 19,
    // leaving 7 pixels above and below.
    const int y = y0 + floor_div(y1 - y0 + style.font->ascent - style.font->descent, 2);
    draw_string(painter, style.font, x, y, s);
}
