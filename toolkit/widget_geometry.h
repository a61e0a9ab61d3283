#pragma once
// What the widgets derive from their fields: the Graph's plot box, ticks, margin, label step
// and readout, and the ListView's cells per line and rows shown. The widgets draw and hit
// test with these; tests check them without drawing.
#include <string>
#include <vector>

#include "toolkit/widgets.h"

// The plot rectangle inside the widget, from the left margin of the last draw.
struct PlotBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int bottom = 0;
};
PlotBox plot_box(const Graph& graph);

// Value-axis ticks: a step of 1, 2 or 5 times a power of ten for about six intervals; no
// ticks (step 0) for a range that is empty, inverted or not finite.
double tick_step(double lo, double hi);
std::vector<double> value_ticks(double lo, double hi);
// Left-margin width that fits the widest tick label of lo .. hi (null font: 8 px a byte).
int fit_left_margin(const Graph& graph, const XFontStruct* font, double lo, double hi);
// Every step-th index in view gets a label, so that the labels do not overlap.
int index_label_step(int plot_width, double visible);
// The crosshair readout for the hover position against the value range lo .. hi.
std::string readout_text(const Graph& graph, double lo, double hi);

// Icon cells per line, at least 1.
int icon_columns(const ListView& list_view);
// Rows that fit in the list, large-list and report modes (may be 0 or less when tiny).
int lines_shown(const ListView& list_view);
