// The pure raster of the rounded look: the distance to a rounded rectangle, its coverage,
// border ramp and drop shadow, the two renderers and the cache of rendered shapes. No X.
#include "toolkit/box_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "toolkit/hash.h"
#include "toolkit/look.h"

namespace {

// Its bytes, which hold no padding; equal keys have equal bytes (a shadow's alpha is never
// -0 or NaN).
struct ShapeKeyHash {
    std::size_t operator()(const ShapeKey& key) const {
        NameHash name;
        name.add_bytes(&key, sizeof key);
        return name.value;
    }
};

// Rendered shapes by key, and the bytes of their images.
struct ShapeCache {
    std::unordered_map<ShapeKey, CachedShape, ShapeKeyHash> shapes;
    std::size_t bytes = 0;
};

ShapeCache& shape_cache() {
    static ShapeCache cache;
    return cache;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Signed distance from a pixel centre to the rounded rectangle: negative inside.
double rounded_distance(double px, double py, double w, double h, double r) {
    double qx = std::fabs(px - w / 2) - (w / 2 - r);
    double qy = std::fabs(py - h / 2) - (h / 2 - r);
    double ox = std::max(qx, 0.0);
    double oy = std::max(qy, 0.0);
    return std::min(std::max(qx, qy), 0.0) + std::sqrt(ox * ox + oy * oy) - r;
}

double smoothstep01(double u) {
    const double c = clamp01(u);
    return c * c * (3 - 2 * c);
}

// What both renderers share for one pixel outside the interior shortcut.
struct EdgePixel {
    double coverage = 0;      // of the box itself
    double shadow_alpha = 0;  // of the shadow beneath it
    Rgb colour;               // row colour with the border ramp applied
};

// The geometry of one key, walked pixel by pixel by both renderers.
struct BoxRaster {
    const ShapeKey& key;
    int margin;
    int width;   // of the image
    int height;  // of the image
    std::vector<Rgb> row_colours;

    explicit BoxRaster(const ShapeKey& k)
        : key(k),
          // Room for the shadow, and for the anti-aliased edge.
          margin(k.shadow_alpha > 0 ? std::abs(k.shadow_offset) + k.shadow_blur + 2 : 2),
          width(k.width + 2 * margin),
          height(k.height + 2 * margin),
          row_colours(static_cast<std::size_t>(height)) {
        const int h = key.height;
        for (int k_row = 0; k_row < height; ++k_row) {
            double t = h >= 2 ? clamp01(static_cast<double>(k_row - margin) / (h - 1)) : 0.0;
            auto channel = [t](int top, int bottom) { return nearest(top + (bottom - top) * t); };
            row_colours[static_cast<std::size_t>(k_row)] =
                per_channel(key.top_color, key.bottom_color, channel);
        }
    }

    // The inner band between the corners, clear of the border ramp: the row colour, opaque.
    bool interior(int mx, int my) const {
        const int w = key.width, h = key.height, r = key.radius, bw = key.border_width;
        return r < mx && mx < w - r - 1 && bw < my && my < h - bw - 1 && bw < mx && mx < w - bw - 1;
    }

    EdgePixel edge(int mx, int my, Rgb row_colour) const {
        const double w = key.width, h = key.height, r = key.radius;
        const double px = mx + 0.5, py = my + 0.5;
        EdgePixel out;
        double sd = rounded_distance(px, py, w, h, r);
        if (key.shadow_alpha > 0) {
            double sd_s = rounded_distance(px, py - key.shadow_offset, w, h, r);
            double blur = key.shadow_blur > 0 ? key.shadow_blur : 1;
            out.shadow_alpha = key.shadow_alpha * smoothstep01(0.5 - sd_s / blur);
        }
        out.coverage = clamp01(0.5 - sd);
        out.colour = row_colour;
        const int bw = key.border_width;
        if (out.coverage > 0 && bw > 0 && sd > -bw) {
            double v = clamp01((sd + bw) / bw);
            auto ramp = [v](int c, int border) { return nearest(c + (border - c) * v); };
            out.colour = per_channel(row_colour, key.border_color, ramp);
        }
        return out;
    }
};

// The bounding box of the words with any alpha: what the box can change.
CachedShape with_touch(BoxImage image) {
    CachedShape shape;
    for (int k = 0; k < image.height; ++k) {
        const uint32_t* row = image.pixels.data() + static_cast<std::size_t>(k) * image.width;
        for (int i = 0; i < image.width; ++i) {
            if (row[i] >> 24) shape.touch = bounding(shape.touch, {i, k, i + 1, k + 1});
        }
    }
    shape.image = std::move(image);
    return shape;
}

// The image of key, margin included: inside(row colour) for the inner band, edge(pixel)
// for the rest.
template <typename Inside, typename Edge>
BoxImage render(const ShapeKey& key, Inside inside, Edge edge) {
    const BoxRaster raster(key);
    BoxImage image{std::vector<uint32_t>(static_cast<std::size_t>(raster.width) * raster.height),
                   raster.width, raster.height, raster.margin};
    for (int k = 0; k < image.height; ++k) {
        const Rgb row = raster.row_colours[static_cast<std::size_t>(k)];
        uint32_t* out = image.pixels.data() + static_cast<std::size_t>(k) * image.width;
        const int my = k - raster.margin;
        for (int i = 0; i < image.width; ++i) {
            const int mx = i - raster.margin;
            out[i] = raster.interior(mx, my) ? inside(row) : edge(raster.edge(mx, my, row));
        }
    }
    return image;
}

}  // namespace

const CachedShape& cached_shape(const ShapeKey& key) {
    ShapeCache& cache = shape_cache();
    auto found = cache.shapes.find(key);
    if (found != cache.shapes.end()) return found->second;
    CachedShape shape = with_touch(render_box_argb(key));
    const std::size_t size = shape.image.pixels.size() * sizeof(uint32_t);
    if (cache.shapes.size() > SHAPE_CACHE_LIMIT || cache.bytes + size > SHAPE_CACHE_BYTES)
        cache = ShapeCache{};
    cache.bytes += size;
    return cache.shapes.emplace(key, std::move(shape)).first->second;
}

BoxImage render_box_argb(const ShapeKey& key) {
    return render(key, [](Rgb row) { return 0xFF000000u | rgb_word(row); }, [](const EdgePixel& p) {
        if (p.coverage == 0) return static_cast<uint32_t>(nearest(255 * p.shadow_alpha)) << 24;
        double a = p.shadow_alpha * (1 - p.coverage) + p.coverage;
        auto seen = [&p, a](int c) { return nearest(c * p.coverage / a); };
        return static_cast<uint32_t>(nearest(255 * a)) << 24 |
               rgb_word(per_channel(p.colour, seen));
    });
}

BoxImage render_box_opaque(const ShapeKey& key) {
    const Rgb backdrop = key.backdrop;
    return render(key, [](Rgb row) { return rgb_word(row); }, [backdrop](const EdgePixel& p) {
        auto shade = [&p](int c) { return nearest(c * (1 - p.shadow_alpha)); };
        const Rgb g = per_channel(backdrop, shade);
        if (p.coverage == 0) return rgb_word(g);
        auto over = [&p](int gc, int c) { return nearest(gc + p.coverage * (c - gc)); };
        return rgb_word(per_channel(g, p.colour, over));
    });
}

ShapeKey shape_key_for(int w, int h, int radius, Rgb top_color, Rgb bottom_color, Rgb border_color,
                       double strength) {
    const RoundedLook& look = rounded_look();
    return {.width = w, .height = h, .radius = std::min(radius, std::min(w, h) >> 1),
            .border_width = look.border_width, .shadow_offset = look.shadow_offset,
            .shadow_blur = look.shadow_blur, .shadow_alpha = strength * look.shadow_opacity,
            .top_color = top_color, .bottom_color = bottom_color, .border_color = border_color,
            .backdrop = look.backdrop};
}

std::size_t shape_cache_size() { return shape_cache().shapes.size(); }
