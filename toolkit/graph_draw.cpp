// Drawing the Graph: panel, grid, series, index axis, frame, legend, crosshair, border.
// The order of the steps decides what covers what.
#include <algorithm>
#include <cmath>

#include "toolkit/boxes.h"
#include "toolkit/graph_detail.h"
#include "toolkit/widget_drawing.h"

namespace {

// A double toward zero as a long, held to a range far outside any window so that a
// wild value (a fixed range far from the data, NaN) stays defined.
long truncate_clamped(double v) {
    // clamp passes NaN through, and converting that to long is undefined, so it is tested first.
    // Infinities are held by the clamp.
    if (std::isnan(v)) return 0;
    return static_cast<long>(std::clamp(v, -1e7, 1e7));
}

// Where points and values land in one draw.
struct Scale {
    PlotBox box;
    double ppp = 0.0;
    double offset = 0.0;
    double lo = 0.0;
    double hi = 1.0;

    // The half places a point in the middle of its slot: with 10 pixels a point and offset 3,
    // point 8 lands 55 pixels from the left.
    long x(long i) const { return box.left + truncate_clamped((i - offset + 0.5) * ppp); }
    // Rows grow downward, so hi is at 0 and lo at the box height: on 97 to 153 and 280 pixels, 125
    // gives 140. The bounds must differ, which draw sees to before it makes a scale.
    long height_of(double v) const { return truncate_clamped((hi - v) / (hi - lo) * box.height); }
    long y(double v) const { return box.top + height_of(v); }
};

void append_value(std::string& out, double v) {
    char text[FORMAT_VALUE_SIZE];
    out += format_value_into(v, text);
}

// Reverses Scale: the pointer's column gives a point and its row a value. The caller's string is
// cleared first, so draw_crosshair can pass the painter's scratch text.
void build_readout(const Graph& graph, const Scale& scale, std::string& out) {
    out.clear();
    double slot = scale.ppp > 0 ? (graph.hover_x - scale.box.left) / scale.ppp : 0.0;
    // Floor and not rounding, since a point's slot reaches half a slot to either side of it: 57
    // pixels in, at 10 a point and offset 3, is 8.7 and so point 8.
    long i = static_cast<long>(std::floor(std::clamp(slot + graph.view_offset, -1e15, 1e15)));
    // An index without a label here, or without data in a series below, is left out of the text;
    // the v= part is written regardless.
    if (i >= 0 && i < static_cast<long>(graph.x_labels.size())) out += graph.x_labels[i];
    out += "  v=";
    double depth = scale.box.height > 0
                       ? double(graph.hover_y - scale.box.top) / scale.box.height
                       : 0.0;
    append_value(out, scale.hi - depth * (scale.hi - scale.lo));
    for (const Series& series : graph.series) {
        if (series.kind == SeriesKind::line) {
            if (i < 0 || i >= static_cast<long>(series.values.size())) continue;
            out += "  ";
            out += series.name;
            out += ' ';
            append_value(out, series.values[i]);
        } else {
            if (i < 0 || i >= static_cast<long>(series.candles.size())) continue;
            const Candle& c = series.candles[i];
            for (auto [tag, v] :
                 {std::pair{"  O ", c.open}, {" H ", c.high}, {" L ", c.low}, {" C ", c.close}}) {
                out += tag;
                append_value(out, v);
            }
        }
    }
}

Scale make_scale(const Graph& graph, double lo, double hi) {
    return {plot_box(graph), pixels_per_point(graph), graph.view_offset, lo, hi};
}

void plot_line(Painter& p, long x0, long y0, long x1, long y1) {
    draw_line(p, protocol_coord(x0), protocol_coord(y0), protocol_coord(x1), protocol_coord(y1));
}

void draw_line_series(Painter& p, const Widget& w, const Series& series, const Scale& scale,
                      ViewIndices view) {
    std::vector<XPoint>& points = p.scratch.points;
    points.clear();
    each_in_view(view, series.values.size(), [&](long i) {
        points.push_back({protocol_coord(scale.x(i)), protocol_coord(scale.y(series.values[i]))});
    });
    // A lone point makes no line. Returning before the width changes leaves the painter as it was.
    if (points.size() < 2) return;
    set_foreground(p, widget_pixel(w, series.rgb));
    set_line_width(p, 2);
    draw_lines(p, points.data(), static_cast<int>(points.size()));
    // Back to 1, which the grid, candles and frame count on without setting it.
    set_line_width(p, 1);
}

void draw_candle_series(Painter& p, const Widget& w, const Series& series, const Scale& scale,
                        ViewIndices view) {
    unsigned long up = widget_pixel(w, series.up_rgb);
    unsigned long down = widget_pixel(w, series.down_rgb);
    // The body takes 60 percent of a slot and each tick of a bar 35, but at least one pixel when
    // points are crowded: 10 pixels a point give 6 and 3.
    long bar = std::max(1L, truncate_clamped(scale.ppp * 0.6));
    long tick = std::max(1L, truncate_clamped(scale.ppp * 0.35));
    each_in_view(view, series.candles.size(), [&](long i) {
        const Candle& c = series.candles[i];
        long x = scale.x(i);
        set_foreground(p, c.close >= c.open ? up : down);
        plot_line(p, x, scale.y(c.high), x, scale.y(c.low));
        if (series.kind == SeriesKind::ohlc_bars) {
            plot_line(p, x - tick, scale.y(c.open), x, scale.y(c.open));
            plot_line(p, x, scale.y(c.close), x + tick, scale.y(c.close));
        } else {
            // With lo below hi, the larger price has the smaller height, so b - a is not negative.
            // The minimum of one pixel keeps a candle visible when its open equals its close.
            long a = scale.height_of(std::max(c.open, c.close));
            long b = scale.height_of(std::min(c.open, c.close));
            fill_rectangle(p, protocol_coord(x - bar / 2), protocol_coord(scale.box.top + a),
                           protocol_size(bar), protocol_size(std::max(1L, b - a)));
        }
    });
}

void draw_grid(Painter& p, const Style& style, const Scale& scale, unsigned long grid) {
    double ticks[TICK_LIMIT];
    int count = tick_count(scale.lo, scale.hi, ticks);
    for (int k = 0; k < count; ++k) {
        long y = scale.y(ticks[k]);
        // Set for each tick so that the line's colour does not depend on what drawing the previous
        // label left behind.
        set_foreground(p, grid);
        plot_line(p, scale.box.left, y, scale.box.left + scale.box.width, y);
        char text[FORMAT_VALUE_SIZE];
        const std::string_view label = format_value_into(ticks[k], text);
        // Ends the label 6 pixels left of the plot, in the room fit_left_margin made for the
        // widest one.
        int x = scale.box.left - text_width(style.font, label) - 6;
        draw_style_text(p, style, x, protocol_coord(y + 4), label);
    }
}

void draw_index_labels(Painter& p, const Graph& graph, const Style& style, const Scale& scale,
                       ViewIndices view, unsigned long axis) {
    long step = index_label_step(scale.box.width, visible_points(graph));
    long labels = static_cast<long>(graph.x_labels.size());
    // Counts from view.first, so the labelled points shift with panning: first 3 and step 8 give
    // 3, 11, 19. Indices without a label are stepped over.
    for (long i = view.first; i < view.end; i += step) {
        if (i < 0 || i >= labels) continue;
        long x = scale.x(i);
        set_foreground(p, axis);
        plot_line(p, x, scale.box.bottom, x, scale.box.bottom + 4);
        const std::string& label = graph.x_labels[i];
        long left = x - text_width(style.font, label) / 2;
        draw_style_text(p, style, protocol_coord(left), scale.box.bottom + 16, label);
    }
}

void draw_legend(Painter& p, const Graph& graph, const Style& style, const Scale& scale) {
    const Widget& w = graph.base;
    std::string& text = p.scratch.text;
    int baseline = w.top + 22;
    for (const Series& series : graph.series) {
        set_foreground(p, widget_pixel(w, series.rgb));
        set_line_width(p, 2);
        plot_line(p, scale.box.left + 8, baseline - 4, scale.box.left + 26, baseline - 4);
        set_line_width(p, 1);
        text = series.name;
        const bool line = series.kind == SeriesKind::line;
        // The last value of the whole series, whatever part is in view; candles give their close.
        // A series without data shows its name alone.
        if (line ? !series.values.empty() : !series.candles.empty()) {
            text += ' ';
            append_value(text, line ? series.values.back() : series.candles.back().close);
        }
        draw_style_text(p, style, scale.box.left + 32, baseline, text);
        baseline += 16;
    }
}

void draw_crosshair(Painter& p, const Graph& graph, const Style& style, const Scale& scale,
                    unsigned long bg, unsigned long axis) {
    const Widget& w = graph.base;
    const PlotBox& box = scale.box;
    // hover stays set while the pointer is over the margins, so its position is tested too; the
    // plot's edges count as inside.
    if (!graph.hover || graph.hover_x < box.left || graph.hover_x > box.left + box.width ||
        graph.hover_y < box.top || graph.hover_y > box.bottom) {
        return;
    }
    set_line_style(p, LineOnOffDash);
    set_foreground(p, axis);
    plot_line(p, graph.hover_x, box.top, graph.hover_x, box.bottom);
    plot_line(p, box.left, graph.hover_y, box.left + box.width, graph.hover_y);
    set_line_style(p, LineSolid);

    std::string& text = p.scratch.text;
    build_readout(graph, scale, text);
    int width = text_width(style.font, text);
    // Sits 12 pixels right of the pointer, or is shifted left so that the box, 8 wider than its
    // text, ends 2 pixels before the plot's right edge.
    long x = std::min(long(graph.hover_x) + 12, long(box.left) + box.width - width - 10);
    set_foreground(p, bg);
    fill_rectangle(p, protocol_coord(x), w.top + 12, protocol_size(long(width) + 8), 16);
    set_foreground(p, axis);
    draw_rectangle(p, protocol_coord(x), w.top + 12, protocol_size(long(width) + 8), 16);
    draw_style_text(p, style, protocol_coord(x + 4), w.top + 24, text);
}

}  // namespace

