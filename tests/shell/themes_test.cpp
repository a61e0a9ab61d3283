/*
 * Pins down the built-in themes by comparing the table, the lookup, the listing and the colour
 * getters with values written out here or in expected_texts.h. The table test turns each theme's
 * colours into one line of hex, so a wrong or misplaced colour shows up as a text difference.
 * Lookups are checked by address, so a hit has to be the entry in THEMES itself and not a copy.
 * The last test works through the global current_theme, which it sets itself and leaves null.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "shell/themes.h"
#include "tests/shell/expected_texts.h"

namespace {

// Joins the colours in table order as six lowercase hex digits each, with a space before each but
// the first, so {13, 17, 23} becomes "0d1117" and the result compares exactly with a row below.
std::string hex_colours(const Theme& theme) {
    std::string text;
    for (const ThemeRgb& c : theme.colors) {
        // Six digits and the terminator take 7 of the 8 bytes while the channels stay within 0 to
        // 255.
        char word[8];
        std::snprintf(word, sizeof word, "%02x%02x%02x", c.r, c.g, c.b);
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a + of short strings.
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

TEST(Themes, TableHoldsEveryColourInRoleOrder) {
    struct Row {
        const char* name;
        const char* display_name;
        int dark;
        const char* colours;
    };
    const Row rows[] = {
        {"github-dark", "GitHub Dark", 1, "0d1117 e6edf3 161b22 2f81f7 1f6feb 30363d 8b949e 3fb950 d29922 f85149 2f81f7 3fb950 d29922 f85149 bc8cff 39c5cf db6d28 f778ba"},
        {"one-dark", "One Dark", 1, "282c34 abb2bf 21252b 61afef 3e4451 4b5263 828997 98c379 e5c07b e06c75 61afef 98c379 e5c07b e06c75 c678dd 56b6c2 d19a66 abb2bf"},
        {"dracula", "Dracula", 1, "282a36 f8f8f2 343746 bd93f9 44475a 44475a 6272a4 50fa7b f1fa8c ff5555 bd93f9 50fa7b f1fa8c ff5555 ff79c6 8be9fd ffb86c f8f8f2"},
        {"monokai", "Monokai", 1, "272822 f8f8f2 3e3d31 66d9ef 49483e 75715e a59f85 a6e22e e6db74 f92672 66d9ef a6e22e e6db74 f92672 ae81ff a1efe4 fd971f f8f8f2"},
        {"tokyo-night", "Tokyo Night", 1, "1a1b26 c0caf5 24283b 7aa2f7 292e42 3b4261 9aa5ce 9ece6a e0af68 f7768e 7aa2f7 9ece6a e0af68 f7768e bb9af7 7dcfff ff9e64 73daca"},
        {"catppuccin-mocha", "Catppuccin Mocha", 1, "1e1e2e cdd6f4 313244 cba6f7 45475a 585b70 a6adc8 a6e3a1 f9e2af f38ba8 89b4fa a6e3a1 f9e2af f38ba8 cba6f7 94e2d5 fab387 f5c2e7"},
        {"nord", "Nord", 1, "2e3440 eceff4 3b4252 88c0d0 434c5e 4c566a d8dee9 a3be8c ebcb8b bf616a 88c0d0 a3be8c ebcb8b bf616a b48ead 8fbcbb d08770 81a1c1"},
        {"solarized-dark", "Solarized Dark", 1, "002b36 93a1a1 073642 268bd2 073642 586e75 839496 859900 b58900 dc322f 268bd2 859900 b58900 dc322f 6c71c4 2aa198 cb4b16 d33682"},
        {"gruvbox-dark", "Gruvbox Dark", 1, "282828 ebdbb2 3c3836 83a598 504945 665c54 bdae93 b8bb26 fabd2f fb4934 83a598 b8bb26 fabd2f fb4934 d3869b 8ec07c fe8019 ebdbb2"},
        {"github-light", "GitHub Light", 0, "ffffff 1f2328 f6f8fa 0969da ddf4ff d0d7de 59636e 1a7f37 9a6700 cf222e 0969da 1a7f37 9a6700 cf222e 8250df 1b7c83 bc4c00 bf3989"},
        {"catppuccin-latte", "Catppuccin Latte", 0, "eff1f5 4c4f69 e6e9ef 8839ef ccd0da bcc0cc 5c5f77 2f8a20 df8e1d d20f39 1e66f5 2f8a20 df8e1d d20f39 8839ef 179299 fe640b ea76cb"},
        {"solarized-light", "Solarized Light", 0, "fdf6e3 586e75 eee8d5 268bd2 eee8d5 93a1a1 657b83 6b7f00 b58900 dc322f 268bd2 6b7f00 b58900 dc322f 6c71c4 2aa198 cb4b16 d33682"},
    };
    // An ASSERT, because the loop runs to THEMES.size() and would read past rows if the table had
    // grown.
    ASSERT_EQ(THEMES.size(), std::size(rows));
    for (std::size_t i = 0; i < THEMES.size(); ++i) {
        EXPECT_STREQ(THEMES[i].name, rows[i].name);
        EXPECT_STREQ(THEMES[i].display_name, rows[i].display_name);
        EXPECT_EQ(THEMES[i].dark, rows[i].dark) << rows[i].name;
        EXPECT_EQ(hex_colours(THEMES[i]), rows[i].colours) << rows[i].name;
    }
}

TEST(Themes, LookupIsExactAndCaseSensitive) {
    // The number is the index in THEMES, so reordering the table means changing it here too; -1
    // means no match. The misses cover different case, a prefix, a trailing space, the empty name
    // and a longer name.
    const std::pair<const char*, int> cases[] = {
        {"github-dark", 0}, {"solarized-light", 11}, {"nord", 6},  {"GitHub-Dark", -1},
        {"github", -1},     {"github-dark ", -1},    {"", -1},     {"github-dark-x", -1},
    };
    for (const auto& [name, index] : cases) {
        const Theme* found = find_theme(name);
        EXPECT_EQ(found, index < 0 ? nullptr : &THEMES[index]) << "'" << name << "'";
    }
}

TEST(Themes, ListingIsHeaderAndTwelveLines) { EXPECT_EQ(theme_listing(), THEME_LISTING); }

TEST(Themes, RgbOrFallsBackWithoutChosenTheme) {
    const Rgb fallback{1, 2, 3};
    // Set first, because the pointer is global and another test in the process may have left a
    // theme in it.
    current_theme = nullptr;
    EXPECT_EQ(theme_rgb_or(ThemeColor::selection, fallback), fallback);
    current_theme = find_theme("dracula");
    EXPECT_EQ(theme_rgb_or(ThemeColor::selection, fallback), (Rgb{0x44, 0x47, 0x5a}));
    EXPECT_EQ(theme_rgb_or(ThemeColor::palette_extra, fallback), (Rgb{0xf8, 0xf8, 0xf2}));
    current_theme = nullptr;
    EXPECT_EQ(theme_rgb(*find_theme("github-light"), ThemeColor::background), (Rgb{255, 255, 255}));
}

}  // namespace
