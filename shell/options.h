#pragma once
// The suite's common command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Theme;

// The window sizes --geometry accepts, bounds included.
constexpr long GEOMETRY_MIN_WIDTH = 200;
constexpr long GEOMETRY_MAX_WIDTH = 7680;
constexpr long GEOMETRY_MIN_HEIGHT = 150;
constexpr long GEOMETRY_MAX_HEIGHT = 4320;

struct AppOptions {
    const Theme* theme = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool fullscreen = false;
    std::string screenshot_path;
    int32_t verbosity = 0;
    std::string logging_path;
    double interval_seconds = 5.0;
    std::string render_mode;
    bool prerender = false;
    std::vector<std::string> extra_args;
};

// The process-wide record, filled once before the display is opened.
AppOptions& app_options();

enum class ParseOutcome : int { run = 0, exit_ok = 1, exit_error = 2 };

// app_options_help may be null. Writes help, version and listings to stdout and every
// error to stderr.
ParseOutcome parse_common_options(int argc, char** argv, const std::string& app_name,
                                  const std::string& version, const char* app_options_help,
                                  const std::vector<std::string>& app_option_names,
                                  const std::vector<std::string>& logging_columns,
                                  AppOptions& options);

std::string build_usage(const std::string& app_name, const char* app_options_help,
                        const std::vector<std::string>& logging_columns);

// Writes "error: " + message, a newline and usage to stderr; always exit_error.
ParseOutcome report_option_error(const std::string& message, const std::string& usage);

// The value of the value-taking option argv[index]: after its first "=", else the next
// argument whatever it is (index then moves past it); none when neither exists.
std::optional<std::string> take_option_value(int& index, int argc, char** argv);
