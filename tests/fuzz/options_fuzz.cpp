// Feeds the option parser argument lists cut from the input at NUL and newline bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/options.h"

namespace {

// The parser prints usage and listings on most inputs; stdio goes to /dev/null while it
// runs, but the fuzzer's own reports use the descriptors directly and still show.
struct QuietStdio {
    std::FILE* saved_out = stdout;
    std::FILE* saved_err = stderr;
    QuietStdio() {
        static std::FILE* sink = std::fopen("/dev/null", "w");
        stdout = sink;
        stderr = sink;
    }
    ~QuietStdio() {
        stdout = saved_out;
        stderr = saved_err;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"fuzz"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\0' || c == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (size > 0) words.push_back(word);

    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    AppOptions options;
    QuietStdio quiet;
    parse_common_options(static_cast<int>(words.size()), argv.data(), "pidpulse", "1.0.0",
                         "app options: none (GUI app; common options above)", {"--app", "--app-value="},
                         {"process_count", "procs_running"}, options);
    return 0;
}
