#pragma once
// Copies the rate history into the graph, the table and the summary line; draws nothing.
void refresh_display();