// Gives the crosshair's text for the current hover position, without testing that it lies in the
// plot. The text depends on left_margin through plot_box, and draw is what refreshes that margin.
std::string readout_text(const Graph& graph, double lo, double hi) {
    std::string text;
    build_readout(graph, make_scale(graph, lo, hi), text);
    return text;
}

void draw(Graph& graph, Painter& p) {
    Widget& w = graph.base;
    if (!w.visible) return;
    Style style = widget_style(w);
    unsigned long bg = widget_pixel(w, graph.background_rgb);
    unsigned long grid = widget_pixel(w, graph.grid_rgb);
    unsigned long axis = widget_pixel(w, graph.axis_rgb);

    set_foreground(p, bg);
    const bool rounded = fill_rounded_colour(p, style, graph.background_rgb, Rounding::allowed,
                                             1.0, {w.left, w.top, w.right, w.bottom}, White::face);

    auto [lo, hi] = value_range(graph);
    // An empty range (a fixed one, or padding lost to rounding at large values) would
    // divide by zero below; give it a scale around its one value.
    if (lo == hi) {
        // Equal bounds of 5 become 4 to 6. The pad grows with the value, to 1e4 at 1e10, because a
        // fixed pad of 1 would itself be lost to rounding at very large values.
        double pad = std::max(1.0, std::abs(lo) * 1e-6);
        lo -= pad;
        hi += pad;
    }
    // Has to come before make_scale, because plot_box reads left_margin. The pointer handlers read
    // it later too, and so measure against the plot as drawn.
    graph.left_margin = fit_left_margin(graph, style.font, lo, hi);
    Scale scale = make_scale(graph, lo, hi);
    ViewIndices view = view_indices(graph);

    draw_grid(p, style, scale, grid);
    // Points just outside the view still draw the lines into it; what reaches past the
    // plot box is cut there, so nothing is left outside the graph.
    set_clip_rectangle(p, {scale.box.left, scale.box.top, scale.box.left + scale.box.width + 1,
                           scale.box.bottom + 1});
    for (const Series& series : graph.series) {
        if (series.kind == SeriesKind::line) {
            draw_line_series(p, w, series, scale, view);
        } else {
            draw_candle_series(p, w, series, scale, view);
        }
    }
    // The index labels lie below the plot and would be cut away by the clip.
    clear_clip(p);

    set_foreground(p, axis);
    plot_line(p, scale.box.left, scale.box.bottom, scale.box.left + scale.box.width,
              scale.box.bottom);
    draw_index_labels(p, graph, style, scale, view, axis);
    set_foreground(p, axis);
    draw_rectangle(p, protocol_coord(scale.box.left), protocol_coord(scale.box.top),
                   protocol_size(scale.box.width), protocol_size(scale.box.height));
    draw_legend(p, graph, style, scale);
    draw_crosshair(p, graph, style, scale, bg, axis);

    set_foreground(p, style.frame_pixel);
    // The square outline goes with the plain fill alone; it would run across rounded corners.
    if (!rounded) {
        draw_rectangle(p, w.left, w.top, protocol_size(long(w.right) - w.left),
                       protocol_size(long(w.bottom) - w.top));
    }
    flush_painter(p);
}
