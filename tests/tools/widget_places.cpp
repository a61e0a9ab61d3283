// widget_places: the widget table's boxes, a line per row in table order,
// "x y width height text" (the text a label or button starts with, empty for the others),
// so that the end-to-end tests click where the window puts its widgets.
#include <cstdio>

#include "app/window.h"

int main() {
    for (const WidgetRow& row : WIDGET_TABLE)
        std::printf("%d %d %d %d %s\n", row.x, row.y, row.width, row.height,
                    row.text ? row.text : "");
    return 0;
}
