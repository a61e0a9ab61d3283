/*
 * Holds the full texts that pidpulse prints, so that tests can compare whole outputs instead of
 * looking for fragments. The common block is a constant of its own because it is spliced into the
 * usage text here and into those of other app names in the tests. It has to stay above
 * PIDPULSE_USAGE, which reads it while being initialised.
 */
#pragma once
// The program's own texts, written out byte for byte.

#include <string>

// The twelve lines every app's usage text shares.
inline const std::string COMMON_OPTIONS_BLOCK =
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

// The common block sits between the app's own help lines and the two logging lines. The CSV header
// in the logging line is the fixed timestamp,app,event followed by the app's columns, so a change
// to PIDPULSE_COLUMNS must be repeated here.
inline const std::string PIDPULSE_USAGE =
    "usage: pidpulse [common options] [app options]\n"
    "app options: --who (name the commands that fork, per sample; GUI app; common options above)\n"
    "  --console              no window and no X: the watch on stdout (not with --screenshot)\n"
    "  --metrics FILE         Prometheus text file, replaced after every sample\n" +
    COMMON_OPTIONS_BLOCK +
    "  --logging FILE.csv     CSV log (append; header timestamp,app,event,process_count,procs_running)\n"
    "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";

// Expected on stdout with status 0 for a bare --theme, and on stderr after an error line for an
// unknown name. The last line ends in a newline too, since theme_error adds nothing after it.
inline const std::string THEME_LISTING =
    "Available themes (--theme <name> or FERNKIT_THEME=<name>):\n"
    "  github-dark          GitHub Primer dark; most-installed VS Code color theme family. (dark)\n"
    "  one-dark             Atom One Dark blue-grey dark theme. (dark)\n"
    "  dracula              Dark purple-grey with candy-bright pink, purple, green and cyan. (dark)\n"
    "  monokai              Sublime-era olive-black with hot pink, lime and orange. (dark)\n"
    "  tokyo-night          Deep blue-black city-night palette with neon blue and violet. (dark)\n"
    "  catppuccin-mocha     Soothing pastel dark flavour of Catppuccin. (dark)\n"
    "  nord                 Arctic north-bluish polar-night and frost palette. (dark)\n"
    "  solarized-dark       CIELAB-designed low-contrast teal-on-navy classic. (dark)\n"
    "  gruvbox-dark         Warm retro-groove browns, cream, mustard and orange. (dark)\n"
    "  github-light         GitHub Primer light; familiar white and blue-grey. (light)\n"
    "  catppuccin-latte     Pastel light flavour of Catppuccin. (light)\n"
    "  solarized-light      Ink-on-cream Solarized counterpart sharing the accent set. (light)\n";
