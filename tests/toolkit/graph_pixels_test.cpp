// The Graph drawn by the real X server (DISPLAY) into a pixmap, flat look, read back
// pixel by pixel.
#include <gtest/gtest.h>

#include "tests/support/canvas.h"
#include "tests/toolkit/x_fixtures.h"
#include "toolkit/widget_geometry.h"
#include "toolkit/widgets.h"

#include <vector>

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t UP = 0x009600;
constexpr uint32_t DOWN = 0xC81E1E;

struct GraphCanvas {
    StyledCanvas paper{700, 400};
    Display* display = paper.display;
    Graph graph{display, paper.screen, &paper.styles, 20, 20, 600, 300};

    GraphCanvas() {
        clear_series(graph);
        graph.x_labels.clear();
    }

    uint32_t at(long x, long y) const { return paper.at(x, y); }

    // Where draw puts index i and value v, from the graph's state after a draw.
    long x_of(long i) const {
        return plot_box(graph).left +
               static_cast<long>((i - graph.view_offset + 0.5) * pixels_per_point(graph));
    }
    long y_of(double v) const {
        auto [lo, hi] = value_range(graph);
        double depth = (hi - v) / (hi - lo) * plot_box(graph).height;
        return graph.base.top + 6 + static_cast<long>(depth);
    }
};

TEST(GraphPixels, LineSeriesIsOneRequestInItsColour) {
    GraphCanvas w;
    // A zigzag between 0 and 10, so that the value range and the ticks stay the same
    // whatever the number of points.
    auto zigzag = [](int n) {
        std::vector<double> values;
        for (int i = 0; i < n; ++i) values.push_back(i % 2 ? 10 : 0);
        return values;
    };
    add_line_series(w.graph, "zigzag", {255, 0, 0}, zigzag(12));
    draw(w.graph, w.paper.painter);
    XSync(w.display, False);
    EXPECT_EQ(w.graph.left_margin, 56);
    for (long i = 1; i < 11; ++i) {  // the inner corners; the ends have butt caps
        // The upper corners lie under the legend text.
        if (i % 2 == 0) {
            EXPECT_EQ(w.at(w.x_of(i), w.y_of(0)), 0xFF0000u) << "corner " << i;
        }
        long mid_x = (w.x_of(i) + w.x_of(i + 1)) / 2;
        EXPECT_EQ(w.at(mid_x, w.y_of(5)), 0xFF0000u) << "between " << i << " and " << i + 1;
        EXPECT_EQ(w.at(w.x_of(i), w.y_of(5)), WHITE) << "under corner " << i;
    }

    // The same draw with a hundred times the points sends just as many requests.
    auto requests = [&](int n) {
        w.graph.series[0].values = zigzag(n);
        unsigned long before = XNextRequest(w.display);
        draw(w.graph, w.paper.painter);
        return XNextRequest(w.display) - before;
    };
    EXPECT_EQ(requests(1200), requests(12));
}

// Zoomed in, the points just outside the view still draw the lines into it; nothing of
// them may land outside the plot box, where no later frame paints it over.
TEST(GraphPixels, SeriesStayInsideThePlotBoxWhenZoomed) {
    GraphCanvas w;
    add_line_series(w.graph, "rate", {255, 0, 0}, {2.5, 8, 45, 120.5, 210, 85, 12, 3});
    draw(w.graph, w.paper.painter);
    zoom(w.graph, 0.8, 0.5);
    draw(w.graph, w.paper.painter);
    XSync(w.display, False);
    const PlotBox box = plot_box(w.graph);
    const Widget& g = w.graph.base;
    const std::vector<uint32_t> pixels =
        read_rect(w.display, w.paper.pixmap, 0, 0, g.right + 20, g.bottom + 20);
    int outside = 0, inside = 0;
    for (long y = 0; y < g.bottom + 20; ++y) {
        for (long x = 0; x < g.right + 20; ++x) {
            if (pixels[static_cast<std::size_t>(y * (g.right + 20) + x)] != 0xFF0000u) continue;
            const bool in_box = x >= box.left && x <= box.left + box.width && y >= box.top &&
                                y <= box.bottom;
            ++(in_box ? inside : outside);
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST(GraphPixels, SinglePointDrawsNoLine) {
    GraphCanvas w;
    add_line_series(w.graph, "one", {255, 0, 0}, {5});
    draw(w.graph, w.paper.painter);
    XSync(w.display, False);
    long y = w.y_of(5);
    long x = w.x_of(0);
    // Grid lines run here (every tick of the tiny range is near 5), but nothing red.
    for (long dy = -2; dy <= 2; ++dy) {
        for (long dx = -3; dx <= 3; ++dx) EXPECT_NE(w.at(x + dx, y + dy), 0xFF0000u) << dx;
    }
}

TEST(GraphPixels, EmptyValueRangeDrawsALevelLineAtMidHeight) {
    // A fixed range of one value, and a constant series too large for the padding to
    // widen its range, both leave hi equal to lo; the line still lands mid-plot.
    struct Case {
        double value;
        bool auto_range;
    } cases[] = {{5, false}, {1e17, true}};
    for (const Case& c : cases) {
        GraphCanvas w;
        add_line_series(w.graph, "flat", {255, 0, 0}, std::vector<double>(10, c.value));
        w.graph.auto_range = c.auto_range;
        w.graph.fixed_min = w.graph.fixed_max = c.value;
        draw(w.graph, w.paper.painter);
        XSync(w.display, False);
        PlotBox box = plot_box(w.graph);
        EXPECT_EQ(w.at(w.x_of(5), box.top + box.height / 2), 0xFF0000u) << c.value;
    }
}

TEST(GraphPixels, CandlesInUpAndDownColours) {
    GraphCanvas w;
    Series series;
    series.name = "px";
    series.kind = SeriesKind::candlesticks;
    series.candles = {{1, 4, 0, 3}, {3, 4, 0, 1}, {2, 3, 1, 2}};
    series.up_rgb = {0, 150, 0};
    series.down_rgb = {200, 30, 30};
    w.graph.series.push_back(series);
    draw(w.graph, w.paper.painter);
    XSync(w.display, False);

    int bar = static_cast<int>(pixels_per_point(w.graph) * 0.6);
    ASSERT_GT(bar, 20);
    struct Case {
        long i;
        double wick;  // a value between the body and the high
        uint32_t colour;
    } cases[] = {{0, 3.9, UP}, {1, 3.9, DOWN}, {2, 2.9, UP}};
    for (const Case& c : cases) {
        long x = w.x_of(c.i);
        EXPECT_EQ(w.at(x, w.y_of(c.wick)), c.colour) << "wick " << c.i;
        EXPECT_EQ(w.at(x + bar / 2 - 2, w.y_of(c.wick)), WHITE) << "beside the wick " << c.i;
    }
    EXPECT_EQ(w.at(w.x_of(0) - bar / 2 + 1, w.y_of(2)), UP);
    EXPECT_EQ(w.at(w.x_of(1) + bar / 2 - 2, w.y_of(2)), DOWN);
    // Close equal to open: a body one pixel high, the wick alone above and below it.
    long left = w.x_of(2) - bar / 2 + 1;
    long body = w.y_of(2);
    EXPECT_EQ(w.at(left, body), UP);
    EXPECT_EQ(w.at(left, body - 1), WHITE);
    EXPECT_EQ(w.at(left, body + 1), WHITE);
}

}  // namespace
