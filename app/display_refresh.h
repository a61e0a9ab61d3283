#pragma once
// Copies the rate history into the graph, the table and the summary line; draws nothing.
void refresh_display();
// With --who: the panel shows the attribution of the sample selected in the table.
void show_selected_origins();
