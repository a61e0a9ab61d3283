#pragma once
// Copies the rate history into the graph, the table and the summary line; draws nothing.
struct App;

void refresh_display(App& app);
// With --who: the panel shows the attribution of the sample selected in the table.
void show_selected_origins(App& app);
