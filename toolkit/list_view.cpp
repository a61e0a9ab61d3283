// The ListView: rows of text cells as icons, a list, a large list or a report, with one
// selected row that the pointer and the arrow keys move.
#include <X11/keysym.h>

#include <algorithm>

#include "toolkit/boxes.h"
#include "toolkit/hash.h"
#include "toolkit/look.h"
#include "toolkit/theme.h"
#include "toolkit/widget_drawing.h"
#include "toolkit/widget_geometry.h"

namespace {

// The distance from one icon cell to the next. Drawing and hit testing both use it; the selection
// fills 74 by 62 of it, which leaves a gap of 4 pixels between neighbours.
constexpr int ICON_CELL_WIDTH = 78;
constexpr int ICON_CELL_HEIGHT = 66;
// Captions narrower than this fit under an icon.
constexpr int ICON_CAPTION_LIMIT = 69;

// Measures of one line in the list modes. The box starts 6 pixels from the left edge, so caption_x
// leaves 6 pixels after it: 6 + 14 + 6 = 26 here, and 6 + 22 + 6 = 34 for the large list.
struct ListLine {
    int height = 20;
    int box = 14;
    int caption_x = 26;
};

ListLine list_line(const ListView& list_view) {
    return list_view.view_mode == ViewMode::large_list ? ListLine{30, 22, 34} : ListLine{};
}

int row_count(const ListView& list_view) { return static_cast<int>(list_view.rows.size()); }

// Shortens text byte by byte until it fits with ".." appended. With glyphs 6 pixels wide and a
// limit of 40, "alpha.txt" (54) ends as "alph.." (36). out must not be the same string as text, or
// the dots would become part of what is being cut.
void fit_into(const XFontStruct* font, const std::string& text, int limit, bool strict,
              std::string& out) {
    auto fits = [&](const std::string& s) {
        int width = text_width(font, s);
        return strict ? width < limit : width <= limit;
    };
    out = text;
    if (fits(out)) return;
    // The test reads keep before the decrement, so the body sees size - 1 down to 1; texts of zero
    // or one byte skip the loop.
    for (std::size_t keep = text.size(); keep-- > 1;) {
        out.assign(text, 0, keep);
        out += "..";
        if (fits(out)) return;
    }
    // The last resort is returned unmeasured, so it may be wider than the limit.
    out = "..";
}

// Does not check the range; callers pass a valid row. The callback runs even when the row was
// selected already.
void select_row(ListView& list_view, int row) {
    list_view.selected = row;
    if (list_view.on_select) list_view.on_select();
}

// What the modes draw with: the item boxes' style, the text's, and the selection and grid
// pixels; the font's ascent less its descent, which centres text (0 without a font).
struct Pens {
    Style box;
    Style text;
    unsigned long sel = 0;
    unsigned long grid = 0;
    // A baseline at top + (height + rise) / 2 centres the font: with height 20, ascent 11 and
    // descent 3 it lies 14 down, leaving 3 pixels above and below.
    int rise = 0;
};

void fill_selection(Painter& p, const Pens& pens, int x, int y, int width, int height) {
    set_foreground(p, pens.sel);
    fill_rectangle(p, x, y, protocol_size(width), protocol_size(height));
}

void draw_report(Painter& p, ListView& list_view, const Pens& pens) {
    Widget& w = list_view.base;
    const XFontStruct* font = pens.text.font;
    int x = w.left + 2;
    for (const Column& column : list_view.columns) {
        draw_box(p, pens.box, {x, w.top + 1, x + column.width, w.top + list_view.header_height});
        draw_style_text(p, pens.text, x + 5,
                        w.top + 1 + (list_view.header_height + pens.rise - 1) / 2, column.name);
        x += column.width;
    }
    int shown = lines_shown(list_view);
    // A negative scroll_top would index before the first row; the column headers are painted by
    // then and stay.
    if (shown < 1 || list_view.scroll_top < 0) return;
    std::string& cell_text = p.scratch.text;
    for (int k = 0; k < shown; ++k) {
        int r = list_view.scroll_top + k;
        if (r >= row_count(list_view)) break;
        // pointer_press inverts this formula, so the two must change together.
        int line_top = w.top + list_view.header_height + 2 + k * list_view.row_height;
        if (r == list_view.selected) {
            fill_selection(p, pens, w.left + 2, line_top, w.right - w.left - 4,
                           list_view.row_height);
        }
        // Set anew for each line because the selection fill changes the foreground. The grid line
        // lies on the first pixel row of the next line, so a selected next line paints over it.
        set_foreground(p, pens.grid);
        draw_line(p, w.left + 2, line_top + list_view.row_height, w.right - 2,
                  line_top + list_view.row_height);
        const std::vector<std::string>& row = list_view.rows[r];
        // Cells pair with columns by index: a short row leaves its last columns blank, and surplus
        // cells are not drawn.
        std::size_t cells = std::min(row.size(), list_view.columns.size());
        int cell_x = w.left + 2;
        for (std::size_t j = 0; j < cells; ++j) {
            // Text starts 5 pixels into the column and keeps 3 free at its right; columns narrower
            // than 16 show no text.
            int limit = list_view.columns[j].width - 8;
            if (limit > 7 && font) {
                fit_into(font, row[j], limit, false, cell_text);
                draw_style_text(p, pens.text, cell_x + 5,
                                line_top + (list_view.row_height + pens.rise) / 2, cell_text);
            }
            // Advances for skipped cells too, so that later ones stay under their headers.
            cell_x += list_view.columns[j].width;
        }
    }
}

void draw_list(Painter& p, ListView& list_view, const Pens& pens) {
    Widget& w = list_view.base;
    ListLine line = list_line(list_view);
    int shown = lines_shown(list_view);
    if (shown <= 0 || list_view.scroll_top < 0) return;
    // Centres the box in its line: (20 - 14) / 2 = 3 pixels, or 4 in the large list.
    int d = (line.height - line.box) / 2;
    for (int k = 0; k < shown; ++k) {
        int r = list_view.scroll_top + k;
        if (r >= row_count(list_view)) break;
        int t = w.top + 2 + k * line.height;
        if (r == list_view.selected) {
            fill_selection(p, pens, w.left + 2, t, w.right - w.left - 4, line.height);
        }
        draw_box(p, pens.box, {w.left + 6, t + d, w.left + 6 + line.box, t + d + line.box});
        const std::vector<std::string>& row = list_view.rows[r];
        if (!row.empty()) {
            draw_style_text(p, pens.text, w.left + line.caption_x,
                            t + (line.height + pens.rise) / 2, row[0]);
        }
    }
}

// Fills the grid row by row from the first item, whatever scroll_top says, since this mode does
// not scroll.
void draw_icons(Painter& p, ListView& list_view, const Pens& pens) {
    Widget& w = list_view.base;
    const XFontStruct* font = pens.text.font;
    int cols = icon_columns(list_view);
    std::string& caption = p.scratch.text;
    static const std::string no_cell;
    for (int i = 0; i < row_count(list_view); ++i) {
        int cell_x = w.left + (i % cols) * ICON_CELL_WIDTH + 4;
        int cell_y = w.top + (i / cols) * ICON_CELL_HEIGHT + 4;
        // Later cells lie at the same height or lower, so the first one that does not fit ends the
        // loop.
        if (cell_y + ICON_CELL_HEIGHT > w.bottom) break;
        if (i == list_view.selected) fill_selection(p, pens, cell_x, cell_y, 74, 62);
        // The box is 34 wide with 20 pixels on either side, which centres it in the 74 of the
        // selection.
        draw_box(p, pens.box, {cell_x + 20, cell_y + 3, cell_x + 54, cell_y + 37});
        if (!font) continue;
        const std::vector<std::string>& row = list_view.rows[i];
        fit_into(font, row.empty() ? no_cell : row[0], ICON_CAPTION_LIMIT, true, caption);
        int width = text_width(font, caption);
        // Centres the caption across the 74 pixels and within the 22 left below offset 40, which
        // end at the selection's lower edge.
        draw_style_text(p, pens.text, cell_x + floor_div(74 - width, 2),
                        cell_y + 40 + floor_div(22 + pens.rise, 2), caption);
    }
}

}  // namespace

