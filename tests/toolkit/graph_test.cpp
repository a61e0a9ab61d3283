// The Graph's arithmetic and state, without a display.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "shell/themes.h"
#include "toolkit/widget_geometry.h"
#include "toolkit/widgets.h"

namespace {

// Checks the state and arithmetic behind a Graph by calling its free functions on graphs built
// with a null display and null styles, which works as long as nothing is drawn. One helper makes a
// graph with the built-in demo series, the other swaps those for a single line whose values equal
// their indices, so an expected range can be read straight off the indices in view. A small
// recorder hooks the view callback, and the view and pointer tests compare its list with the moves
// they made. The tests go from the demo data through zoom, pan, value range, ticks and text to
// layout, mouse input and the hover readout.
Graph make_graph(int width = 600, int height = 300) {
    return Graph(nullptr, 0, nullptr, 0, 0, width, height);
}

// A graph holding one line series 0, 1, 2, ... of n points.
Graph line_graph(int n, int width = 600, int height = 300) {
    Graph graph = make_graph(width, height);
    // A new Graph already carries two demo series of 48 points; left in place they would set the
    // point count and the value range of every test built on this helper.
    clear_series(graph);
    std::vector<double> values;
    for (int i = 0; i < n; ++i) values.push_back(i);
    add_line_series(graph, "line", {0, 0, 255}, values);
    return graph;
}

// Records each reported view change as an (offset, visible points) pair, in call order. The
// callback keeps a pointer to this object, so a log must stay alive and must not be copied or
// moved while its graph can still report.
struct ViewLog {
    std::vector<std::pair<double, double>> calls;
    void attach(Graph& graph) {
        graph.on_view_change = [this](double offset, double visible) {
            calls.emplace_back(offset, visible);
        };
    }
};

TEST(GraphDemo, CandlesAverageAndLabels) {
    Graph graph = make_graph();
    EXPECT_EQ(graph.base.class_name, "XGraph");
    EXPECT_EQ(graph.base.text, "Graph");
    ASSERT_EQ(graph.series.size(), 2u);

    const Series& demo = graph.series[0];
    EXPECT_EQ(demo.name, "DEMO");
    EXPECT_EQ(demo.kind, SeriesKind::candlesticks);
    EXPECT_EQ(demo.rgb, (Rgb{60, 60, 60}));
    EXPECT_EQ(demo.up_rgb, (Rgb{0, 150, 0}));
    EXPECT_EQ(demo.down_rgb, (Rgb{200, 30, 30}));
    EXPECT_TRUE(demo.values.empty());
    ASSERT_EQ(demo.candles.size(), 48u);
    const Candle& first = demo.candles[0];
    // The tolerance is half a unit in the sixth decimal, the precision the expected numbers are
    // written to.
    EXPECT_NEAR(first.open, 100.0, 5e-7);
    EXPECT_NEAR(first.high, 101.146468, 5e-7);
    EXPECT_NEAR(first.low, 99.190027, 5e-7);
    EXPECT_NEAR(first.close, 100.780685, 5e-7);
    for (std::size_t i = 1; i < demo.candles.size(); ++i) {
        // Compared exactly: an open has to be the previous close itself, not a nearby value.
        EXPECT_EQ(demo.candles[i].open, demo.candles[i - 1].close) << "candle " << i;
    }

    const Series& average = graph.series[1];
    EXPECT_EQ(average.name, "MA(5)");
    EXPECT_EQ(average.kind, SeriesKind::line);
    EXPECT_EQ(average.rgb, (Rgb{230, 126, 34}));
    ASSERT_EQ(average.values.size(), 48u);
    // Before five closes exist, the average covers those there are: the first value, 100.7807, is
    // just the first close, 100.780685, to four decimals.
    EXPECT_NEAR(average.values[0], 100.7807, 5e-5);
    EXPECT_NEAR(average.values[1], 100.0742, 5e-5);
    EXPECT_NEAR(average.values[2], 100.0286, 5e-5);
    double sum = 0.0;
    // The last full window is closes 43 to 47, so the average looks back and includes its own
    // candle.
    for (int j = 43; j <= 47; ++j) sum += demo.candles[j].close;
    EXPECT_DOUBLE_EQ(average.values[47], sum / 5);

    ASSERT_EQ(graph.x_labels.size(), 48u);
    // Labels advance by half an hour and the hours don't wrap at midnight: index 29 is 9:30 plus
    // 14:30, which gives 24:00, and index 47 gives 33:00.
    EXPECT_EQ(graph.x_labels[0], "9:30");
    EXPECT_EQ(graph.x_labels[1], "10:00");
    EXPECT_EQ(graph.x_labels[29], "24:00");
    EXPECT_EQ(graph.x_labels[47], "33:00");

    EXPECT_EQ(max_points(graph), 48);
    EXPECT_EQ(graph.left_margin, 56);
    EXPECT_EQ(graph.bottom_margin, 20);
}

TEST(GraphDemo, ColoursComeFromTheThemeOrTheFallbacks) {
    Graph plain = make_graph();
    EXPECT_EQ(plain.background_rgb, (Rgb{255, 255, 255}));
    EXPECT_EQ(plain.grid_rgb, (Rgb{225, 225, 225}));
    EXPECT_EQ(plain.axis_rgb, (Rgb{150, 150, 150}));
    // The theme is a global that the constructor reads. It is reset before the checks so that
    // later tests get the fallback colours, and the themed graph has to keep its own colours after
    // the reset.
    current_theme = find_theme("github-dark");
    Graph themed = make_graph();
    current_theme = nullptr;
    EXPECT_EQ(themed.background_rgb, (Rgb{0x0d, 0x11, 0x17}));
    EXPECT_EQ(themed.grid_rgb, (Rgb{0x30, 0x36, 0x3d}));
    EXPECT_EQ(themed.axis_rgb, (Rgb{0x8b, 0x94, 0x9e}));
}

// Names are not keys: a second "line" becomes a second series and the first stays. Clearing drops
// the data only, so the offset of 3 and span of 4 survive even with no points left.
TEST(GraphSeries, AddAppendsEvenUnderATakenNameAndClearKeepsTheView) {
    Graph graph = line_graph(10);
    graph.view_offset = 3;
    graph.view_span = 4;
    add_line_series(graph, "line", {1, 2, 3}, {7, 8});
    ASSERT_EQ(graph.series.size(), 2u);
    EXPECT_EQ(graph.series[1].values, (std::vector<double>{7, 8}));
    EXPECT_EQ(graph.series[1].up_rgb, (Rgb{0, 150, 0}));
    EXPECT_EQ(graph.series[1].down_rgb, (Rgb{200, 30, 30}));
    EXPECT_EQ(graph.view_offset, 3);
    clear_series(graph);
    EXPECT_TRUE(graph.series.empty());
    EXPECT_EQ(max_points(graph), 0);
    EXPECT_EQ(graph.view_offset, 3);
    EXPECT_EQ(graph.view_span, 4);
}

// A span of zero or less means all points, a span above the point count is cut to it, and a
// fractional span is kept as it is. With no points, the whole plot width counts as one point,
// which avoids a division by zero.
TEST(GraphView, VisiblePointsFollowTheSpan) {
    struct Case {
        double span;
        double visible;
    } cases[] = {{0, 100}, {-3, 100}, {40, 40}, {100, 100}, {100.5, 100}, {2.5, 2.5}};
    for (const Case& c : cases) {
        Graph graph = line_graph(100);
        graph.view_span = c.span;
        EXPECT_EQ(visible_points(graph), c.visible) << "span " << c.span;
    }
    Graph empty = line_graph(0);
    EXPECT_EQ(visible_points(empty), 0);
    // plot width 600 - 56 - 8 = 536
    EXPECT_EQ(pixels_per_point(empty), 536);
    Graph graph = line_graph(100);
    EXPECT_DOUBLE_EQ(pixels_per_point(graph), 5.36);
}

TEST(GraphView, ZoomThenPanRight) {
    Graph graph = line_graph(100);
    ViewLog log;
    log.attach(graph);
    // The middle point, 50, stays in the middle: the span shrinks to 100 * 0.8 = 80 and the offset
    // becomes 50 - 0.5 * 80 = 10.
    zoom(graph, 0.8, 0.5);
    EXPECT_EQ(graph.view_span, 80);
    EXPECT_EQ(graph.view_offset, 10);
    // An arrow key pans by a tenth of the visible points, here 8. The first press gives 18; the
    // second would give 26 but is held at 100 - 80 = 20, the last offset that still fills the
    // view.
    double expected[] = {18, 20, 20};
    for (double offset : expected) {
        EXPECT_TRUE(key(graph, XK_Right));
        EXPECT_DOUBLE_EQ(graph.view_offset, offset);
    }
    // The final press moves nothing and is still reported, so a listener must accept the same view
    // twice.
    std::vector<std::pair<double, double>> calls{{10, 80}, {18, 80}, {20, 80}, {20, 80}};
    EXPECT_EQ(log.calls, calls);
    EXPECT_TRUE(key(graph, XK_Left));
    EXPECT_DOUBLE_EQ(graph.view_offset, 12);
}

// The new offset is the anchored point minus the anchor's share of the new span, taken after the
// span is limited. For factor 0.01 the span is 5, not 1, so the offset is 50 - 0.5 * 5 = 47.5.
TEST(GraphView, ZoomKeepsThePointUnderTheAnchor) {
    struct Case {
        double factor;
        double anchor;
        double span;
        double offset;
    } cases[] = {
        {0.8, 0.0, 80, 0},      // left edge stays
        {0.8, 1.0, 80, 20},     // right edge stays
        {0.5, 0.25, 50, 12.5},  // a quarter in: 25 stays 12.5 points from the left
        {1.25, 0.5, 100, 0},    // out past all points: every point
        {0.01, 0.5, 5, 47.5},   // never fewer than 5
    };
    for (const Case& c : cases) {
        Graph graph = line_graph(100);
        zoom(graph, c.factor, c.anchor);
        EXPECT_DOUBLE_EQ(graph.view_span, c.span) << c.factor << " at " << c.anchor;
        EXPECT_DOUBLE_EQ(graph.view_offset, c.offset) << c.factor << " at " << c.anchor;
    }
}

TEST(GraphView, ZoomOnFewOrNoPoints) {
    Graph graph = line_graph(3);
    ViewLog log;
    log.attach(graph);
    zoom(graph, 0.8, 0.5);
    // The least span of 5 applies even with only 3 points, so the stored span exceeds the data.
    // The visible count and the callback both give the capped 3.
    EXPECT_EQ(graph.view_span, 5);
    EXPECT_EQ(graph.view_offset, 0);
    EXPECT_EQ(visible_points(graph), 3);
    EXPECT_EQ(log.calls, (std::vector<std::pair<double, double>>{{0, 3}}));

    Graph empty = line_graph(0);
    ViewLog none;
    none.attach(empty);
    // Without points a zoom changes nothing and reports nothing, yet the plus key still counts as
    // handled.
    zoom(empty, 0.8, 0.5);
    EXPECT_TRUE(key(empty, XK_plus));
    EXPECT_EQ(empty.view_span, 0);
    EXPECT_TRUE(none.calls.empty());
}

TEST(GraphView, KeysResetZoomAndRefuseOthers) {
    for (KeySym reset : {XK_r, XK_R, XK_Home}) {
        Graph graph = line_graph(100);
        graph.view_offset = 30;
        graph.view_span = 20;
        ViewLog log;
        log.attach(graph);
        EXPECT_TRUE(key(graph, reset));
        EXPECT_EQ(graph.view_offset, 0);
        // Reset stores the point count as the span, not the 0 a new graph starts with.
        EXPECT_EQ(graph.view_span, 100);
        EXPECT_EQ(log.calls, (std::vector<std::pair<double, double>>{{0, 100}}));
    }
    struct Case {
        KeySym keysym;
        // The equals key zooms in like plus, which shares that key on many keyboards. Minus from
        // the full view would reach 125 points and is held to 100.
        double span;
    } zooms[] = {{XK_plus, 80}, {XK_equal, 80}, {XK_minus, 100}};
    for (const Case& c : zooms) {
        Graph graph = line_graph(100);
        EXPECT_TRUE(key(graph, c.keysym));
        EXPECT_EQ(graph.view_span, c.span);
    }
    Graph graph = line_graph(100);
    ViewLog log;
    log.attach(graph);
    for (KeySym other : {XK_Up, XK_Down, XK_a, XK_Return}) EXPECT_FALSE(key(graph, other));
    EXPECT_TRUE(log.calls.empty());
}

TEST(GraphRange, FitsTheDataInViewWithPadding) {
    Graph graph = line_graph(100);  // values 0 .. 99
    auto [lo, hi] = value_range(graph);
    // The padding is 6% of the data's extent plus a tiny constant; the constant is what keeps a
    // flat series from giving an empty range.
    double pad = 99 * 0.06 + 1e-9;
    EXPECT_DOUBLE_EQ(lo, -pad);
    EXPECT_DOUBLE_EQ(hi, 99 + pad);

    graph.view_offset = 10.5;  // indices 10 .. 30 are in view
    graph.view_span = 20;
    std::tie(lo, hi) = value_range(graph);
    pad = 20 * 0.06 + 1e-9;
    EXPECT_DOUBLE_EQ(lo, 10 - pad);
    EXPECT_DOUBLE_EQ(hi, 30 + pad);

    Graph candles = make_graph();  // the demo: candles and their average
    clear_series(candles);
    Series series;
    series.kind = SeriesKind::ohlc_bars;
    // Bars count with their lows and highs: 1 from the second and 9 from the first, an extent of
    // 8.
    series.candles = {{5, 9, 4, 6}, {6, 7, 1, 2}};
    candles.series.push_back(series);
    std::tie(lo, hi) = value_range(candles);
    pad = 8 * 0.06 + 1e-9;
    EXPECT_DOUBLE_EQ(lo, 1 - pad);
    EXPECT_DOUBLE_EQ(hi, 9 + pad);

    // With automatic ranging off, the fixed limits come back exactly, without padding.
    candles.auto_range = false;
    candles.fixed_min = -3;
    candles.fixed_max = 7;
    EXPECT_EQ(value_range(candles), (std::pair<double, double>{-3, 7}));
}

// With no extent, only the 1e-9 padding on each side is left, so the range is 2e-9 wide. A step of
// 2e-10 divides it into ten parts, hence eleven ticks, and two decimals print each of them as 5.
TEST(GraphRange, AllFivesGiveElevenTicksLabelledFive) {
    Graph graph = make_graph();
    clear_series(graph);
    add_line_series(graph, "flat", {0, 0, 0}, std::vector<double>(20, 5.0));
    auto [lo, hi] = value_range(graph);
    EXPECT_DOUBLE_EQ(lo, 5 - 1e-9);
    EXPECT_DOUBLE_EQ(hi, 5 + 1e-9);
    EXPECT_NEAR(tick_step(lo, hi), 2e-10, 1e-24);
    std::vector<double> ticks = value_ticks(lo, hi);
    ASSERT_EQ(ticks.size(), 11u);
    for (double t : ticks) EXPECT_EQ(format_value(t), "5");
}

TEST(GraphRange, EmptyGraphTicksZeroToOne) {
    for (bool empty_view : {false, true}) {
        Graph graph = line_graph(empty_view ? 10 : 0);
        // A view that holds no point falls back to the range 0 to 1, just as a graph without
        // series does.
        if (empty_view) graph.view_offset = 50;  // past every point
        auto [lo, hi] = value_range(graph);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 1);
        std::vector<std::string> labels;
        for (double t : value_ticks(lo, hi)) labels.push_back(format_value(t));
        EXPECT_EQ(labels, (std::vector<std::string>{"0", "0.2", "0.4", "0.6", "0.8", "1"}));
    }
}

