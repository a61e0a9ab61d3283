/*
 * Checks how environment words and themes decide the render mode and the rounded look.
 * Expectations are compared as text: mode_word and describe_look turn the current settings into a
 * string inside a child, run_in_child hands it back as the report, and the parent compares it with
 * a literal. Inside a child the order of steps matters, since a theme is applied before the look
 * is asked about and variables are changed between two readings to show which reading notices.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "shell/themes.h"
#include "tests/shell/child_process.h"
#include "toolkit/look.h"

// Both settings are process-wide and read their variables once, so every case runs in a
// fresh child process.

namespace {

std::string mode_word() {
    switch (current_render_mode()) {
    case RenderMode::immediate: return "immediate";
    case RenderMode::dirty: return "dirty";
    case RenderMode::retained: return "retained";
    }
    return "?";
}

// Null gives an empty list, while an empty string still gives an entry with an empty value; the
// tables below tell the two apart.
EnvList env_of(const char* name, const char* value) {
    return value ? EnvList{{name, value}} : EnvList{};
}

TEST(RenderModeLook, EnvironmentWordSelectsModeOnFirstUse) {
    // The word must match exactly: other case, a trailing blank or an unknown word ends in
    // retained, the same as no variable.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "retained"},     {"immediate", "immediate"}, {"dirty", "dirty"},
        {"retained", "retained"},  {"prerender", "retained"},  {"Dirty", "retained"},
        {"", "retained"},          {"dirty ", "retained"},     {"IMMEDIATE", "retained"},
    };
    for (const auto& [value, expected] : cases) {
        ChildResult r = run_in_child(env_of("FERNKIT_RENDER_MODE", value), mode_word);
        EXPECT_EQ(r.report, expected) << (value ? value : "(unset)");
    }
}

TEST(RenderModeLook, VariableIsReadOnceAndWritesStick) {
    ChildResult r = run_in_child({{"FERNKIT_RENDER_MODE", "dirty"}}, [] {
        std::string seen = mode_word();
        // The mode was settled by the first mode_word, so this new value must not show in the
        // second.
        setenv("FERNKIT_RENDER_MODE", "immediate", 1);
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a + of short strings.
        seen += ' ';
        seen += mode_word();
        // The call yields a reference to the stored mode, so assigning through it changes what
        // later calls return.
        current_render_mode() = RenderMode::immediate;
        return seen + " " + mode_word();
    });
    EXPECT_EQ(r.report, "dirty dirty immediate");
}

std::string describe_look() {
    const RoundedLook& l = rounded_look();
    std::ostringstream s;
    // Default stream format prints a bool as 0 or 1 and 0.45 without trailing zeros, which the
    // expected strings rely on.
    s << "enabled=" << l.enabled << " large=" << l.large_radius_factor
      << " small=" << l.small_radius_factor << " inset=" << l.text_inset_factor
      << " base=" << l.base_radius << " border=" << l.border_width << " offset=" << l.shadow_offset
      << " blur=" << l.shadow_blur << " opacity=" << l.shadow_opacity << " top=" << l.top_lighten
      << " bottom=" << l.bottom_darken << " backdrop=" << l.backdrop.r << "," << l.backdrop.g << ","
      << l.backdrop.b;
    return s.str();
}

TEST(RoundedLookSettings, ApplySeedsShadowAndBackdropFromTheme) {
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "enabled=0 large=1.1 small=0.5 inset=0.9 base=16 border=1 offset=6 blur=16 "
                  "opacity=0.45 top=0.07 bottom=0.05 backdrop=13,17,23"},
        {"nord", "enabled=1 large=1.1 small=0.5 inset=0.9 base=16 border=1 offset=6 blur=16 "
                 "opacity=0.45 top=0.07 bottom=0.05 backdrop=46,52,64"},
        {"github-light", "enabled=1 large=1.1 small=0.5 inset=0.9 base=16 border=1 offset=6 "
                         "blur=16 opacity=0.18 top=0.07 bottom=0.05 backdrop=255,255,255"},
    };
    for (const auto& [theme, expected] : cases) {
        // A structured binding cannot be captured by plain name before C++20, hence the copy under
        // the same name.
        ChildResult r = run_in_child({}, [theme = theme] {
            apply_rounded_style(theme ? find_theme(theme) : nullptr);
            return describe_look();
        });
        EXPECT_EQ(r.report, expected) << (theme ? theme : "(no theme)");
    }
}

TEST(RoundedLookSettings, ActiveNeedsThemeAndNoOffSwitch) {
    struct Case {
        const char* theme;
        const char* rounded;
        const char* active;
    };
    // With a theme, exactly "0" and "off" switch the look off; without one, "1" or "on" cannot
    // switch it on.
    const Case cases[] = {
        {nullptr, nullptr, "0"}, {nullptr, "1", "0"},   {nullptr, "on", "0"},
        {"nord", nullptr, "1"},  {"nord", "0", "0"},    {"nord", "off", "0"},
        {"nord", "OFF", "1"},    {"nord", "no", "1"},   {"nord", "false", "1"},
        {"nord", "", "1"},       {"nord", "off ", "1"}, {"nord", "00", "1"},
    };
    for (const Case& c : cases) {
        ChildResult r = run_in_child(env_of("FERNKIT_ROUNDED", c.rounded), [&] {
            apply_rounded_style(c.theme ? find_theme(c.theme) : nullptr);
            return std::to_string(rounded_active());
        });
        EXPECT_EQ(r.report, c.active) << (c.theme ? c.theme : "(no theme)") << " FERNKIT_ROUNDED="
                                      << (c.rounded ? c.rounded : "(unset)");
    }
}

TEST(RoundedLookSettings, LaterSwitchTurnsOffButNeverOn) {
    // The digits are three readings: active, inactive while the variable says off, active again
    // once it is removed.
    ChildResult on_at_start = run_in_child({}, [] {
        apply_rounded_style(find_theme("dracula"));
        std::string seen = std::to_string(rounded_active());
        setenv("FERNKIT_ROUNDED", "off", 1);
        seen += std::to_string(rounded_active());
        unsetenv("FERNKIT_ROUNDED");
        return seen + std::to_string(rounded_active());
    });
    EXPECT_EQ(on_at_start.report, "101");

    ChildResult off_at_start = run_in_child({{"FERNKIT_ROUNDED", "0"}}, [] {
        apply_rounded_style(find_theme("dracula"));
        // The look was applied while the variable said 0, so enabled stayed 0 and removing the
        // variable cannot bring it back.
        unsetenv("FERNKIT_ROUNDED");
        std::string seen = std::to_string(rounded_active());
        seen += std::to_string(rounded_look().enabled);
        return seen;
    });
    EXPECT_EQ(off_at_start.report, "00");
}

}  // namespace