ListView::ListView(Display* display, int screen, StyleSet* style_set, int x, int y, int width,
                   int height)
    : base{display, screen, style_set, x, y, x + width, y + height, "TListView", "TListView"},
      background_rgb(theme_rgb_or(ThemeColor::background, {255, 255, 255})),
      grid_rgb(theme_rgb_or(ThemeColor::border, {215, 215, 215})),
      disabled_text_rgb(theme_rgb_or(ThemeColor::muted, {140, 140, 140})) {
    columns = {{"Name", 130}, {"Size", 70}, {"Type", 110}};
    rows = {
        {"alpha.txt", "12 KB", "Text file"},  {"beta.png", "340 KB", "PNG image"},
        {"gamma.cpp", "8 KB", "C++ source"},  {"delta.zip", "1.2 MB", "Archive"},
        {"epsilon", "-", "Folder"},           {"zeta.dat", "96 KB", "Data file"},
    };
}

void add_column(ListView& list_view, const std::string& name, int width) {
    list_view.columns.push_back({name, width});
}

// The rows keep their cells, so columns added afterwards show them again by position.
void clear_columns(ListView& list_view) { list_view.columns.clear(); }

int icon_columns(const ListView& list_view) {
    const Widget& w = list_view.base;
    // At least 1, because draw_icons divides by the result.
    return std::max(1, (w.right - w.left) / ICON_CELL_WIDTH);
}

