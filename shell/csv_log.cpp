#include "shell/csv_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// What a log must not be, as the refusal names it; empty when the file will do. Opening
// or reading a FIFO or a terminal waits for the other side, and neither keeps the rows.
const char* unsuitable_kind(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return "";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    if (isatty(fd)) return "a terminal";
    return "";
}

std::string refusal(const std::string& path, const char* kind) {
    return "logging file " + path + " is " + kind + ", not a regular file; refusing to log to it";
}

// Appends text with as many writes as it takes. A write that fails, after a short one
// or at once, leaves the file cut back to its size before, so it keeps whole lines only.
bool append_whole(int fd, const std::string& text, std::string& reason) {
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        reason = n < 0 ? std::strerror(errno) : "nothing written";
        if (done > 0 && regular) {
            // Nothing to do if even this fails; the next row tries again all the same.
            [[maybe_unused]] const int cut = ftruncate(fd, info.st_size);
        }
        return false;
    }
    return true;
}

}  // namespace

bool CsvLog::open(const std::string& log_path, const std::string& app_name,
                  const std::vector<std::string>& column_names, std::string& error) {
    path = log_path;
    app = app_name;
    columns = column_names;
    make_parent_dirs(path);

    // Both opens are non-blocking, so that a FIFO or a terminal is refused, not waited on.
    const std::string expected = header_line(*this);
    bool header_present = false;
    bool needs_line_break = false;
    const int existing = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (existing >= 0) {
        if (const char* kind = unsuitable_kind(existing); *kind != '\0') {
            ::close(existing);
            error = refusal(path, kind);
            return false;
        }
        std::FILE* f = fdopen(existing, "r");
        if (f == nullptr) {
            error = "cannot open logging file " + path + ": " + std::strerror(errno);
            ::close(existing);
            return false;
        }
        std::string first;
        if (read_first_line(f, first)) {
            if (first != expected) {
                std::fclose(f);
                error = "logging file " + path + " exists with different header '" + first +
                        "', expected '" + expected + "'; refusing to append/truncate";
                return false;
            }
            header_present = true;
            needs_line_break = ends_mid_line(f);
        }
        std::fclose(f);
    }

    const int appended = ::open(path.c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                0666);
    if (appended < 0) {
        error = "cannot open logging file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (const char* kind = unsuitable_kind(appended); *kind != '\0') {
        ::close(appended);
        error = refusal(path, kind);
        return false;
    }
    fcntl(appended, F_SETFL, fcntl(appended, F_GETFL) & ~O_NONBLOCK);
    const std::string start =
        std::string(needs_line_break ? "\n" : "").append(header_present ? "" : expected + "\n");
    std::string reason;
    if (!append_whole(appended, start, reason)) {
        ::close(appended);
        error = "cannot write logging file " + path + ": " + reason;
        return false;
    }
    fd = appended;
    closed = false;
    return true;
}

bool CsvLog::append_row(const std::vector<std::string>& values, const std::string& event,
                        std::time_t now) {
    if (fd < 0) return true;
    std::tm utc{};
    gmtime_r(&now, &utc);
    char timestamp[64];
    if (std::strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        timestamp[0] = '\0';
    std::string row = std::string(timestamp) + "," + app + "," + event;
    for (size_t i = 0; i < columns.size(); ++i) row += "," + (i < values.size() ? values[i] : "");
    row += "\n";
    // The row goes out whole or not at all: what a full disk cuts short is taken back.
    std::string reason;
    if (append_whole(fd, row, reason)) return true;
    write_error = "cannot write logging file " + path + ": " + reason;
    return false;
}

bool CsvLog::close_with_shutdown() {
    if (fd < 0 || closed) return true;
    const bool written = append_row({}, "shutdown");
    ::close(fd);
    fd = -1;
    closed = true;
    return written;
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
