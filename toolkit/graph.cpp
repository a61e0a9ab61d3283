// The Graph's data and view: demo content, derived counts, value range and ticks, and the
// zoom, pan and reset operations. Drawing is in graph_draw.cpp.
#include <X11/keysym.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "toolkit/graph_detail.h"
#include "toolkit/styles.h"
#include "toolkit/theme.h"

namespace {

// The demo's pseudo-random walk: a 32-bit linear congruential generator.
struct DemoRandom {
    // The seed is fixed, so the demo looks the same in each graph.
    uint32_t state = 12345;
    double next() {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 30, since the low bits of such a generator repeat with short periods.
        // The result runs from 0 to 1, both ends included.
        return static_cast<double>((state >> 16) & 0x7FFF) / 32767.0;
    }
};

void fill_demo(Graph& graph) {
    std::vector<Candle> candles;
    DemoRandom random;
    double open = 100.0;
    for (int i = 0; i < 48; ++i) {
        // Subtracting 0.46 and not 0.5 tilts the walk upward: a step lies between -1.84 and 2.16,
        // about 0.16 on average.
        const double close = open + (random.next() - 0.46) * 4;
        // Braces evaluate in order: the high's draw before the low's.
        candles.push_back({.open = open, .high = std::max(open, close) + random.next() * 1.2,
                           .low = std::min(open, close) - random.next() * 1.2, .close = close});
        open = close;
    }
    std::vector<double> average;
    for (int i = 0; i < 48; ++i) {
        double sum = 0.0;
        // The window holds up to five closes and is shorter at the start: for i = 2 it covers 0 to
        // 2 and the sum is divided by 3.
        int first = std::max(0, i - 4);
        for (int j = first; j <= i; ++j) sum += candles[j].close;
        average.push_back(sum / (i - first + 1));
    }
    // The candles are moved away here, so the averages have to be worked out before.
    graph.series.push_back({.name = "DEMO", .rgb = {60, 60, 60}, .kind = SeriesKind::candlesticks,
                            .candles = std::move(candles)});
    add_line_series(graph, "MA(5)", {230, 126, 34}, average);
    for (int i = 0, minutes = 570; i < 48; ++i, minutes += 30) {
        char label[16];
        std::snprintf(label, sizeof label, "%d:%02d", minutes / 60, minutes % 60);
        graph.x_labels.emplace_back(label);
    }
}

void report_view(Graph& graph) {
    if (graph.on_view_change) graph.on_view_change(graph.view_offset, visible_points(graph));
}

double max_offset(const Graph& graph) {
    return std::max(0.0, max_points(graph) - visible_points(graph));
}

}  // namespace

Graph::Graph(Display* display, int screen, StyleSet* style_set, int x, int y, int width,
             int height)
    : base{display, screen, style_set, x, y, x + width, y + height, "XGraph", "Graph"},
      background_rgb(theme_rgb_or(ThemeColor::background, {255, 255, 255})),
      grid_rgb(theme_rgb_or(ThemeColor::border, {225, 225, 225})),
      axis_rgb(theme_rgb_or(ThemeColor::muted, {150, 150, 150})) {
    fill_demo(*this);
}

void add_line_series(Graph& graph, const std::string& name, Rgb rgb,
                     const std::vector<double>& values) {
    graph.series.push_back({.name = name, .rgb = rgb, .values = values});
}

// Removes the series alone: x_labels, view_offset and view_span keep their values, so a caller
// replacing the demo has its labels to replace too.
void clear_series(Graph& graph) { graph.series.clear(); }

int max_points(const Graph& graph) {
    std::size_t most = 0;
    for (const Series& series : graph.series) {
        most = std::max({most, series.values.size(), series.candles.size()});
    }
    return static_cast<int>(most);
}

// A span that is zero, negative or larger than the data stands for all of it, so a span left over
// from a longer series needs no reset: with 48 points, 20 gives 20 and 60 gives 48.
double visible_points(const Graph& graph) {
    int m = max_points(graph);
    return graph.view_span > 0 && graph.view_span <= m ? graph.view_span : m;
}

// Leaves 6 pixels above and below besides bottom_margin, and 8 at the right. A small widget can
// give a width or height of zero or less, which callers have to expect.
PlotBox plot_box(const Graph& graph) {
    const Widget& w = graph.base;
    const int top = w.top + 6, height = w.bottom - w.top - graph.bottom_margin - 12;
    return {w.left + graph.left_margin, top, w.right - w.left - graph.left_margin - 8, height,
            top + height};
}