// Counts whole lines only, less 2 pixels at the top and the bottom: a list 200 high shows 196 / 20
// = 9. A widget too small for its header can give a negative count, so callers test for it.
int lines_shown(const ListView& list_view) {
    const Widget& w = list_view.base;
    if (list_view.view_mode == ViewMode::report) {
        // A zero row height would divide by zero; such a report shows no rows.
        if (list_view.row_height <= 0) return 0;
        return (w.bottom - w.top - list_view.header_height - 4) / list_view.row_height;
    }
    return (w.bottom - w.top - 4) / list_line(list_view).height;
}

bool pointer_press(ListView& list_view, int x, int y, unsigned button_number) {
    Widget& w = list_view.base;
    if (!w.visible || !contains_point(w, x, y) || !w.enabled || button_number != 1) return false;
    // Comes before the hit test, so a press on the header or on empty space focuses the list too.
    // Such presses return true without changing the selection.
    w.focused = true;
    int r = 0;
    if (list_view.view_mode == ViewMode::report) {
        if (y < w.top + list_view.header_height || list_view.row_height <= 0) return true;
        // With a header of 20 and rows of 18, a press 60 below the top gives (60 - 22) / 18 = 2,
        // the third visible line.
        r = (y - w.top - list_view.header_height - 2) / list_view.row_height +
            list_view.scroll_top;
    } else if (list_view.view_mode == ViewMode::icons) {
        int c = (x - w.left - 4) / ICON_CELL_WIDTH;
        int l = (y - w.top - 4) / ICON_CELL_HEIGHT;
        int cols = icon_columns(list_view);
        // The strip right of the last column belongs to no cell; without this test it would select
        // the first item of the next row.
        if (c >= cols) return true;
        r = c + l * cols;
    } else {
        // A press in the 2 pixels above the first line divides to 0 by truncation and so picks
        // that line.
        r = (y - w.top - 2) / list_line(list_view).height + list_view.scroll_top;
    }
    if (r < 0 || r >= row_count(list_view)) return true;
    select_row(list_view, r);
    return true;
}

bool key(ListView& list_view, KeySym keysym) {
    if (list_view.rows.empty()) return false;
    bool vertical = keysym == XK_Up || keysym == XK_Down;
    // Up and Down move by a whole grid row among icons; in the other modes they act like Left and
    // Right.
    int step = list_view.view_mode == ViewMode::icons && vertical ? icon_columns(list_view) : 1;
    if (keysym == XK_Left || keysym == XK_Up) {
        list_view.selected = std::max(0, list_view.selected - step);
    } else if (keysym == XK_Right || keysym == XK_Down) {
        // Stops at the last row: with 5 columns and 6 items, Down from index 3 lands on 5, not 8.
        list_view.selected = std::min(list_view.selected + step, row_count(list_view) - 1);
    } else {
        return false;
    }
    // Scrolling comes first, so on_select already finds the new scroll_top.
    ensure_selected_visible(list_view);
    select_row(list_view, list_view.selected);
    return true;
}

// Scrolls no further than needed: with 9 lines shown from row 0, selecting row 12 makes scroll_top
// 4, so rows 4 to 12 show.
void ensure_selected_visible(ListView& list_view) {
    if (list_view.view_mode == ViewMode::icons) return;
    int shown = lines_shown(list_view);
    if (list_view.selected < list_view.scroll_top) list_view.scroll_top = list_view.selected;
    if (list_view.selected >= list_view.scroll_top + shown) {
        list_view.scroll_top = list_view.selected - shown + 1;
    }
}

