/*
 * Turns argv into an AppOptions record and tells the caller whether to run or to exit.
 * parse_common_options builds the usage text, then walks the arguments from left to right through
 * scan_argument, which picks a handler such as geometry_option. The handlers share one Scan: they
 * write into its options and move its index past a separate value they consume. The first help
 * request, listing or error ends the walk, so later arguments are not looked at, while earlier
 * ones have already been stored. After a full walk come the theme fallback from the environment,
 * the render mode and the rounded style, in that order.
 */
#include "shell/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/message.h"
#include "shell/themes.h"
#include "toolkit/look.h"

namespace {

// nullopt: go on with the next argument; a value: the scan ends with that outcome.
using Step = std::optional<ParseOutcome>;

// The references are borrowed, so the usage text, the name list and the options must outlive the
// scan. A handler that takes a separate value leaves index on that value, and the loop in
// parse_common_options steps on from there.
struct Scan {
    int argc;
    char** argv;
    int index;
    const std::string& usage;
    const std::vector<std::string>& app_option_names;
    bool has_logging;
    AppOptions& options;

    std::string_view argument() const { return argv[index]; }
    Step fail(const std::string& message) const { return report_option_error(message, usage); }
};

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr clamps its length, so a text shorter than the prefix compares unequal instead of
    // being read past its end.
    return text.substr(0, prefix.size()) == prefix;
}

// The option itself, or the option followed by "=" and its value.
bool is_option(std::string_view argument, std::string_view name) {
    // --themes is not taken for --theme, because the character after the name must be '='. The
    // size test comes first to keep that index inside the view.
    return argument == name ||
           (starts_with(argument, name) && argument.size() > name.size() &&
            argument[name.size()] == '=');
}

// current_theme changes as soon as a name resolves, so with several --theme options the last one
// wins. An unknown name leaves options.theme null and current_theme as it was.
Step resolve_theme(AppOptions& options, const char* name) {
    options.theme = find_theme(name);
    if (options.theme) {
        current_theme = options.theme;
        return std::nullopt;
    }
    write_message({"error: unknown theme '", name, "'"});
    write_text(theme_listing());
    return ParseOutcome::exit_error;
}

Step theme_option(Scan& scan) {
    std::string_view argument = scan.argument();
    // is_option has already matched, so anything but the bare word is "--theme=" plus a name, and
    // 8 is the length of that prefix.
    if (argument != "--theme") return resolve_theme(scan.options, scan.argv[scan.index] + 8);
    // --theme --quiet prints the list and exits, since two dashes cannot begin a name here. A
    // single dash can: --theme -h looks up a theme called -h.
    bool name_follows = scan.index + 1 < scan.argc && !starts_with(scan.argv[scan.index + 1], "--");
    if (!name_follows) {
        std::fputs(theme_listing().c_str(), stdout);
        std::fflush(stdout);
        return ParseOutcome::exit_ok;
    }
    return resolve_theme(scan.options, scan.argv[++scan.index]);
}

// One number as "%d" reads it (leading blanks, a sign); false when no digit was read.
// Unlike sscanf, a number too large for int comes back unclamped and is rejected by the
// range check instead of wrapping into range.
bool read_number(const char*& cursor, long& number) {
    char* end = nullptr;
    number = std::strtol(cursor, &end, 10);
    // Without a digit strtol sets end back to its starting point, and cursor stays put even if
    // blanks or a sign stood there.
    if (end == cursor) return false;
    cursor = end;
    return true;
}

// "%dx%d%c" with exactly two conversions: nothing may follow the height.
bool read_geometry(const std::string& value, long& width, long& height) {
    const char* cursor = value.c_str();
    // For 800x600 the first read stops at the x with width 800, the second reads 600 and must land
    // on the terminating zero. 800x600px fails that last test, and 800X600 fails at the separator.
    if (!read_number(cursor, width) || *cursor != 'x') return false;
    ++cursor;
    return read_number(cursor, height) && *cursor == '\0';
}

Step geometry_option(Scan& scan) {
    std::optional<std::string> value = take_option_value(scan.index, scan.argc, scan.argv);
    if (!value) return scan.fail("--geometry needs WxH");
    long width = 0;
    long height = 0;
    // The bounds are tested on the long values, before the casts below, so -300 is refused here
    // instead of becoming a huge unsigned width.
    if (!read_geometry(*value, width, height) || width < GEOMETRY_MIN_WIDTH ||
        width > GEOMETRY_MAX_WIDTH || height < GEOMETRY_MIN_HEIGHT ||
        height > GEOMETRY_MAX_HEIGHT) {
        return scan.fail("invalid --geometry '" + *value + "' (want WxH, 200x150..7680x4320)");
    }
    scan.options.width = static_cast<uint32_t>(width);
    scan.options.height = static_cast<uint32_t>(height);
    return std::nullopt;
}

