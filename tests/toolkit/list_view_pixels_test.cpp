// The ListView drawn by the real X server (DISPLAY) into a pixmap, flat look, read back
// pixel by pixel.
#include <gtest/gtest.h>

#include "tests/support/canvas.h"
#include "toolkit/widgets.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t SELECTION = 0xB4CDF0;
constexpr uint32_t GRID = 0xD7D7D7;

struct ListCanvas {
    StyledCanvas paper{500, 300};
    Display* display = paper.display;
    ListView list_view{display, paper.screen, &paper.styles, 20, 20, 400, 230};

    uint32_t at(int x, int y) const { return paper.at(x, y); }
    int line_top(int k) const {
        return 20 + list_view.header_height + 2 + k * list_view.row_height;
    }
};

TEST(ListViewPixels, ReportSelectionFillAndGridLines) {
    ListCanvas w;
    w.list_view.selected = 3;
    draw(w.list_view, w.paper.painter);
    XSync(w.display, False);
    // Right of every cell's text, where only the fill and the grid lines land.
    const int x = 20 + 400 - 6;
    for (int k = 0; k < 6; ++k) {
        uint32_t fill = k == 3 ? SELECTION : WHITE;
        EXPECT_EQ(w.at(x, w.line_top(k) + 9), fill) << "row " << k;
        // The selected row's fill covers the grid line of the row above it.
        uint32_t line = k == 2 ? SELECTION : GRID;
        EXPECT_EQ(w.at(x, w.line_top(k) + w.list_view.row_height), line) << "under row " << k;
    }
    // Nothing below the six rows.
    EXPECT_EQ(w.at(x, w.line_top(6) + w.list_view.row_height), WHITE);
    // The fill spans left + 2 .. right - 3, inside the one-pixel frame.
    int y = w.line_top(3) + 9;
    EXPECT_EQ(w.at(22, y), SELECTION);
    EXPECT_EQ(w.at(417, y), SELECTION);
    EXPECT_EQ(w.at(21, y), WHITE);
    EXPECT_EQ(w.at(418, y), WHITE);
    EXPECT_EQ(w.at(20, y), 0x3C3C3Cu);
    EXPECT_EQ(w.at(419, y), 0x3C3C3Cu);
}

TEST(ListViewPixels, IconSelectionFill) {
    ListCanvas w;
    w.list_view.view_mode = ViewMode::icons;
    w.list_view.selected = 5;  // five icons a line: the first cell of the second line
    draw(w.list_view, w.paper.painter);
    XSync(w.display, False);
    int cell_x = 20 + 4;
    int cell_y = 20 + 66 + 4;
    EXPECT_EQ(w.at(cell_x, cell_y), SELECTION);
    EXPECT_EQ(w.at(cell_x + 73, cell_y + 61), SELECTION);
    EXPECT_EQ(w.at(cell_x + 74, cell_y + 61), WHITE);
    EXPECT_EQ(w.at(cell_x + 73, cell_y + 62), WHITE);
    EXPECT_EQ(w.at(cell_x, cell_y - 66), WHITE);  // the unselected cell above
}

}  // namespace
