#include "app/display_refresh.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "engine/formatted.h"
#include "engine/sampling.h"
#include "engine/who.h"

namespace {

constexpr Rgb SERIES_RGB{200, 30, 30};
constexpr int INDEX_LABEL_STEP = 10;

void refresh_graph(Graph& graph, const RateHistory& history) {
    clear_series(graph);
    graph.view_offset = 0.0;
    graph.view_span = 0.0;
    add_line_series(graph, "forks/s", SERIES_RGB, {});
    // The rows hold the rates: copied once, straight into the series.
    const std::vector<SampleRow>& rows = history.kept.rows;
    std::vector<double>& rates = graph.series.back().values;
    rates.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rates[i] = rows[i].rate;
    graph.auto_range = true;
    // Positions in the kept history, not sample numbers of the watch.
    std::vector<std::string> labels(rates.size());
    for (std::size_t i = 0; i < labels.size(); i += INDEX_LABEL_STEP) {
        labels[i] = std::to_string(i) + "s";
    }
    graph.x_labels = std::move(labels);
}

bool formatted_from(const TableRowSource& source, const SampleRow& row) {
    return source.index == row.index && source.rate == row.rate &&
           source.counter == row.counter && source.bar == row.bar;
}

// How many rows at the front of what the table shows are gone from rows; all of them when
// what stays is not where rows begin. The kept history only grows at its end and loses its
// oldest rows, so a sample formats its own row and no other.
std::size_t rows_gone(const std::vector<TableRowSource>& shown,
                      const std::vector<SampleRow>& rows) {
    std::size_t gone = 0;
    while (gone < shown.size() && (rows.empty() || !formatted_from(shown[gone], rows.front())))
        ++gone;
    for (std::size_t k = gone; k < shown.size(); ++k) {
        if (k - gone >= rows.size() || !formatted_from(shown[k], rows[k - gone]))
            return shown.size();
    }
    return gone;
}

void refresh_table(App& app) {
    const RateHistory& history = app.history;
    ListView& table = *app.sample_table;
    std::vector<TableRowSource>& shown = app.table_sources;
    // Rows put there by anything else (the demo's) are all replaced.
    if (shown.size() != table.rows.size()) {
        shown.clear();
        table.rows.clear();
    }
    const auto gone = static_cast<std::ptrdiff_t>(rows_gone(shown, history.kept.rows));
    shown.erase(shown.begin(), shown.begin() + gone);
    table.rows.erase(table.rows.begin(), table.rows.begin() + gone);
    for (std::size_t i = shown.size(); i < history.kept.rows.size(); ++i) {
        const SampleRow& row = history.kept.rows[i];
        table.rows.push_back({formatted("%ld", static_cast<long>(row.index)),
                              formatted("%.2f", row.rate),
                              formatted("%llu", static_cast<unsigned long long>(row.counter)),
                              row.bar});
        shown.push_back({row.index, row.rate, row.counter, row.bar});
    }
    table.selected = 0;
    table.scroll_top = 0;
}

void show_origin_panel(App& app, const OriginPanel& panel) {
    set_text(*app.origin_heading, panel.heading);
    set_text(*app.origin_hint, panel.hint);
    app.origin_table->rows = panel.rows;
}

// A sample chosen in the table stays chosen while samples come: the table's selection
// goes back to it.
void refresh_origins(App& app) {
    if (!app.origin_table) return;
    const RateHistory& history = app.history;
    const WhoEngine& who = app.who;
    show_origin_panel(app, who.panel);
    if (!who.shown) return;
    ListView& table = *app.sample_table;
    for (std::size_t row = 0; row < history.kept.rows.size(); ++row) {
        if (history.kept.rows[row].index != *who.shown) continue;
        table.selected = static_cast<int>(row);
        ensure_selected_visible(table);
    }
}

void refresh_summary(Label& summary, const RateHistory& history) {
    const KeptSamples& kept = history.kept;
    if (kept.sample_count == 0) {
        set_text(summary, "(no samples yet)");
        return;
    }
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s: %ld samples; peak %.2f forks/s, %llu new processes",
                  history.watch.live ? "live" : "mock", static_cast<long>(kept.sample_count),
                  kept.peak_rate, static_cast<unsigned long long>(kept.new_processes));
    set_text(summary, buffer);
}

}  // namespace

void refresh_display(App& app) {
    refresh_graph(*app.rate_graph, app.history);
    refresh_table(app);
    refresh_summary(*app.summary_label, app.history);
    refresh_origins(app);
}

void show_selected_origins(App& app) {
    const RateHistory& history = app.history;
    const int row = app.sample_table->selected;
    if (!app.origin_table || row < 0 || row >= static_cast<int>(history.kept.rows.size()))
        return;
    show_who_sample(app.who, history.kept.rows[static_cast<std::size_t>(row)].index);
    show_origin_panel(app, app.who.panel);
}