TEST(GraphRange, TickSteps) {
    struct Case {
        double lo, hi, step;
    } cases[] = {
        {0, 6, 1},      {0, 8.9, 1},     {0, 9, 2},    {0, 20.9, 2},  {0, 21, 5},
        {0, 44.9, 5},   {0, 45, 10},     {-60, 0, 10}, {0, 600, 100}, {0, 0.06, 0.01},
        {3, 3, 0},      {5, 1, 0},       {0, INFINITY, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(tick_step(c.lo, c.hi), c.step, c.step * 1e-12) << c.lo << " .. " << c.hi;
    }
    // Ticks are multiples of the step inside the range, not offsets from its lower end: with step
    // 5, the first at or above -7 is -5 and the last up to 23 is 20.
    EXPECT_EQ(value_ticks(-7, 23), (std::vector<double>{-5, 0, 5, 10, 15, 20}));
    EXPECT_TRUE(value_ticks(3, 3).empty());
    EXPECT_TRUE(value_ticks(NAN, 1).empty());
}

TEST(GraphText, FormatValue) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {2.5, "2.5"},     {3, "3"},         {12.345678, "12.35"}, {1234.0, "1234"},
        {0, "0"},         {100, "100"},     {-2.5, "-2.5"},       {0.1, "0.1"},
        {1e-9, "0"},      {-0.001, "0"},   {99.999, "100"},      {1e20, "100000000000000000000"},
        {-0.0, "0"},      {-0.006, "-0.01"}, {INFINITY, "inf"},  {NAN, "nan"},
        {-7, "-7"},       {999999999999999.0, "999999999999999"}, {1e15, "1000000000000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_value(c.v), c.text) << c.v;
    // One digit followed by 300 more: a long value must come out whole, not cut to a buffer's
    // size.
    EXPECT_EQ(format_value(1e300).size(), 301u);
}

// The margin is measured on the tick labels, not on the ends of the range: for 0 to 1 the widest
// is "0.2", three bytes or 24 pixels.
TEST(GraphLayout, LeftMarginFitsTheWidestTickLabel) {
    // Without a font every byte is 8 pixels wide.
    struct Case {
        int width;
        double lo, hi;
        int margin;
    } cases[] = {
        {600, 0, 1, 56},        // "0.2": 24 + 14 stays below the least margin
        {600, 0, 600000, 62},   // "600000": 48 + 14
        {150, 0, 600000, 56},   // a third of the width is 50; the least margin wins
        {300, -1e9, 1e9, 100},  // "-1000000000": 88 + 14, held to a third of the width
        {600, 3, 3, 56},        // no ticks: 0 + 14
    };
    for (const Case& c : cases) {
        Graph graph = make_graph(c.width, 200);
        EXPECT_EQ(fit_left_margin(graph, nullptr, c.lo, c.hi), c.margin) << c.lo << " .. " << c.hi;
    }
}

// The cases fit one label per 90 pixels, at least one, with the step rounded up: 900 pixels hold
// 10 labels, so 61 points need a step of 7. 536 pixels hold 5, so 120 points give 24. The step is
// never below 1, even with nothing visible.
TEST(GraphLayout, IndexLabelStep) {
    struct Case {
        int plot_width;
        double visible;
        int step;
    } cases[] = {
        {179, 60, 60}, {100, 48, 48}, {-5, 7, 7}, {179, 0, 1},
        {180, 60, 30}, {900, 60, 6},  {900, 61, 7}, {536, 120, 24}, {900, 3.5, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index_label_step(c.plot_width, c.visible), c.step)
            << c.plot_width << " px, " << c.visible << " points";
    }
}

TEST(GraphPointer, DragPansRelativeToTheStart) {
    // plot width 164 - 56 - 8 = 100 for 20 points: 5 pixels per point
    Graph graph = line_graph(100, 164, 132);
    graph.view_span = 20;
    graph.view_offset = 30;
    // The offsets below rest on this scale, so the test stops here if it doesn't hold.
    ASSERT_EQ(pixels_per_point(graph), 5);
    ViewLog log;
    log.attach(graph);
    EXPECT_TRUE(pointer_press(graph, 100, 50, 1));
    EXPECT_TRUE(graph.dragging);
    // Each offset is the starting 30 minus the distance from the press at x 100, divided by 5: x
    // 200 gives 30 - 20 = 10. Offsets are held between 0 and 80. Because they are measured from
    // the press and not from the last motion, x 95 gives exactly 31 even after both limits were
    // hit.
    struct Step {
        int x;
        double offset;
    } steps[] = {{200, 10}, {150, 20}, {400, 0}, {-1000, 80}, {95, 31}};
    for (const Step& s : steps) {
        pointer_motion(graph, s.x, 60);
        EXPECT_DOUBLE_EQ(graph.view_offset, s.offset) << "at x " << s.x;
        EXPECT_EQ(graph.hover_x, s.x);
    }
    EXPECT_EQ(log.calls.size(), 5u);
    EXPECT_EQ(log.calls.back(), (std::pair<double, double>{31, 20}));
    // Releasing another button doesn't end the drag; the release of button 1 that follows still
    // finds it active, and a second one finds nothing to end.
    EXPECT_FALSE(pointer_release(graph, 3));
    EXPECT_TRUE(pointer_release(graph, 1));
    EXPECT_FALSE(pointer_release(graph, 1));
    // With the drag over, motion only updates the hover state; neither the view nor the log
    // changes.
    pointer_motion(graph, 300, 60);
    EXPECT_DOUBLE_EQ(graph.view_offset, 31);
    EXPECT_TRUE(graph.hover);
    EXPECT_EQ(log.calls.size(), 5u);
}

TEST(GraphPointer, PressRules) {
    Graph graph = line_graph(100, 164, 132);
    // A press inside the graph takes the focus even when the button has no action and the press is
    // returned as not handled.
    EXPECT_FALSE(pointer_press(graph, 100, 50, 3));
    EXPECT_TRUE(graph.base.focused);
    EXPECT_FALSE(graph.dragging);
    EXPECT_EQ(graph.view_span, 0);

    // A press outside the bounds, or on a hidden or disabled graph, must leave no trace. Button 4
    // is used because an accepted press would zoom and show up in the span.
    struct Refused {
        int x, y;
        bool visible, enabled;
    } refused[] = {{165, 50, true, true}, {100, -1, true, true}, {100, 50, false, true},
                   {100, 50, true, false}};
    for (const Refused& r : refused) {
        Graph other = line_graph(100, 164, 132);
        other.base.visible = r.visible;
        other.base.enabled = r.enabled;
        EXPECT_FALSE(pointer_press(other, r.x, r.y, 4));
        EXPECT_FALSE(other.base.focused);
        EXPECT_EQ(other.view_span, 0);
    }

    // Wheel zoom anchored at the pointer: x 56 + 25 is a quarter into the plot.
    Graph wheel = line_graph(100, 164, 132);
    EXPECT_TRUE(pointer_press(wheel, 81, 50, 4));
    EXPECT_DOUBLE_EQ(wheel.view_span, 80);
    EXPECT_DOUBLE_EQ(wheel.view_offset, 5);
    // Button 5 zooms back out to all 100 points. Anchor 0 alone would keep the offset at 5, but a
    // full view leaves no room to pan, so it returns to 0.
    EXPECT_TRUE(pointer_press(wheel, 0, 50, 5));  // left of the plot: anchor 0
    EXPECT_DOUBLE_EQ(wheel.view_span, 100);
    EXPECT_DOUBLE_EQ(wheel.view_offset, 0);
}

TEST(GraphText, Readout) {
    // plot 56 .. 156 wide 100, top 6, height 100; 4 points: 25 pixels per point
    Graph graph = make_graph(164, 132);
    clear_series(graph);
    // This series is one point shorter than the candles, so at index 3 the readout has to leave
    // "rate" out and still show the candle.
    add_line_series(graph, "rate", {0, 0, 0}, {10, 20, 30});
    Series candles;
    candles.name = "px";
    candles.kind = SeriesKind::candlesticks;
    candles.candles = {{1, 2, 0, 1.5}, {2, 3, 1, 2.5}, {1, 2.5, 0.5, 2}, {4, 4.25, 3.126, 4}};
    graph.series.push_back(candles);
    // Only two labels for four points: from index 2 on, the label part is empty and the text
    // starts with the separating spaces.
    graph.x_labels = {"a", "b"};
    graph.hover = true;
    // The index is the distance from x 56 divided by 25 and rounded down: 109 gives 2.12, so point
    // 2. The value falls from 100 at y 6 to 0 at y 106, so y 31 reads 75. At x 400 there is no
    // point, and only the value remains.
    struct Case {
        int x, y;
        const char* text;
    } cases[] = {
        {56, 6, "a  v=100  rate 10  O 1 H 2 L 0 C 1.5"},
        {81, 106, "b  v=0  rate 20  O 2 H 3 L 1 C 2.5"},
        {109, 31, "  v=75  rate 30  O 1 H 2.5 L 0.5 C 2"},
        {155, 56, "  v=50  O 4 H 4.25 L 3.13 C 4"},
        {400, 56, "  v=50"},
    };
    for (const Case& c : cases) {
        graph.hover_x = c.x;
        graph.hover_y = c.y;
        EXPECT_EQ(readout_text(graph, 0, 100), c.text) << "at " << c.x << ", " << c.y;
    }
}

}  // namespace
