#include "toolkit/widgets.h"

Graph::Graph(Display* display, int screen, Window window, GC gc, StyleSet* style_set, int x, int y,
             int width, int height)
    : base(make_widget(display, screen, window, gc, style_set, x, y, width, height, "XGraph",
                       "Graph")) {}

void add_line_series(Graph&, const std::string&, Rgb, const std::vector<double>&) {}
void clear_series(Graph& graph) { graph.series.clear(); }
int max_points(const Graph&) { return 0; }
double visible_points(const Graph&) { return 0.0; }
double pixels_per_point(const Graph&) { return 0.0; }
std::pair<double, double> value_range(const Graph&) { return {0.0, 1.0}; }
std::string format_value(double) { return {}; }
void zoom(Graph&, double, double) {}
bool pointer_press(Graph&, int, int, unsigned) { return false; }
void pointer_motion(Graph&, int, int) {}
bool pointer_release(Graph&, unsigned) { return false; }
bool key(Graph&, KeySym) { return false; }
void draw(Graph&) {}