Step screenshot_option(Scan& scan) {
    std::optional<std::string> value = take_option_value(scan.index, scan.argc, scan.argv);
    // --screenshot= yields an empty string rather than nullopt, so both cases need a test.
    if (!value || value->empty()) return scan.fail("--screenshot needs a file");
    scan.options.screenshot_path = *value;
    return std::nullopt;
}

Step logging_option(Scan& scan) {
    // Tested before the value is taken, so an app without logging columns gives this reason even
    // when the file name is missing too.
    if (!scan.has_logging) return scan.fail("--logging not supported by this app");
    std::optional<std::string> value = take_option_value(scan.index, scan.argc, scan.argv);
    if (!value || value->empty()) return scan.fail("--logging needs a file");
    scan.options.logging_path = *value;
    return std::nullopt;
}

Step interval_option(Scan& scan) {
    if (!scan.has_logging) {
        return scan.fail("--interval not supported by this app (logging is N/A, see README)");
    }
    std::optional<std::string> value = take_option_value(scan.index, scan.argc, scan.argv);
    if (!value) return scan.fail("--interval needs seconds");
    char* end = nullptr;
    // An empty value converts nothing and gives 0 with end on the terminating zero, so it is the
    // "> 0" test that refuses it. Trailing text such as 5s is caught by *end.
    double seconds = std::strtod(value->c_str(), &end);
    // inf and 1e999 pass "> 0" but would wreck the sampler's sleep arithmetic.
    if (*end != '\0' || !(seconds > 0) || !std::isfinite(seconds)) {
        return scan.fail("invalid --interval '" + *value + "' (must be a number > 0)");
    }
    scan.options.interval_seconds = seconds;
    return std::nullopt;
}

Step render_mode_option(Scan& scan) {
    std::optional<std::string> value = take_option_value(scan.index, scan.argc, scan.argv);
    if (!value || value->empty()) return scan.fail("--render-mode needs immediate|dirty|retained");
    // prerender is accepted as well; settle_render_mode then picks retained for it, because it
    // looks just for immediate and dirty.
    if (*value != "immediate" && *value != "dirty" && *value != "retained" &&
        *value != "prerender") {
        return scan.fail("invalid --render-mode '" + *value +
                         "' (want immediate|dirty|retained)");
    }
    scan.options.render_mode = *value;
    return std::nullopt;
}

bool is_app_option(const std::vector<std::string>& names, std::string_view argument) {
    for (const std::string& name : names) {
        // A name ending in '=' accepts whatever follows it: "--file=" lets --file=a.txt through,
        // while "--file" matches that word alone. The empty test guards back(), which is undefined
        // on an empty string.
        if (argument == name || (!name.empty() && name.back() == '=' && starts_with(argument, name)))
            return true;
    }
    return false;
}

Step other_argument(Scan& scan) {
    std::string_view argument = scan.argument();
    // Just arguments with two leading dashes are checked. Plain words and single-dash ones such as
    // -x pass straight to the app, which is also how the separate value of an app option gets
    // through.
    if (starts_with(argument, "--") && !is_app_option(scan.app_option_names, argument)) {
        return scan.fail("unknown option " + std::string(argument));
    }
    scan.options.extra_args.emplace_back(argument);
    return std::nullopt;
}

// One argument, by the first rule that matches it.
Step scan_argument(Scan& scan, const std::string& app_name, const std::string& version) {
    // Option values never arrive here on their own, because the handler has already moved index
    // past them: in --screenshot --help the second word is the file name, not a help request.
    std::string_view argument = scan.argument();
    AppOptions& options = scan.options;
    if (argument == "--help" || argument == "-h") {
        std::fputs(scan.usage.c_str(), stdout);
        std::fflush(stdout);
        return ParseOutcome::exit_ok;
    }
    if (argument == "--version") {
        std::printf("%s %s\n", app_name.c_str(), version.c_str());
        std::fflush(stdout);
        return ParseOutcome::exit_ok;
    }
    if (is_option(argument, "--theme")) return theme_option(scan);
    if (is_option(argument, "--geometry")) return geometry_option(scan);
    if (argument == "--fullscreen") {
        options.fullscreen = true;
        return std::nullopt;
    }
    if (is_option(argument, "--screenshot")) return screenshot_option(scan);
    if (argument == "--verbose" || argument == "--quiet") {
        options.verbosity = argument == "--verbose" ? 1 : -1;
        return std::nullopt;
    }
    if (is_option(argument, "--logging")) return logging_option(scan);
    if (is_option(argument, "--interval")) return interval_option(scan);
    if (argument == "--prerender") {
        options.prerender = true;
        return std::nullopt;
    }
    if (is_option(argument, "--render-mode")) return render_mode_option(scan);
    return other_argument(scan);
}

