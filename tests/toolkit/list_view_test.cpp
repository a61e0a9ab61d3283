// The ListView's geometry, selection and cell cutting, without a display (no font: 8
// pixels per byte).
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "shell/themes.h"
#include "toolkit/widget_geometry.h"
#include "toolkit/widgets.h"

namespace {

// Builds ListViews without a display or styles, drives them through the free functions for
// presses, keys, scrolling and text cutting, and compares the resulting fields with worked values.
// make_list replaces the constructor's demo rows with the given number of one-cell rows and leaves
// selected and scroll_top at 0, the starting state several tests rely on. The tables of cases
// depend on the list's box, so changing a default width, height or y shifts their expected
// numbers. SelectCount hooks on_select, which shows whether a selection was reported as well as
// stored. The theme is global state that constructors read, so the test that sets it also clears
// it.
ListView make_list(int mode, int rows, int width = 400, int height = 230, int y = 0) {
    ListView list_view(nullptr, 0, nullptr, 0, y, width, height);
    list_view.view_mode = mode;
    list_view.rows.clear();
    for (int i = 0; i < rows; ++i) list_view.rows.push_back({"row " + std::to_string(i)});
    return list_view;
}

// The callback captures this, so the counter must stay alive and at the same address for as long
// as an attached list can report a selection. One counter may serve several lists, and its count
// is then their sum.
struct SelectCount {
    int calls = 0;
    void attach(ListView& list_view) {
        list_view.on_select = [this] { ++calls; };
    }
};

TEST(ListViewDemo, ColumnsAndRows) {
    ListView list_view(nullptr, 0, nullptr, 10, 20, 300, 200);
    EXPECT_EQ(list_view.base.class_name, "TListView");
    EXPECT_EQ(list_view.base.text, "TListView");
    EXPECT_EQ(list_view.base.right, 310);
    EXPECT_EQ(list_view.base.bottom, 220);
    EXPECT_EQ(list_view.view_mode, ViewMode::report);
    ASSERT_EQ(list_view.columns.size(), 3u);
    const char* names[] = {"Name", "Size", "Type"};
    int widths[] = {130, 70, 110};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(list_view.columns[j].name, names[j]);
        EXPECT_EQ(list_view.columns[j].width, widths[j]);
    }
    std::vector<std::vector<std::string>> rows{
        {"alpha.txt", "12 KB", "Text file"}, {"beta.png", "340 KB", "PNG image"},
        {"gamma.cpp", "8 KB", "C++ source"}, {"delta.zip", "1.2 MB", "Archive"},
        {"epsilon", "-", "Folder"},          {"zeta.dat", "96 KB", "Data file"}};
    EXPECT_EQ(list_view.rows, rows);
    EXPECT_EQ(list_view.selected, 0);
    EXPECT_EQ(list_view.scroll_top, 0);
    EXPECT_EQ(list_view.selection_rgb, (Rgb{180, 205, 240}));

    // Columns and rows are independent: clearing the columns leaves the six three-cell rows in
    // place, even though a single column is then defined.
    clear_columns(list_view);
    add_column(list_view, "SAMPLE", 80);
    ASSERT_EQ(list_view.columns.size(), 1u);
    EXPECT_EQ(list_view.columns[0].name, "SAMPLE");
    EXPECT_EQ(list_view.rows.size(), 6u);
}

TEST(ListViewDemo, ColoursComeFromTheThemeOrTheFallbacks) {
    // The fallback colours appear only while current_theme is null, so this list must be built
    // before the theme is set.
    ListView plain = make_list(ViewMode::report, 0);
    EXPECT_EQ(plain.background_rgb, (Rgb{255, 255, 255}));
    EXPECT_EQ(plain.grid_rgb, (Rgb{215, 215, 215}));
    EXPECT_EQ(plain.disabled_text_rgb, (Rgb{140, 140, 140}));
    // Colours are taken at construction, so the theme has to be in place before make_list runs. It
    // is reset straight afterwards, because a theme left set would change the colours of lists
    // built by later tests.
    current_theme = find_theme("github-light");
    ListView themed = make_list(ViewMode::report, 0);
    current_theme = nullptr;
    EXPECT_EQ(themed.background_rgb, (Rgb{0xff, 0xff, 0xff}));
    EXPECT_EQ(themed.grid_rgb, (Rgb{0xd0, 0xd7, 0xde}));
    EXPECT_EQ(themed.disabled_text_rgb, (Rgb{0x59, 0x63, 0x6e}));
    // The selection colour is the same as without a theme, unlike the grid and disabled text
    // colours.
    EXPECT_EQ(themed.selection_rgb, (Rgb{180, 205, 240}));
}

TEST(ListViewGeometry, ZeroRowHeightShowsAndSelectsNoRows) {
    // A division by the row height would crash; such a report simply has no lines.
    ListView list_view = make_list(ViewMode::report, 12, 394, 230, 300);
    list_view.row_height = 0;
    EXPECT_EQ(lines_shown(list_view), 0);
    // The press is still accepted although it can hit no row. The arrow key below works on the row
    // index alone, so it moves the selection even with no lines shown.
    EXPECT_TRUE(pointer_press(list_view, 50, 340, 1));
    EXPECT_EQ(list_view.selected, 0);
    EXPECT_TRUE(key(list_view, XK_Down));
    EXPECT_EQ(list_view.selected, 1);
}