double pixels_per_point(const Graph& graph) {
    double visible = visible_points(graph);
    int width = plot_box(graph).width;
    return visible == 0 ? width : width / visible;
}

std::pair<double, double> value_range(const Graph& graph) {
    if (!graph.auto_range) return {graph.fixed_min, graph.fixed_max};
    double lo = 1e300;
    double hi = -1e300;
    ViewIndices view = view_indices(graph);
    for (const Series& series : graph.series) {
        const bool line = series.kind == SeriesKind::line;
        // The running bound comes first in min and max because a NaN value then compares false and
        // is passed over; in the other order it would replace the bound.
        each_in_view(view, line ? series.values.size() : series.candles.size(), [&](long i) {
            lo = std::min(lo, line ? series.values[i] : series.candles[i].low);
            hi = std::max(hi, line ? series.values[i] : series.candles[i].high);
        });
    }
    if (hi < lo) return {0.0, 1.0};
    // Six percent of room at each end: 100 to 150 becomes 97 to 153. The small constant gives a
    // flat series a range that is not empty, unless its values are large enough to swallow it.
    double pad = (hi - lo) * 0.06 + 1e-9;
    return {lo - pad, hi + pad};
}

// Rounds outward so that points partly in view count: offset 3.4 with 10 visible gives 3 to 14.
// The bounds may lie outside the data; each_in_view limits them.
ViewIndices view_indices(const Graph& graph) {
    // Clamped before the conversion so that a wild offset set by the caller stays defined.
    double start = std::isnan(graph.view_offset) ? 0.0 : std::clamp(graph.view_offset, -1e15, 1e15);
    return {static_cast<long>(std::floor(start)),
            static_cast<long>(std::ceil(start + visible_points(graph)))};
}

// Rounds a sixth of the range to 1, 2, 5 or 10 times a power of ten: 97 to 153 gives raw 9.33,
// base 1 and step 10, while 0 to 10 gives 1.67 and step 2. Zero means there is no usable step.
double tick_step(double lo, double hi) {
    double raw = (hi - lo) / 6;
    if (!(raw > 0) || !std::isfinite(raw)) return 0.0;
    double base = std::pow(10.0, std::floor(std::log10(raw)));
    double ratio = raw / base;
    if (ratio < 1.5) return base;
    if (ratio < 3.5) return 2 * base;
    if (ratio < 7.5) return 5 * base;
    return 10 * base;
}

int tick_count(double lo, double hi, double (&ticks)[TICK_LIMIT]) {
    double step = tick_step(lo, hi);
    if (step == 0.0 || !std::isfinite(step)) return 0;
    int count = 0;
    // The limit stops the loop where rounding makes step vanish against the ticks' size.
    for (double t = std::ceil(lo / step) * step; t <= hi && count < TICK_LIMIT; t += step)
        ticks[count++] = t;
    return count;
}

std::vector<double> value_ticks(double lo, double hi) {
    double ticks[TICK_LIMIT];
    int count = tick_count(lo, hi, ticks);
    return {ticks, ticks + count};
}

std::string_view format_value_into(double v, char (&out)[FORMAT_VALUE_SIZE]) {
    // A whole number, as most ticks are, reads the same without printf's cost.
    if (std::abs(v) < 1e15 && v == std::trunc(v)) {
        char* end = std::to_chars(out, out + FORMAT_VALUE_SIZE - 1, static_cast<long long>(v)).ptr;
        *end = '\0';
        return {out, static_cast<std::size_t>(end - out)};
    }
    int length = std::snprintf(out, FORMAT_VALUE_SIZE, "%.2f", v);
    std::size_t n =
        length < 0 ? 0 : std::min(static_cast<std::size_t>(length), FORMAT_VALUE_SIZE - 1);
    while (n > 0 && out[n - 1] == '0') --n;
    // The zeros stop at the point, so 100.00 becomes 100 and not 1, and 2.50 becomes 2.5.
    if (n > 0 && out[n - 1] == '.') --n;
    // A tick a rounding error below zero would read "-0" on the axis.
    if (n == 2 && out[0] == '-' && out[1] == '0') {
        out[0] = '0';
        n = 1;
    }
    out[n] = '\0';
    return {out, n};
}