// --prerender outranks --render-mode wherever the two stand on the command line: --render-mode
// dirty --prerender ends up as retained.
void settle_render_mode(const AppOptions& options) {
    const std::string& word = options.render_mode;
    if (word.empty() && !options.prerender) return;  // FERNKIT_RENDER_MODE decides
    RenderMode mode = RenderMode::retained;
    if (!options.prerender && word == "immediate") mode = RenderMode::immediate;
    if (!options.prerender && word == "dirty") mode = RenderMode::dirty;
    // Writing after the first read is what makes the command line win over the variable.
    current_render_mode() = mode;
}

}  // namespace

AppOptions& app_options() {
    static AppOptions options;
    return options;
}

std::optional<std::string> take_option_value(int& index, int argc, char** argv) {
    std::string_view argument = argv[index];
    // The first '=' splits, so --name=a=b gives a=b, and index stays where it is in this form.
    std::size_t equals = argument.find('=');
    if (equals != std::string_view::npos) return std::string(argument.substr(equals + 1));
    // Checked before the increment, so index is unchanged when there is no value to take.
    if (index + 1 >= argc) return std::nullopt;
    return std::string(argv[++index]);
}

ParseOutcome report_option_error(const std::string& message, const std::string& usage) {
    write_message({"error: ", message});
    write_text(usage);
    return ParseOutcome::exit_error;
}

std::string build_usage(const std::string& app_name, const char* app_options_help,
                        const std::vector<std::string>& logging_columns) {
    std::string usage = "usage: " + app_name + " [common options] [app options]\n";
    // Null and empty help are treated alike: no blank line is added.
    if (app_options_help && *app_options_help) usage += std::string(app_options_help) + "\n";
    usage +=
        "common options:\n"
        "  --help                 show this help and exit 0 (no GUI)\n"
        "  --version              print app name + version and exit 0\n"
        "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
        "  --theme=<name>         same; FERNKIT_THEME env fallback, CLI wins\n"
        "  --geometry WxH         window size, 200x150..7680x4320\n"
        "  --fullscreen           fullscreen window\n"
        "  --screenshot FILE.png  capture own window after settle, then exit\n"
        "  --verbose / --quiet    log verbosity\n"
        "  --render-mode MODE     immediate|dirty|retained (default retained;\n"
        "                         FERNKIT_RENDER_MODE env fallback)\n"
        "  --prerender            retained + warm caches on first frame\n";
    // An empty column list is what marks an app as having no logging; parse_common_options derives
    // has_logging from the same test, so help and parsing agree.
    if (logging_columns.empty()) {
        usage +=
            "  --logging/--interval   not supported by this app: one-shot file/content\n"
            "operation, no sampled state (see README)\n";
        return usage;
    }
    usage += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
    // The app's columns continue the fixed header: cpu and mem give timestamp,app,event,cpu,mem.
    for (const std::string& column : logging_columns) usage += "," + column;
    usage += ")\n";
    usage += "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
    return usage;
}

ParseOutcome parse_common_options(int argc, char** argv, const std::string& app_name,
                                  const std::string& version, const char* app_options_help,
                                  const std::vector<std::string>& app_option_names,
                                  const std::vector<std::string>& logging_columns,
                                  AppOptions& options) {
    const std::string usage = build_usage(app_name, app_options_help, logging_columns);
    // The index starts at 1 to skip the program name. options is not reset, so extra_args grows
    // from whatever the caller passed in.
    Scan scan{argc, argv, 1, usage, app_option_names, !logging_columns.empty(), options};
    for (; scan.index < argc; ++scan.index) {
        // --logic itself is kept as the first of the copied arguments. It counts only in option
        // position: after --screenshot it would be taken as the file name.
        if (scan.argument() == "--logic") {
            // Everything from here on belongs to the app, unexamined.
            options.extra_args.insert(options.extra_args.end(), argv + scan.index, argv + argc);
            break;
        }
        // Leaving here skips the steps after the loop, so the render mode and rounded style are
        // not applied on an exit outcome.
        if (Step step = scan_argument(scan, app_name, version)) return *step;
    }

    // The variable is read only when the command line set no theme, so a bad name in it does no
    // harm beside a valid --theme. An empty variable counts as unset; an unknown name ends with
    // exit_error, as on the command line.
    if (!options.theme) {
        const char* name = std::getenv("FERNKIT_THEME");
        if (name && *name) {
            if (Step step = resolve_theme(options, name)) return *step;
        }
    }
    settle_render_mode(options);
    apply_rounded_style(options.theme);
    return ParseOutcome::run;
}
