#include "shell/csv_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// fgets with a 4096-byte buffer reads at most this much of the first line.
constexpr std::size_t HEADER_READ_MAX = 4095;

std::string header_line(const CsvLog& log) {
    std::string header = "timestamp,app,event";
    for (const std::string& column : log.columns) header += "," + column;
    return header;
}

// The first line of the file without its line break, read from its start so that a NUL
// inside it cannot cut the comparison short; nothing when the file is empty.
bool read_first_line(int fd, std::string& line) {
    line.assign(HEADER_READ_MAX, '\0');
    std::size_t got = 0;
    while (got < line.size()) {
        const ssize_t n = pread(fd, line.data() + got, line.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    line.resize(got);
    if (line.empty()) return false;
    if (const std::size_t end = line.find('\n'); end != std::string::npos) line.resize(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return true;
}

// True when the file has content whose last byte is not a line break: a header or row
// left without one would otherwise swallow the first row this run appends.
bool ends_mid_line(int fd) {
    struct stat info {};
    char last = '\n';
    return fstat(fd, &info) == 0 && info.st_size > 0 &&
           pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

bool refuse_unsuitable(int fd, const std::string& path, std::string& error) {
    const char* why = unsuitable_file(fd);
    if (*why == '\0') return false;
    error = "logging file " + path + " is " + why + "; refusing to log to it";
    return true;
}

// What the file needs before this run's first row: the header when it is empty, a line
// break when it ends mid-line. False when it starts with another header.
bool needed_start(int fd, const std::string& path, const std::string& expected,
                  std::string& start, std::string& error) {
    std::string first;
    start.clear();
    if (!read_first_line(fd, first)) {
        start.append(expected).append("\n");
        return true;
    }
    if (first != expected) {
        error = "logging file " + path + " exists with different header '" + first +
                "', expected '" + expected + "'; refusing to append/truncate";
        return false;
    }
    if (ends_mid_line(fd)) start.push_back('\n');
    return true;
}

// Runs that share a log take turns through an advisory lock on it, so that looking at
// what the file holds and the write that follows are one step. A holder that keeps it
// for a second is not waited for any longer: the write goes ahead without it.
constexpr int LOCK_TRIES = 100;
constexpr long LOCK_NAP_NANOSECONDS = 10L * 1000 * 1000;

struct FileLock {
    int fd;
    bool held = false;
    explicit FileLock(int file) : fd(file) {
        for (int i = 0; i < LOCK_TRIES; ++i) {
            held = flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (held || errno != EWOULDBLOCK) return;  // or a file that takes no locks
            timespec nap{0, LOCK_NAP_NANOSECONDS};
            nanosleep(&nap, nullptr);
        }
    }
    ~FileLock() {
        if (held) flock(fd, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
};

// Appends text with as many writes as it takes. A write that fails, after a short one
// or at once, leaves a regular file cut back to its size before (before is its fstat), so
// it keeps whole lines only.
bool append_whole(int fd, const std::string& text, const struct stat& before,
                  std::string& reason) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        reason = n < 0 ? std::strerror(errno) : "nothing written";
        if (done > 0 && S_ISREG(before.st_mode)) {
            // Nothing to do if even this fails; the next row tries again all the same.
            [[maybe_unused]] const int cut = ftruncate(fd, before.st_size);
        }
        return false;
    }
    return true;
}

}  // namespace

// Opening or reading a FIFO or a terminal waits for the other side, and neither keeps
// what is written; standard output has the console lines, which would run into it.
const char* unsuitable_file(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return "";
    if (S_ISFIFO(info.st_mode)) return "a FIFO, not a regular file";
    if (S_ISSOCK(info.st_mode)) return "a socket, not a regular file";
    if (isatty(fd)) return "a terminal, not a regular file";
    struct stat out {};
    if (S_ISREG(info.st_mode) && fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == info.st_dev &&
        out.st_ino == info.st_ino)
        return "the same file as standard output";
    return "";
}

bool CsvLog::open(const std::string& log_path, const std::string& app_name,
                  const std::vector<std::string>& column_names, std::string& error) {
    path = log_path;
    app = app_name;
    columns = column_names;
    make_parent_dirs(path);

    // Both opens are non-blocking, so that a FIFO or a terminal is refused, not waited on.
    const std::string expected = header_line(*this);
    // Until the file is read, it is a new one, which needs the header.
    std::string start;
    start.append(expected).append("\n");
    int existing = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (existing >= 0 && (refuse_unsuitable(existing, path, error) ||
                          !needed_start(existing, path, expected, start, error))) {
        ::close(existing);
        return false;
    }

    const int appended = ::open(path.c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                0666);
    if (appended < 0) {
        error = "cannot open logging file " + path + ": " + std::strerror(errno);
        if (existing >= 0) ::close(existing);
        return false;
    }
    if (refuse_unsuitable(appended, path, error)) {
        ::close(appended);
        if (existing >= 0) ::close(existing);
        return false;
    }
    fcntl(appended, F_SETFL, fcntl(appended, F_GETFL) & ~O_NONBLOCK);
    if (existing < 0)
        existing = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    bool ok = true;
    std::string reason;
    {
        // Another run may have started the file since it was read: look again, in turn.
        FileLock lock(appended);
        if (existing >= 0) ok = needed_start(existing, path, expected, start, error);
        struct stat before {};
        if (ok && fstat(appended, &before) != 0) before = {};
        if (ok && !append_whole(appended, start, before, reason)) {
            error = "cannot write logging file " + path + ": " + reason;
            ok = false;
        }
    }
    if (existing >= 0) ::close(existing);
    if (!ok) {
        ::close(appended);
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
    FileLock lock(fd);
    // A log emptied under a running app (rotated by truncate or "> file") gets its header
    // back first, so the file stays one that the next run takes.
    struct stat info {};
    if (fstat(fd, &info) != 0) info = {};
    if (S_ISREG(info.st_mode) && info.st_size == 0) row.insert(0, header_line(*this).append("\n"));
    // The row goes out whole or not at all: what a full disk cuts short is taken back.
    std::string reason;
    if (append_whole(fd, row, info, reason)) return true;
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
