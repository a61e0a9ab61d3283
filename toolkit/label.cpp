/*
 * Breaks a label's text into lines and paints them one under another inside the widget's
 * rectangle. Drawing lays the text out into the painter's scratch strings, places the block by
 * v_align and then each line by h_align. layout_lines runs the same layout into a vector of its
 * own, so callers that measure see the lines that are drawn.
 */
#include "toolkit/widgets.h"

#include <algorithm>

#include "toolkit/rounded.h"
#include "toolkit/theme.h"
#include "toolkit/widget_drawing.h"

Label::Label(Display* display, int screen, StyleSet* style_set, int x, int y, int width,
             int height)
    : base{display, screen, style_set, x, y, x + width, y + height, "GtkLabel", "Label"},
      disabled_text_rgb(theme_rgb_or(ThemeColor::muted, {140, 140, 140})) {}

void set_text(Label& label, const std::string& text) {
    label.base.text = text;
    // The old offsets belong to the old text; -1 fails the 0 <= selection_start test in draw, so
    // nothing is highlighted.
    label.selection_start = -1;
    label.selection_end = -1;
}

namespace {

// "&&" is a literal ampersand; any other "&" only marks the next byte and is dropped.
void strip_mnemonics(const std::string& text, std::string& out) {
    // "&Save && quit" becomes "Save & quit", and a lone "&" at the very end vanishes.
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            out.push_back('&');
            ++i;
        }
    }
}

std::vector<std::string> split_at_spaces(const std::string& text) {
    // Starting with one empty word makes n spaces yield n + 1 words: "a  b" gives "a", "" and "b",
    // and joining them with single spaces restores the double space.
    std::vector<std::string> words(1);
    for (char c : text) {
        if (c == ' ') {
            words.emplace_back();
        } else {
            words.back().push_back(c);
        }
    }
    return words;
}

// layout_lines into lines, reusing the storage of the strings already there, so that a
// warm draw of a label that does not wrap allocates nothing.
void layout_lines_into(const Label& label, const XFontStruct* font,
                       std::vector<std::string>& lines) {
    lines.resize(1);
    std::string& text = lines[0];
    if (label.mnemonics) {
        strip_mnemonics(label.base.text, text);
    } else {
        text = label.base.text;
    }
    if (!label.wrap) return;
    const int available = label.base.right - label.base.left - 2 * text_inset(font);
    // The words are copies, so they outlive the clear below, which destroys the string that text
    // refers to.
    const std::vector<std::string> words = split_at_spaces(text);
    lines.clear();
    std::string current;
    for (const std::string& word : words) {
        // Leading spaces are lost here, since an empty current line is simply replaced. A word
        // wider than the available width is taken unbroken and gets a line to itself.
        if (current.empty()) {
            current = word;
            continue;
        }
        std::string candidate = current + ' ' + word;
        if (text_width(font, candidate) <= available) {
            current = std::move(candidate);
        } else {
            lines.push_back(std::move(current));
            current = word;
        }
    }
    // Runs even when current is empty, so an empty text still lays out as one line.
    lines.push_back(std::move(current));
}

}  // namespace

std::vector<std::string> layout_lines(const Label& label, const XFontStruct* font) {
    std::vector<std::string> lines;
    layout_lines_into(label, font, lines);
    return lines;
}

void draw(Label& label, Painter& p) {
    Widget& w = label.base;
    if (!w.visible) return;
    Style style = widget_style(w);
    use_disabled_text(w, label.disabled_text_rgb, style);
    const XFontStruct* font = style.font;
    std::vector<std::string>& lines = p.scratch.lines;
    layout_lines_into(label, font, lines);
    const int n = static_cast<int>(lines.size());
    const int h = font ? font->ascent + font->descent + 2 : 14;
    // With a height of 50, two lines of 15 and v_align 0.5, the spare 20 pixels put the block 10
    // below the top.
    const int y0 = w.top + static_cast<int>((w.bottom - w.top - h * n) * label.v_align);
    const int inset = text_inset(font);
    for (int i = 0; i < n; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        const int y = y0 + i * h;
        // A line that would cross the bottom edge is left out whole, and so are those after it.
        if (y + h > w.bottom) break;
        const int slack = w.right - w.left - 2 * inset - text_width(font, line);
        // A line wider than the room has negative slack; the clamp keeps its start at the left
        // inset.
        const int x = w.left + inset + std::max(0, static_cast<int>(slack * label.h_align));
        if (label.show_selection && 0 <= label.selection_start &&
            label.selection_start < label.selection_end && n == 1) {
            // Offsets past the end are cut to the text's size, as substr throws when its start
            // lies beyond it.
            const std::size_t size = w.text.size();
            const std::size_t start =
                std::min(static_cast<std::size_t>(label.selection_start), size);
            const std::size_t end = std::min(static_cast<std::size_t>(label.selection_end), size);
            const int prefix = text_width(font, w.text.substr(0, start));
            const int part = text_width(font, w.text.substr(start, end - start));
            set_foreground(p, widget_pixel(w, label.selection_rgb));
            fill_rectangle(p, x + prefix, y + 1, static_cast<unsigned>(part),
                           static_cast<unsigned>(std::max(h - 2, 0)));
        }
        if (font) draw_style_text(p, style, x, y + font->ascent, line);
    }
    flush_painter(p);
}