std::string fit_cell(ListView& list_view, const std::string& text, int limit, bool strict) {
    std::string out;
    fit_into(widget_style(list_view.base).font, text, limit, strict, out);
    return out;
}

void draw(ListView& list_view, Painter& p) {
    Widget& w = list_view.base;
    if (!w.visible) return;
    Pens pens;
    pens.box = widget_style(w);
    unsigned long bg = widget_pixel(w, list_view.background_rgb);
    pens.sel = widget_pixel(w, list_view.selection_rgb);
    pens.grid = widget_pixel(w, list_view.grid_rgb);

    set_foreground(p, bg);
    fill_rectangle(p, w.left, w.top, protocol_size(w.right - w.left),
                   protocol_size(w.bottom - w.top));
    set_foreground(p, pens.box.frame_pixel);
    set_line_width(p, pens.box.line_width);
    // X draws an outline one pixel wider and higher than the size it is given; the - 1 keeps it
    // inside the widget.
    draw_rectangle(p, w.left, w.top, protocol_size(w.right - w.left - 1),
                   protocol_size(w.bottom - w.top - 1));

    // Only this copy takes the disabled text colour, so the item boxes keep the widget's own
    // style.
    pens.text = pens.box;
    use_disabled_text(w, list_view.disabled_text_rgb, pens.text);
    if (const XFontStruct* font = pens.text.font) pens.rise = font->ascent - font->descent;
    if (list_view.view_mode == ViewMode::report) {
        draw_report(p, list_view, pens);
    } else if (list_view.view_mode == ViewMode::icons) {
        draw_icons(p, list_view, pens);
    } else {
        draw_list(p, list_view, pens);
    }
    flush_painter(p);
}

namespace {

void add_text(NameHash& name, const std::string& text) { name.add_bytes(text.data(), text.size()); }

void add_style(NameHash& name, const Style& style) {
    for (unsigned long pixel :
         {style.face_pixel, style.shade_pixel, style.frame_pixel, style.text_pixel})
        name.add(pixel);
    for (Rgb rgb : {style.face_rgb, style.shade_rgb, style.frame_rgb, style.text_rgb})
        name.add(rgb);
    for (int v : {int{style.has_rgb}, style.corner_radius, style.line_width}) name.add(v);
    name.add(style.font);
}

}  // namespace

// Folds what the drawing depends on into one number, so that an unchanged name stands for an
// unchanged picture. A field that draw starts to read must be added here, or a change to it goes
// unnoticed.
uint64_t input_name(const ListView& list_view) {
    const Widget& w = list_view.base;
    NameHash name;
    for (int v : {w.left, w.top, w.right, w.bottom, int{w.visible}, int{w.enabled},
                  list_view.view_mode, list_view.selected, list_view.scroll_top,
                  list_view.header_height, list_view.row_height, int{rounded_active()}})
        name.add(v);
    for (Rgb rgb : {list_view.background_rgb, list_view.selection_rgb, list_view.grid_rgb,
                    list_view.disabled_text_rgb})
        name.add(rgb);
    add_style(name, widget_style(w));
    for (const Column& column : list_view.columns) {
        add_text(name, column.name);
        name.add(column.width);
    }
    // The icons show every row that fits; the other modes the lines from scroll_top.
    const bool icons = list_view.view_mode == ViewMode::icons;
    // With 6 rows, scroll_top 2 and 3 lines, rows 2 to 4 are named; editing a row scrolled out of
    // view leaves the name alone. The clamps keep a negative scroll_top or line count from moving
    // the range before row 0.
    const int first = icons ? 0 : std::max(list_view.scroll_top, 0);
    const int shown = icons ? row_count(list_view) : first + std::max(lines_shown(list_view), 0);
    const int end = std::min(row_count(list_view), shown);
    name.add(end - first);
    for (int r = first; r < end; ++r) {
        const std::vector<std::string>& row = list_view.rows[static_cast<std::size_t>(r)];
        // The cell count marks where a row ends, so moving a cell from one row to the next changes
        // the name.
        name.add(row.size());
        for (const std::string& cell : row) add_text(name, cell);
    }
    return name.value;
}