std::string format_value(double v) {
    char text[FORMAT_VALUE_SIZE];
    return std::string(format_value_into(v, text));
}

int fit_left_margin(const Graph& graph, const XFontStruct* font, double lo, double hi) {
    double ticks[TICK_LIMIT];
    int count = tick_count(lo, hi, ticks);
    int widest = 0;
    for (int k = 0; k < count; ++k) {
        char text[FORMAT_VALUE_SIZE];
        widest = std::max(widest, text_width(font, format_value_into(ticks[k], text)));
    }
    const Widget& w = graph.base;
    // The 14 covers the 6 pixels draw_grid leaves before the plot and 8 more at the widget's edge.
    // The label width is capped at a third of the widget, but min_left_margin wins over the cap.
    return std::max(graph.min_left_margin, std::min(widest + 14, (w.right - w.left) / 3));
}

// Allows about 90 pixels a label: 540 pixels fit 6, so 48 visible points give a step of 8. The
// result is at least 1, without which the loop in draw_index_labels would not advance.
int index_label_step(int plot_width, double visible) {
    int fit = plot_width < 180 ? 1 : plot_width / 90;
    return std::max(1, static_cast<int>(std::ceil(visible / fit)));
}

void zoom(Graph& graph, double factor, double anchor) {
    int m = max_points(graph);
    if (m < 1) return;
    double v = visible_points(graph);
    // With fewer than five points the span exceeds the data, and visible_points then shows all of
    // it.
    double span = std::max(5.0, std::min(factor * v, static_cast<double>(m)));
    graph.view_span = span;
    // Keeps the point under the anchor in place: 48 points from offset 0, factor 0.8 and anchor
    // 0.5 give span 38.4 and offset 4.8, so 24 stays in the middle.
    double offset = anchor * v + graph.view_offset - anchor * span;
    graph.view_offset = std::max(0.0, std::min(offset, m - span));
    report_view(graph);
}

bool pointer_press(Graph& graph, int x, int y, unsigned button_number) {
    Widget& w = graph.base;
    if (!w.visible || !contains_point(w, x, y) || !w.enabled) return false;
    w.focused = true;
    int width = plot_box(graph).width;
    double anchor = width <= 0 ? 0.0 : std::clamp(double(x - w.left - graph.left_margin) / width,
                                                  0.0, 1.0);
    switch (button_number) {
    case 4:
        zoom(graph, 0.8, anchor);
        return true;
    case 5:
        zoom(graph, 1.25, anchor);
        return true;
    case 1:
        graph.dragging = true;
        graph.drag_start_x = x;
        // Motion measures from this press and not from the previous event, so clamping at an end
        // leaves no drift when the pointer comes back.
        graph.drag_start_offset = graph.view_offset;
        return true;
    default:
        return false;
    }
}

void pointer_motion(Graph& graph, int x, int y) {
    graph.hover = true;
    graph.hover_x = x;
    graph.hover_y = y;
    if (!graph.dragging) return;
    // A plot squeezed to nothing has no scale to pan by; the clamp below still applies.
    double ppp = pixels_per_point(graph);
    // Dragging left moves to later points: 50 pixels at 10 per point add 5.
    double shift = ppp > 0 ? (graph.drag_start_x - x) / ppp : 0.0;
    double offset = std::min(graph.drag_start_offset + shift, max_offset(graph));
    graph.view_offset = std::max(0.0, offset);
    report_view(graph);
}

bool pointer_release(Graph& graph, unsigned button_number) {
    if (button_number != 1 || !graph.dragging) return false;
    graph.dragging = false;
    return true;
}

bool key(Graph& graph, KeySym keysym) {
    double v = visible_points(graph);
    switch (keysym) {
    case XK_plus:
    case XK_equal:
        // zoom reports the view itself, so the zoom keys return before the report at the end.
        zoom(graph, 0.8, 0.5);
        return true;
    case XK_minus:
        zoom(graph, 1.25, 0.5);
        return true;
    case XK_r:
    case XK_R:
    case XK_Home:
        graph.view_offset = 0.0;
        graph.view_span = max_points(graph);
        break;
    case XK_Left:
        graph.view_offset = std::max(0.0, graph.view_offset - 0.1 * v);
        break;
    case XK_Right:
        graph.view_offset = std::min(graph.view_offset + 0.1 * v, max_offset(graph));
        break;
    default:
        return false;
    }
    report_view(graph);
    return true;
}
