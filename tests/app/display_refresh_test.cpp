// refresh_display copies the history into the graph, the table and the summary line.
#include "tests/app/app_window_fixture.h"

#include <limits>

#include "app/actions.h"
#include "app/display_refresh.h"

namespace {

using DisplayRefreshTest = AppWindowTest;

TEST_F(DisplayRefreshTest, AnEmptyHistoryShowsNothingAndSaysSo) {
    // A zoomed and panned view is left over from before, so the zeros expected below can only come
    // from the refresh resetting it.
    app.rate_graph->view_offset = 3.0;
    app.rate_graph->view_span = 5.0;
    refresh_display(app);
    ASSERT_EQ(app.rate_graph->series.size(), 1u);
    EXPECT_EQ(app.rate_graph->series[0].name, "forks/s");
    EXPECT_TRUE(app.rate_graph->series[0].values.empty());
    EXPECT_TRUE(app.rate_graph->x_labels.empty());
    EXPECT_EQ(app.rate_graph->view_offset, 0.0);
    EXPECT_EQ(app.rate_graph->view_span, 0.0);
    EXPECT_TRUE(app.sample_table->rows.empty());
    EXPECT_EQ(app.summary_label->base.text, "(no samples yet)");
}

TEST_F(DisplayRefreshTest, TheExampleRunFillsAllThree) {
    // show_example prints its console lines, which are captured and thrown away. It also has to
    // refresh the display itself, since nothing here calls refresh_display.
    testing::internal::CaptureStdout();
    show_example(app);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(app.rate_graph->series.size(), 1u);
    const Series& series = app.rate_graph->series[0];
    EXPECT_EQ(series.rgb, (Rgb{200, 30, 30}));
    EXPECT_EQ(series.values, std::vector<double>(EXAMPLE_RATES.begin(), EXAMPLE_RATES.end()));
    EXPECT_TRUE(app.rate_graph->auto_range);
    EXPECT_EQ(app.rate_graph->x_labels,
              (std::vector<std::string>{"0s", "", "", "", "", "", "", ""}));
    EXPECT_EQ(first_cells(*app.sample_table),
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
    // The first bar is full although 2.50 is far below the final peak of 210.00: a bar is scaled
    // to the peak up to its own sample. The last one, 3.00 of 210.00 over 30 characters, comes to
    // 0.43 and shows no mark.
    EXPECT_EQ(app.sample_table->rows.front(),
              (std::vector<std::string>{"0", "2.50", "3318003", std::string(30, '#')}));
    EXPECT_EQ(app.sample_table->rows.back(),
              (std::vector<std::string>{"7", "3.00", "3318487", std::string(30, '-')}));
    EXPECT_EQ(app.summary_label->base.text,
              "mock: 8 samples; peak 210.00 forks/s, 487 new processes");
}

TEST_F(DisplayRefreshTest, AFullHistoryIsLabelledByPositionAndListsTheKeptSamples) {
    RateHistory& history = app.history;
    // Sets up a running watch by hand: the first reading, 1003 at 1.0 s, is then a step of 3 from
    // 1000, as is each later one.
    history.watch.live = true;
    history.watch.last_counter = 1000;
    for (int i = 0; i < 125; ++i) record_live_reading(history, 1000 + 3 * (i + 1), i + 1.0);
    app.sample_table->selected = 7;
    app.sample_table->scroll_top = 4;
    refresh_display(app);
    EXPECT_EQ(app.rate_graph->series[0].values, std::vector<double>(120, 3.0));
    // Labels count from the left edge of the graph: the oldest kept sample is number 5, yet its
    // label is "0s".
    std::vector<std::string> labels(120);
    for (int i = 0; i < 120; i += 10) labels[i] = std::to_string(i) + "s";
    EXPECT_EQ(app.rate_graph->x_labels, labels);
    std::vector<std::string> indices;
    for (int i = 5; i < 125; ++i) indices.push_back(std::to_string(i));
    EXPECT_EQ(first_cells(*app.sample_table), indices);
    EXPECT_EQ(app.sample_table->selected, 0);
    EXPECT_EQ(app.sample_table->scroll_top, 0);
    // The totals still cover the five samples no longer kept: 125 steps of 3 make 375.
    EXPECT_EQ(app.summary_label->base.text,
              "live: 125 samples; peak 3.00 forks/s, 375 new processes");
}

TEST_F(DisplayRefreshTest, CellsKeepEveryDigit) {
    RateHistory& history = app.history;
    // The largest 64-bit counter would turn negative as a signed number and be rounded as a
    // double, so its exact digits rule out both conversions.
    append_sample(history.kept, 1234.5, std::numeric_limits<uint64_t>::max(), 1, 1.0);
    history.kept.sample_count = 1;
    refresh_display(app);
    ASSERT_EQ(app.sample_table->rows.size(), 1u);
    EXPECT_EQ(app.sample_table->rows[0][1], "1234.50");
    EXPECT_EQ(app.sample_table->rows[0][2], "18446744073709551615");
}

}  // namespace
