#pragma once
// Pieces of the Graph shared by its model (graph.cpp) and its drawing (graph_draw.cpp).
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "toolkit/widget_geometry.h"

// Most ticks a range can give: about six intervals, eleven for the tiniest ranges.
constexpr int TICK_LIMIT = 64;

// Room for "%.2f" of any double: 309 integer digits, sign, point, two decimals, NUL.
constexpr std::size_t FORMAT_VALUE_SIZE = 320;

// first_index .. end_index (exclusive) of the points in view.
struct ViewIndices {
    long first = 0;
    long end = 0;
};
ViewIndices view_indices(const Graph& graph);

// Calls each(i) for the indices in view among the first count.
template <typename Each>
void each_in_view(ViewIndices view, std::size_t count, Each each) {
    const long end = std::min(view.end, static_cast<long>(count));
    for (long i = std::max(view.first, 0L); i < end; ++i) each(i);
}

// The ticks of lo .. hi written to ticks; returns how many.
int tick_count(double lo, double hi, double (&ticks)[TICK_LIMIT]);

// format_value into a caller's buffer, so that drawing needs no allocation.
std::string_view format_value_into(double v, char (&out)[FORMAT_VALUE_SIZE]);
