#include "shell/csv_log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// fgets with a 4096-byte buffer reads at most this much of the first line.
constexpr int HEADER_READ_MAX = 4095;

std::string header_line(const CsvLog& log) {
    std::string header = "timestamp,app,event";
    for (const std::string& column : log.columns) header += "," + column;
    return header;
}

// The first line of f without its line break, read byte by byte so that a NUL inside it
// cannot cut the comparison short; nothing when the file is empty.
bool read_first_line(std::FILE* f, std::string& line) {
    line.clear();
    int c = 0;
    while (line.size() < static_cast<size_t>(HEADER_READ_MAX) && (c = std::getc(f)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (line.empty()) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return true;
}

// True when the file has content whose last byte is not a line break: a header or row
// left without one would otherwise swallow the first row this run appends.
bool ends_mid_line(std::FILE* f) {
    if (std::fseek(f, -1, SEEK_END) != 0) return false;
    return std::getc(f) != '\n';
}

}  // namespace

bool CsvLog::open(const std::string& path, const std::string& app_name,
                  const std::vector<std::string>& column_names, std::string& error) {
    app = app_name;
    columns = column_names;
    make_parent_dirs(path);

    const std::string expected = header_line(*this);
    bool header_present = false;
    bool needs_line_break = false;
    if (std::FILE* existing = std::fopen(path.c_str(), "r")) {
        std::string first;
        if (read_first_line(existing, first)) {
            if (first != expected) {
                std::fclose(existing);
                error = "logging file " + path + " exists with different header '" + first +
                        "', expected '" + expected + "'; refusing to append/truncate";
                return false;
            }
            header_present = true;
            needs_line_break = ends_mid_line(existing);
        }
        std::fclose(existing);
    }

    std::FILE* appended = std::fopen(path.c_str(), "a");
    if (appended == nullptr) {
        error = "cannot open logging file " + path + ": " + std::strerror(errno);
        return false;
    }
    file = appended;
    closed = false;
    if (needs_line_break) std::fputc('\n', file);
    if (!header_present) std::fprintf(file, "%s\n", expected.c_str());
    std::fflush(file);
    return true;
}

void CsvLog::append_row(const std::vector<std::string>& values, const std::string& event,
                        std::time_t now) {
    if (file == nullptr) return;
    std::tm utc{};
    gmtime_r(&now, &utc);
    char timestamp[64];
    if (std::strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        timestamp[0] = '\0';
    std::fprintf(file, "%s,%s,%s", timestamp, app.c_str(), event.c_str());
    for (size_t i = 0; i < columns.size(); ++i)
        std::fprintf(file, ",%s", i < values.size() ? values[i].c_str() : "");
    std::fputc('\n', file);
    std::fflush(file);
}

void CsvLog::close_with_shutdown() {
    if (file == nullptr || closed) return;
    append_row({}, "shutdown");
    std::fclose(file);
    file = nullptr;
    closed = true;
}

CsvLog& csv_log() {
    static CsvLog* const log = new CsvLog;
    return *log;
}

std::mutex& log_mutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

void make_parent_dirs(const std::string& path) {
    const size_t last_slash = path.rfind('/');
    if (last_slash == std::string::npos || last_slash == 0) return;
    const std::string dir = path.substr(0, last_slash);
    std::string prefix;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') {
            prefix.push_back(dir[i]);
            continue;
        }
        // An empty prefix only becomes "/", so the root is never created. Existing
        // directories and failures alike are ignored: a real problem surfaces when the
        // file itself cannot be opened.
        if (!prefix.empty() && prefix != ".") ::mkdir(prefix.c_str(), 0777);
        prefix.push_back('/');
    }
}