TEST(ListViewGeometry, LinesShownAndIconColumns) {
    struct Case {
        int mode, width, height, lines, cols;
    } cases[] = {
        {ViewMode::report, 400, 230, 11, 5},   // (230 - 20 - 4) / 18
        {ViewMode::report, 400, 41, 0, 5},
        {ViewMode::list, 400, 230, 11, 5},     // (230 - 4) / 20
        {ViewMode::large_list, 400, 230, 7, 5},
        {7, 400, 230, 11, 5},                  // unknown modes behave as the list
        {ViewMode::icons, 920, 230, 11, 11},   // 920 / 78 icons a line
        {ViewMode::icons, 77, 230, 11, 1},     // at least one
    };
    for (const Case& c : cases) {
        // No rows are needed, since both results come from the box. A height of 41 leaves 17
        // pixels after the header and margins, less than one 18-pixel row, hence 0 lines.
        // icon_columns ignores the mode: 400 / 78 gives 5 for a report too.
        ListView list_view = make_list(c.mode, 0, c.width, c.height);
        EXPECT_EQ(lines_shown(list_view), c.lines) << "mode " << c.mode << ", " << c.height;
        EXPECT_EQ(icon_columns(list_view), c.cols) << "width " << c.width;
    }
}

TEST(ListViewPointer, PressSelectsTheRowUnderThePointer) {
    struct Case {
        int mode, x, y, scroll_top;
        int selected;  // -1: unchanged
    } cases[] = {
        {ViewMode::report, 50, 310, 0, -1},  // in the header band
        {ViewMode::report, 50, 322, 0, 0},
        {ViewMode::report, 50, 340, 0, 1},
        {ViewMode::report, 50, 322, 4, 4},
        {ViewMode::report, 50, 340, 4, 5},
        {ViewMode::report, 50, 529, 0, 11},  // below the last shown line: the next row
        {ViewMode::report, 50, 529, 10, -1}, // beyond the last row
        {ViewMode::list, 50, 302, 0, 0},
        {ViewMode::list, 50, 341, 3, 4},
        {ViewMode::large_list, 50, 361, 0, 1},
        {ViewMode::icons, 83, 300, 0, 1},    // second cell of the first line
        {ViewMode::icons, 10, 371, 9, 5},    // second line; scroll_top does not count
        {ViewMode::icons, 394, 300, 0, -1},  // right of the fifth column
    };
    for (const Case& c : cases) {
        ListView list_view = make_list(c.mode, 12, 394, 230, 300);
        list_view.scroll_top = c.scroll_top;
        // Starting from -1 tells a press that selects row 0 apart from one that selects nothing.
        list_view.selected = -1;
        SelectCount count;
        count.attach(list_view);
        // A press inside the box is accepted and takes the focus even when it lands on the header
        // or past the last row; only the selection and its callback depend on hitting a row.
        EXPECT_TRUE(pointer_press(list_view, c.x, c.y, 1)) << c.mode << " at " << c.y;
        EXPECT_TRUE(list_view.base.focused);
        EXPECT_EQ(list_view.selected, c.selected)
            << "mode " << c.mode << " at " << c.x << ", " << c.y;
        EXPECT_EQ(count.calls, c.selected == -1 ? 0 : 1);
        // Pressing never scrolls, even for row 11, which lies below the 11 full lines shown.
        EXPECT_EQ(list_view.scroll_top, c.scroll_top);
    }
}

// The last two cases lie one pixel outside the box, above the top at 300 and right of the edge at
// 394. The others press where row 1 would be selected, so selected staying 0 shows that the
// refusal came first.
TEST(ListViewPointer, PressRefused) {
    struct Case {
        int x, y;
        unsigned button;
        bool visible, enabled;
    } cases[] = {
        {50, 340, 3, true, true}, {50, 340, 1, false, true}, {50, 340, 1, true, false},
        {50, 299, 1, true, true}, {395, 340, 1, true, true},
    };
    for (const Case& c : cases) {
        ListView list_view = make_list(ViewMode::report, 12, 394, 230, 300);
        list_view.base.visible = c.visible;
        list_view.base.enabled = c.enabled;
        EXPECT_FALSE(pointer_press(list_view, c.x, c.y, c.button));
        EXPECT_FALSE(list_view.base.focused);
        EXPECT_EQ(list_view.selected, 0);
    }
}

