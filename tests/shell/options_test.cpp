/*
 * Checks command line handling at two levels. The exit cases run the real binary and compare its
 * complete stdout, stderr and status; the parse cases call parse_common_options in a child process
 * and send back one line of text that describes the filled record and the resulting look. The
 * child is needed because a parse also changes process-wide state, such as the current theme and
 * render mode, which would otherwise leak from one case into the next. Expected lines are built
 * from a table of defaults plus the fields a case changes. The remaining tests call build_usage
 * and take_option_value directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "shell/options.h"
#include "shell/themes.h"
#include "tests/shell/child_process.h"
#include "tests/shell/expected_texts.h"
#include "toolkit/look.h"

namespace {

const std::vector<std::string> PIDPULSE_COLUMNS{"process_count", "procs_running"};
const char* const PIDPULSE_HELP =
    "app options: --who (name the commands that fork, per sample; GUI app; common options above)";

// A usage error is one error line followed by the complete usage text. Callers expect all of it on
// stderr with stdout empty.
std::string usage_error(const std::string& message) {
    return "error: " + message + "\n" + PIDPULSE_USAGE;
}

// An unknown theme is answered with the theme list instead of the usage text, whether the name
// came from the command line or the environment.
std::string theme_error(const std::string& name) {
    return "error: unknown theme '" + name + "'\n" + THEME_LISTING;
}

// ---- Every exit path of the real binary: whole stdout, whole stderr, exit status. ----

struct ExitCase {
    std::vector<std::string> args;
    EnvList env;
    std::string out;
    std::string err;
    int status;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The quotes make
// empty arguments and trailing spaces visible, as in '--theme=github-dark '.
void PrintTo(const ExitCase& c, std::ostream* os) {
    for (const std::string& a : c.args) *os << "'" << a << "' ";
}

class BinaryExit : public testing::TestWithParam<ExitCase> {};

TEST_P(BinaryExit, PrintsExactlyAndExits) {
    const ExitCase& c = GetParam();
    // The last field is the report that a child function returns; the binary gives none, so it is
    // expected empty. Comparing whole results means that one stray byte on either stream fails the
    // case.
    EXPECT_EQ(run_binary(c.args, c.env), (ChildResult{c.out, c.err, c.status, ""}));
}

// The value travels as a separate argument, so an empty string still counts as a given value: it
// is reported as invalid '' and not as "needs WxH".
ExitCase bad_geometry(const std::string& value) {
    return {{"--geometry", value},
            {},
            "",
            usage_error("invalid --geometry '" + value + "' (want WxH, 200x150..7680x4320)"),
            2};
}

// The value is joined with =, so an empty one yields "--interval=". That is an invalid number,
// while a bare --interval at the end of the line is a missing value; --screenshot= and --logging=
// count as missing instead.
ExitCase bad_interval(const std::string& value) {
    return {{"--interval=" + value},
            {},
            "",
            usage_error("invalid --interval '" + value + "' (must be a number > 0)"),
            2};
}

// Another option goes first so that the one under test is the last argument and has nothing after
// it to take as its value.
ExitCase missing(const std::string& option, const std::string& message) {
    return {{"--fullscreen", option}, {}, "", usage_error(message), 2};
}

// Arguments are handled left to right and the first one that ends the parse decides: --help before
// --bogus succeeds, while the reverse order is a usage error below. A bare --theme lists the
// themes even when a bad --theme=nope follows. A next argument starting with two dashes is not
// taken as the theme name, so --theme --fullscreen also lists.
INSTANTIATE_TEST_SUITE_P(
    Informational, BinaryExit,
    testing::Values(
        ExitCase{{"--help"}, {}, PIDPULSE_USAGE, "", 0},
        ExitCase{{"-h"}, {}, PIDPULSE_USAGE, "", 0},
        ExitCase{{"--version"}, {}, "pidpulse 1.1.0\n", "", 0},
        ExitCase{{"--help", "--bogus"}, {}, PIDPULSE_USAGE, "", 0},
        ExitCase{{"--who", "--help"}, {}, PIDPULSE_USAGE, "", 0},
        // Help and version end the parse before the environment fallback.
        ExitCase{{"--version"}, {{"FERNKIT_THEME", "nope"}}, "pidpulse 1.1.0\n", "", 0},
        ExitCase{{"--theme"}, {}, THEME_LISTING, "", 0},
        ExitCase{{"--theme", "--fullscreen"}, {}, THEME_LISTING, "", 0},
        ExitCase{{"--fullscreen", "--theme", "--theme=nope"}, {}, THEME_LISTING, "", 0}));

// Names must match exactly, including case and trailing spaces, and a prefix such as "github" is
// not enough. A single dash does not stop -x from being taken as a name, and "--theme=" is an
// unknown empty name, not a request for the list. An earlier valid --theme=nord does not excuse a
// later bad one, and the --version after it is not reached.
INSTANTIATE_TEST_SUITE_P(
    UnknownTheme, BinaryExit,
    testing::Values(ExitCase{{"--theme", "-x"}, {}, "", theme_error("-x"), 2},
                    ExitCase{{"--theme="}, {}, "", theme_error(""), 2},
                    ExitCase{{"--theme=GitHub-Dark"}, {}, "", theme_error("GitHub-Dark"), 2},
                    ExitCase{{"--theme", "github"}, {}, "", theme_error("github"), 2},
                    ExitCase{{"--theme=github-dark "}, {}, "", theme_error("github-dark "), 2},
                    ExitCase{{"--theme=nord", "--theme=bogus", "--version"},
                             {}, "", theme_error("bogus"), 2},
                    ExitCase{{}, {{"FERNKIT_THEME", "Nord"}}, "", theme_error("Nord"), 2},
                    // What a terminal would act on is shown, not sent.
                    ExitCase{{"--theme", "\x1b]0;x\x07"}, {}, "", theme_error("\\x1b]0;x\\x07"), 2}));

// The geometry cases step one past each bound in turn, 199 and 7681 for the width, 149 and 4321
// for the height, and then try malformed text. The wrapping width is 2^32 + 200. For the interval,
// 1e999 overflows to infinity when parsed as a double. A lone "--" is not an end-of-options marker
// here but an unknown option.
INSTANTIATE_TEST_SUITE_P(
    UsageErrors, BinaryExit,
    testing::Values(
        bad_geometry("199x150"), bad_geometry("200x149"), bad_geometry("7681x4320"),
        bad_geometry("7680x4321"), bad_geometry("800X600"), bad_geometry("800x600x"),
        bad_geometry("800x"), bad_geometry(""), bad_geometry("800x600 "),
        bad_geometry("x600"), bad_geometry("800 x600"),
        // Would wrap to 200x300 if the width were narrowed to int before the range check.
        bad_geometry("4294967496x300"),
        bad_interval(""), bad_interval("0"), bad_interval("-1"), bad_interval("5s"),
        bad_interval("abc"), bad_interval("nan"),
        // Not finite: passes "> 0" yet must never reach the sampler.
        bad_interval("inf"), bad_interval("infinity"), bad_interval("1e999"),
        missing("--geometry", "--geometry needs WxH"),
        missing("--screenshot", "--screenshot needs a file"),
        missing("--screenshot=", "--screenshot needs a file"),
        missing("--logging", "--logging needs a file"),
        missing("--logging=", "--logging needs a file"),
        missing("--interval", "--interval needs seconds"),
        missing("--render-mode", "--render-mode needs immediate|dirty|retained"),
        missing("--render-mode=", "--render-mode needs immediate|dirty|retained"),
        ExitCase{{"--render-mode", "Retained"}, {}, "",
                 usage_error("invalid --render-mode 'Retained' (want immediate|dirty|retained)"), 2},
        ExitCase{{"--render-mode=fast"}, {}, "",
                 usage_error("invalid --render-mode 'fast' (want immediate|dirty|retained)"), 2},
        ExitCase{{"--bogus", "--help"}, {}, "", usage_error("unknown option --bogus"), 2},
        ExitCase{{"--themes"}, {}, "", usage_error("unknown option --themes"), 2},
        ExitCase{{"--fullscreen=1"}, {}, "", usage_error("unknown option --fullscreen=1"), 2},
        ExitCase{{"--"}, {}, "", usage_error("unknown option --"), 2},
        ExitCase{{"--\x1b[2J"}, {}, "", usage_error("unknown option --\\x1b[2J"), 2},
        // --who takes no value and has no other spelling.
        ExitCase{{"--who=1"}, {}, "", usage_error("unknown option --who=1"), 2},
        ExitCase{{"--whom"}, {}, "", usage_error("unknown option --whom"), 2},
        // The first error ends the scan: neither the later option nor the variable is seen.
        ExitCase{{"--geometry=1x1", "--bogus"}, {{"FERNKIT_THEME", "nope"}}, "",
                 usage_error("invalid --geometry '1x1' (want WxH, 200x150..7680x4320)"), 2}));

// ---- Outcome run: the filled record and the settled look, each in a fresh process. ----

const char* mode_name(RenderMode mode) {
    // There is no default label, so a compiler can warn when a new enumerator is not handled.
    switch (mode) {
    case RenderMode::immediate: return "immediate";
    case RenderMode::dirty: return "dirty";
    case RenderMode::retained: return "retained";
    }
    return "?";
}

// The text is compared as one string with the result of expect_run, so field names, order and
// separators must stay the same in both functions.
std::string describe(ParseOutcome outcome, const AppOptions& o) {
    std::ostringstream s;
    // The null check keeps a run without a theme printable as "none". The interval uses default
    // stream formatting, so 5.0 appears as "5" and 0.5 as "0.5".
    s << "outcome=" << static_cast<int>(outcome) << " theme=" << (o.theme ? o.theme->name : "none")
      << " size=" << o.width << "x" << o.height << " fullscreen=" << o.fullscreen
      << " screenshot=" << o.screenshot_path << " verbosity=" << o.verbosity
      << " logging=" << o.logging_path << " interval=" << o.interval_seconds
      << " render_mode=" << o.render_mode << " prerender=" << o.prerender << " extra=[";
    // Arguments are joined by commas without escaping, so test arguments should not contain commas
    // themselves.
    for (std::size_t i = 0; i < o.extra_args.size(); ++i) s << (i ? "," : "") << o.extra_args[i];
    // These values are read from the process and not from the record, so this must run in the same
    // process as the parse and after it.
    s << "] current_theme=" << (current_theme ? current_theme->name : "none")
      << " mode=" << mode_name(current_render_mode()) << " rounded=" << rounded_look().enabled;
    return s.str();
}

// The description of a successful parse: the defaults with the given fields changed.
std::string expect_run(const std::map<std::string, std::string>& changes) {
    // A vector keeps the fields in the order describe prints them; a map would sort them by name.
    const std::vector<std::pair<std::string, std::string>> defaults{
        {"outcome", "0"},      {"theme", "none"},       {"size", "0x0"},
        {"fullscreen", "0"},   {"screenshot", ""},      {"verbosity", "0"},
        {"logging", ""},       {"interval", "5"},       {"render_mode", ""},
        {"prerender", "0"},    {"extra", "[]"},         {"current_theme", "none"},
        {"mode", "retained"},  {"rounded", "0"}};
    std::string text;
    for (const auto& [field, value] : defaults) {
        // Keys in changes must be spelled as in the table above, since a key that matches no field
        // has no effect on the text.
        auto changed = changes.find(field);
        // The space goes before a field unless the text is still empty. With {"size", "200x150"}
        // the result starts "outcome=0 theme=none size=200x150 fullscreen=0".
        text += (text.empty() ? "" : " ") + field + "=" +
                (changed == changes.end() ? value : changed->second);
    }
    return text;
}

// The arguments are taken by value because the parser wants writable char pointers, and the
// pointers must refer to strings that live until describe has finished.
std::string parse_and_describe(std::vector<std::string> args,
                               const std::vector<std::string>& app_option_names = {},
                               const std::vector<std::string>& columns = PIDPULSE_COLUMNS) {
    // The program name must go in before any pointer is collected, because inserting moves the
    // strings and would leave earlier pointers dangling.
    args.insert(args.begin(), "pidpulse");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null mirrors a real argv. It is not counted: the parser receives args.size(),
    // which includes the program name.
    argv.push_back(nullptr);
    AppOptions options;
    ParseOutcome outcome =
        parse_common_options(int(args.size()), argv.data(), "pidpulse", "1.0.0", PIDPULSE_HELP,
                             app_option_names, columns, options);
    return describe(outcome, options);
}

struct RunCase {
    std::vector<std::string> args;
    EnvList env;
    // Holds just the fields that differ from the defaults in expect_run; an empty map means
    // nothing changed.
    std::map<std::string, std::string> changes;
};

// The environment is printed as well because several cases have no arguments and differ in their
// variables alone.
void PrintTo(const RunCase& c, std::ostream* os) {
    for (const std::string& a : c.args) *os << "'" << a << "' ";
    for (const auto& [name, value] : c.env) *os << name << "=" << value << " ";
}

class ParseRuns : public testing::TestWithParam<RunCase> {};

TEST_P(ParseRuns, FillsRecordSilently) {
    const RunCase& c = GetParam();
    // The child does nothing but return the description; the comparison happens in the parent,
    // which also sees whatever the parse printed.
    ChildResult r = run_in_child(c.env, [&] { return parse_and_describe(c.args); });
    EXPECT_EQ(r, (ChildResult{"", "", 0, expect_run(c.changes)}));
}

// A resolved theme shows in three places: the record, the process-wide current theme and the
// rounded look. Without a theme the last two stay "none" and 0.
const std::map<std::string, std::string> NORD{
    {"theme", "nord"}, {"current_theme", "nord"}, {"rounded", "1"}};

// An empty FERNKIT_THEME counts as unset, and a theme on the command line means a bad variable is
// not even checked. Repeated options let the last one win. Spaces and a plus sign are accepted
// before a number, though not after it. --screenshot takes the next argument even if it looks like
// an option, so "--verbose" becomes the file name and verbosity stays 0. After --logic everything
// goes to the extra arguments unparsed, so --help and --bogus have no effect there.
INSTANTIATE_TEST_SUITE_P(
    Record, ParseRuns,
    testing::Values(
        RunCase{{}, {}, {}},
        RunCase{{}, {{"FERNKIT_THEME", "nord"}}, NORD},
        RunCase{{}, {{"FERNKIT_THEME", ""}}, {}},
        RunCase{{"--theme", "nord"}, {{"FERNKIT_THEME", "nope"}}, NORD},
        RunCase{{"--theme=nord"}, {{"FERNKIT_THEME", "dracula"}}, NORD},
        RunCase{{"--geometry", "200x150"}, {}, {{"size", "200x150"}}},
        RunCase{{"--geometry=7680x4320"}, {}, {{"size", "7680x4320"}}},
        RunCase{{"--geometry= +800x 600"}, {}, {{"size", "800x600"}}},
        RunCase{{"--geometry=300x200", "--geometry", "400x300"}, {}, {{"size", "400x300"}}},
        RunCase{{"--fullscreen"}, {}, {{"fullscreen", "1"}}},
        RunCase{{"--screenshot", "--verbose"}, {}, {{"screenshot", "--verbose"}}},
        RunCase{{"--screenshot=out/a.png", "--quiet"}, {},
                {{"screenshot", "out/a.png"}, {"verbosity", "-1"}}},
        RunCase{{"--quiet", "--verbose"}, {}, {{"verbosity", "1"}}},
        RunCase{{"--logging=a=b.csv"}, {}, {{"logging", "a=b.csv"}}},
        RunCase{{"--logging", "log.csv", "--interval=0.5"}, {},
                {{"logging", "log.csv"}, {"interval", "0.5"}}},
        RunCase{{"--interval", "2"}, {}, {{"interval", "2"}}},
        RunCase{{"--logic", "--help"}, {}, {{"extra", "[--logic,--help]"}}},
        RunCase{{"file.txt", "-v", "--logic", "--bogus", "x"}, {{"FERNKIT_THEME", "nord"}},
                {{"extra", "[file.txt,-v,--logic,--bogus,x]"},
                 {"theme", "nord"}, {"current_theme", "nord"}, {"rounded", "1"}}}));

// The render_mode field records the command line value alone, so a mode from the variable changes
// "mode" and leaves that field empty. --prerender forces retained even over an explicit immediate.
// The value "prerender" also ends in retained, here against an immediate variable, but does not
// set the prerender flag.
INSTANTIATE_TEST_SUITE_P(
    RenderMode, ParseRuns,
    testing::Values(
        RunCase{{}, {{"FERNKIT_RENDER_MODE", "dirty"}}, {{"mode", "dirty"}}},
        RunCase{{"--render-mode", "dirty"}, {{"FERNKIT_RENDER_MODE", "immediate"}},
                {{"render_mode", "dirty"}, {"mode", "dirty"}}},
        RunCase{{"--render-mode=immediate"}, {}, {{"render_mode", "immediate"}, {"mode", "immediate"}}},
        RunCase{{"--render-mode=retained"}, {{"FERNKIT_RENDER_MODE", "dirty"}},
                {{"render_mode", "retained"}}},
        RunCase{{"--render-mode=prerender"}, {{"FERNKIT_RENDER_MODE", "immediate"}},
                {{"render_mode", "prerender"}}},
        RunCase{{"--render-mode", "immediate", "--prerender"}, {},
                {{"render_mode", "immediate"}, {"prerender", "1"}}},
        RunCase{{"--prerender"}, {{"FERNKIT_RENDER_MODE", "immediate"}}, {{"prerender", "1"}}}));

TEST(ParseRuns, AppOptionNamesAreAcceptedIntoExtraArgs) {
    // A name ending in = accepts any value after it, even an empty one; a name without it must
    // equal the whole argument. The 3 after --depth is kept as an ordinary extra argument.
    const std::vector<std::string> names{"--depth", "--mode="};
    ChildResult accepted = run_in_child({}, [&] {
        return parse_and_describe({"--depth", "3", "--mode=fast", "--mode="}, names);
    });
    EXPECT_EQ(accepted, (ChildResult{"", "", 0, expect_run({{"extra", "[--depth,3,--mode=fast,--mode=]"}})}));

    ChildResult rejected = run_in_child({}, [&] { return parse_and_describe({"--depth=3"}, names); });
    EXPECT_EQ(rejected.err, usage_error("unknown option --depth=3"));
    // Outcome 2 is the error result, and the rejected argument leaves the rest of the record at
    // its defaults.
    EXPECT_EQ(rejected.report, expect_run({{"outcome", "2"}}));
}

// ---- An app without logging columns. ----

TEST(NoLoggingApp, RejectsLoggingAndIntervalWithItsOwnUsage) {
    // A null help text adds no line before the common block, and an empty column list replaces the
    // two logging lines with a single note.
    const std::string usage = "usage: viewer [common options] [app options]\n" + COMMON_OPTIONS_BLOCK +
                              "  --logging/--interval   not supported by this app: one-shot "
                              "file/content\noperation, no sampled state (see README)\n";
    // A bare --logging gets the same answer as one with a file, so support is decided before the
    // missing value is noticed.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--logging", "x.csv"}, "--logging not supported by this app"},
        {{"--logging"}, "--logging not supported by this app"},
        {{"--interval=2"}, "--interval not supported by this app (logging is N/A, see README)"},
    };
    for (const auto& [words, message] : cases) {
        // The init-capture makes an ordinary reference, because C++17 does not let a lambda
        // capture a structured binding directly.
        ChildResult r = run_in_child({}, [&words = words] {
            std::vector<std::string> args{"viewer"};
            args.insert(args.end(), words.begin(), words.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            AppOptions options;
            return std::to_string(static_cast<int>(parse_common_options(
                int(argv.size()), argv.data(), "viewer", "2.0", nullptr, {}, {}, options)));
        });
        // The 0 is the exit status of the child, which ends normally; the parse outcome is the "2"
        // in the report.
        EXPECT_EQ(r, (ChildResult{"", "error: " + message + "\n" + usage, 0, "2"})) << words[0];
    }
}

TEST(BuildUsage, HelpLineOnlyWhenGivenAndColumnsInOrder) {
    // The two column names follow the fixed header fields in the order given, joined by commas.
    const std::string tail_two = "  --logging FILE.csv     CSV log (append; header timestamp,app,event,a,b)\n"
                                 "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
    EXPECT_EQ(build_usage("pidpulse", PIDPULSE_HELP, PIDPULSE_COLUMNS), PIDPULSE_USAGE);
    // An empty help text behaves like a null one: no blank line is left behind.
    EXPECT_EQ(build_usage("x", "", {"a", "b"}),
              "usage: x [common options] [app options]\n" + COMMON_OPTIONS_BLOCK + tail_two);
    // The help text is passed without a newline and build_usage adds it.
    EXPECT_EQ(build_usage("x", "extra help", {"a", "b"}),
              "usage: x [common options] [app options]\nextra help\n" + COMMON_OPTIONS_BLOCK + tail_two);
}

TEST(TakeOptionValue, AfterFirstEqualsElseNextArgument) {
    // Writable arrays are used because argv holds non-const char pointers, to which string
    // literals do not convert.
    char a0[] = "app", a1[] = "--logging=a=b", a2[] = "--logging", a3[] = "--help";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    int index = 1;
    // The value starts after the first =, so later ones belong to it, and the index stays put
    // because no further argument was used.
    EXPECT_EQ(take_option_value(index, 4, argv), "a=b");
    EXPECT_EQ(index, 1);
    index = 2;
    // The index moves from 2 to 3 so that the caller's loop skips the argument just taken, even
    // though it looks like an option.
    EXPECT_EQ(take_option_value(index, 4, argv), "--help");
    EXPECT_EQ(index, 3);
    index = 3;
    // Index 3 is the last of 4 arguments and has no =, so there is no value, and the index must
    // not run past the end.
    EXPECT_EQ(take_option_value(index, 4, argv), std::nullopt);
    EXPECT_EQ(index, 3);
}

}  // namespace