// Up and Down step by one row, or by a whole line of 920 / 78 = 11 in icon mode, and the result is
// clamped to the rows: 45 + 11 = 56 becomes 49, and 3 - 11 becomes 0. Left and Right step by one
// in either layout. Scrolling then moves just far enough: row 21 with 11 lines shown needs
// scroll_top 21 - 11 + 1 = 11.
TEST(ListViewKeys, ArrowsMoveAndScroll) {
    struct Case {
        int mode, rows, selected, scroll_top;
        KeySym keysym;
        int new_selected, new_scroll_top;
    } cases[] = {
        {ViewMode::report, 6, 5, 0, XK_Down, 5, 0},     // stays on the last row
        {ViewMode::report, 6, 0, 0, XK_Up, 0, 0},
        {ViewMode::report, 50, 10, 0, XK_Down, 11, 1},  // 11 rows shown
        {ViewMode::report, 50, 1, 1, XK_Up, 0, 0},
        {ViewMode::report, 50, 20, 0, XK_Right, 21, 11},
        {ViewMode::report, 50, 30, 35, XK_Left, 29, 29},
        {ViewMode::large_list, 50, 6, 0, XK_Down, 7, 1},  // 7 lines shown
        {ViewMode::icons, 50, 3, 0, XK_Down, 14, 0},      // 11 icons a line; never scrolls
        {ViewMode::icons, 50, 14, 0, XK_Up, 3, 0},
        {ViewMode::icons, 50, 3, 0, XK_Up, 0, 0},
        {ViewMode::icons, 50, 45, 0, XK_Down, 49, 0},
        {ViewMode::icons, 50, 3, 0, XK_Right, 4, 0},
        {ViewMode::icons, 50, 3, 0, XK_Left, 2, 0},
    };
    for (const Case& c : cases) {
        ListView list_view = make_list(c.mode, c.rows, 920, 230);
        list_view.selected = c.selected;
        list_view.scroll_top = c.scroll_top;
        SelectCount count;
        count.attach(list_view);
        EXPECT_TRUE(key(list_view, c.keysym));
        std::string where =
            "mode " + std::to_string(c.mode) + " from " + std::to_string(c.selected);
        EXPECT_EQ(list_view.selected, c.new_selected) << where;
        EXPECT_EQ(list_view.scroll_top, c.new_scroll_top) << where;
        // The callback runs once for each handled arrow, including those that leave the selection
        // where it was at the first or last row.
        EXPECT_EQ(count.calls, 1);
    }
}

TEST(ListViewKeys, OtherKeysAndEmptyListsAreRefused) {
    ListView list_view = make_list(ViewMode::report, 6);
    SelectCount count;
    count.attach(list_view);
    for (KeySym other : {XK_Return, XK_plus, XK_Home, XK_a}) EXPECT_FALSE(key(list_view, other));
    // With no rows there is no valid index to move to, so even an arrow is refused and nothing is
    // reported.
    ListView empty = make_list(ViewMode::report, 0);
    count.attach(empty);
    EXPECT_FALSE(key(empty, XK_Down));
    EXPECT_EQ(count.calls, 0);
}

// The visible rows run from scroll_top to scroll_top + 10 here. Row 15 with scroll_top 5 is the
// last one in view and moves nothing, row 30 pulls the top to 20, and a row above the top becomes
// the top itself. Icon mode leaves scroll_top alone.
TEST(ListViewKeys, EnsureSelectedVisible) {
    struct Case {
        int mode, selected, scroll_top, new_scroll_top;
    } cases[] = {
        {ViewMode::report, 3, 5, 3},  {ViewMode::report, 30, 5, 20}, {ViewMode::report, 15, 5, 5},
        {ViewMode::list, 30, 0, 20},  {ViewMode::icons, 30, 5, 5},
    };
    for (const Case& c : cases) {
        ListView list_view = make_list(c.mode, 50);
        list_view.selected = c.selected;
        list_view.scroll_top = c.scroll_top;
        ensure_selected_visible(list_view);
        EXPECT_EQ(list_view.scroll_top, c.new_scroll_top) << "mode " << c.mode;
    }
}

// The two dots count towards the limit: at 40 pixels, "abc.." is 5 * 8 = 40 and fits, while strict
// needs less than 40 and drops to "ab..". The dots are the shortest cut result and are returned
// even when they are wider than the limit.
TEST(ListViewText, FitCell) {
    struct Case {
        const char* text;
        int limit;
        bool strict;
        const char* result;
    } cases[] = {
        {"abcdefgh", 64, false, "abcdefgh"},  // exactly the limit
        {"abcdefgh", 64, true, "abcde.."},    // strict: must be narrower
        {"abcdefghij", 40, false, "abc.."},
        {"abcdefghij", 40, true, "ab.."},
        {"abcdefghij", 23, false, ".."},      // not even one byte fits
        {"abcdefghij", 0, false, ".."},
        {"", 0, false, ""},
        {"", 0, true, ".."},                  // even nothing is not narrower than 0
        // Icon captions: narrower than 69 pixels stays whole.
        {"abcdefgh", 69, true, "abcdefgh"},
        {"abcdefghi", 69, true, "abcdef.."},
        // Bytes, not characters: the two bytes of "\xc3\xa9" can be split.
        {"ab\xc3\xa9xyz", 48, false, "ab\xc3\xa9.."},
        {"ab\xc3\xa9xyz", 40, false, "ab\xc3.."},
    };
    ListView list_view = make_list(ViewMode::report, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(fit_cell(list_view, c.text, c.limit, c.strict), c.result)
            << c.text << " in " << c.limit << (c.strict ? " strict" : "");
    }
}

}  // namespace
