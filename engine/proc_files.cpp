/*
 * Reads per-task text files under a proc root and picks single values out of them by hand. Every
 * read goes through read_small_file, and the parsers above it search the returned text for a
 * line's label or count its fields. No state is kept between calls: each one opens the file again,
 * so two calls about the same pid can see different moments. A task that has ended, or a line that
 * is absent, comes back as an empty optional, false or a shorter list rather than an error.
 */
#include "engine/proc_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/process_context.h"

namespace {

// What a small file is read into first; as much again each time it is filled.
constexpr std::size_t FIRST_ROOM = 4096;

std::string task_path(const std::string& proc_root, int32_t pid, const char* file) {
    return proc_root + "/" + std::to_string(pid) + "/" + file;
}

// A decimal number at text, moving text past it; nothing when there is none.
std::optional<uint64_t> take_number(const char*& text) {
    while (*text == ' ') ++text;
    // Text has already moved past the blanks here, even when nothing is returned. A newline is not
    // a blank, so a number on the next line is never taken.
    if (*text < '0' || *text > '9') return std::nullopt;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + uint64_t(*text - '0');
    return value;
}

}  // namespace

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Room as the file needs it: a limit far above the usual size costs nothing.
    std::string content(std::min(limit, FIRST_ROOM), '\0');
    std::size_t size = 0;
    bool failed = false;
    while (size < limit) {
        // With a limit of 1 MiB, a 5000-byte file fills the first 4096 bytes, the room grows to
        // 8192, and the second read brings 904 and ends the loop.
        if (size == content.size()) content.resize(std::min(limit, 2 * size));
        const std::size_t room = content.size() - size;
        const ssize_t got = ::read(fd, content.data() + size, room);
        // A signal that interrupts the read before any byte came is no failure: the same read is
        // made again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
        // A /proc file comes whole in one read when there is room: a short one was all.
        if (static_cast<std::size_t>(got) < room) break;
    }
    ::close(fd);
    // A task that ends while its file is read answers ESRCH: it is gone.
    if (failed) return std::nullopt;
    // Cuts off the zero bytes the string was filled with, so that size() is what was read.
    content.resize(size);
    return content;
}

std::optional<std::string> read_command(const std::string& proc_root, int32_t pid) {
    std::optional<std::string> text = read_small_file(task_path(proc_root, pid, "comm"), 64);
    if (!text || text->empty()) return std::nullopt;
    // The kernel ends the name with a newline; one alone leaves an empty name, which is still
    // returned.
    if (text->back() == '\n') text->pop_back();
    return text;
}

// Only the command is required. When status or cgroup gives nothing, the maker keeps the uid or
// service that maker_named gave it.
std::optional<ForkMaker> read_fork_maker(const std::string& proc_root, int32_t pid) {
    std::optional<std::string> command = read_command(proc_root, pid);
    if (!command) return std::nullopt;
    ForkMaker maker = maker_named(std::move(*command));
    if (std::optional<std::string> status = read_small_file(task_path(proc_root, pid, "status"))) {
        // The newline in front ties the label to the start of a line; the 5 added below is the
        // length of both together.
        const std::size_t at = status->find("\nUid:");
        if (at != std::string::npos) {
            const char* text = status->c_str() + at + 5;
            while (*text == '\t') ++text;
            if (std::optional<uint64_t> uid = take_number(text)) maker.uid = uint32_t(*uid);
        }
    }
    // The unified hierarchy's line: "0::/system.slice/cron.service".
    if (std::optional<std::string> cgroup = read_small_file(task_path(proc_root, pid, "cgroup"))) {
        const std::size_t at = cgroup->find("0::");
        // A match inside a line, as in "10::/", is not the unified hierarchy's.
        if (at != std::string::npos && (at == 0 || (*cgroup)[at - 1] == '\n')) {
            const std::size_t end = cgroup->find('\n', at);
            maker.service = service_of_cgroup(cgroup->substr(at + 3, end == std::string::npos
                                                                         ? std::string::npos
                                                                         : end - at - 3));
        }
    }
    return maker;
}

std::optional<TaskStat> parse_task_stat(const std::string& line) {
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    const char* text = line.c_str() + close + 1;
    // After the command: state (field 3), then numbers from ppid (4) to starttime (22).
    while (*text == ' ') ++text;
    if (*text == '\0') return std::nullopt;
    ++text;
    TaskStat stat;
    for (int field = 4; field <= 22; ++field) {
        // Fields 5 to 21 may be negative (tty, priority, nice); only 4 and 22 are kept.
        while (*text == ' ') ++text;
        // The sign is dropped, since take_number would refuse it and the whole line with it: a -1
        // counts as 1 in a field that is skipped.
        if (*text == '-') ++text;
        std::optional<uint64_t> value = take_number(text);
        // A line that ends before field 22 gives nothing, not a half-filled TaskStat.
        if (!value) return std::nullopt;
        if (field == 4) stat.parent = static_cast<int32_t>(*value);
        if (field == 6) stat.session = static_cast<int32_t>(*value);
        if (field == 22) stat.start_ticks = *value;
    }
    return stat;
}

std::optional<TaskStat> read_task_stat(const std::string& proc_root, int32_t pid) {
    std::optional<std::string> line = read_small_file(task_path(proc_root, pid, "stat"), 1024);
    if (!line) return std::nullopt;
    return parse_task_stat(*line);
}

std::optional<int32_t> read_task_group(const std::string& proc_root, int32_t pid) {
    std::optional<std::string> status = read_small_file(task_path(proc_root, pid, "status"));
    if (!status) return std::nullopt;
    const std::size_t at = status->find("\nTgid:");
    if (at == std::string::npos) return std::nullopt;
    const char* text = status->c_str() + at + 6;
    while (*text == '\t') ++text;
    std::optional<uint64_t> group = take_number(text);
    if (!group) return std::nullopt;
    return static_cast<int32_t>(*group);
}

bool reads_as_namespace_init(const std::string& proc_root, int32_t pid) {
    if (pid == 1) return true;
    std::optional<std::string> status = read_small_file(task_path(proc_root, pid, "status"));
    const std::size_t at = status ? status->find("\nNSpid:") : std::string::npos;
    if (at == std::string::npos) return false;
    // "NSpid:\t4242\t1": the pid in each namespace, its own last.
    const char* text = status->c_str() + at + 7;
    std::optional<uint64_t> last;
    for (;;) {
        while (*text == '\t' || *text == ' ') ++text;
        // Stops at the end of the line, so last holds the innermost pid: 1 for "4242 1", 4242 for
        // "4242" alone.
        std::optional<uint64_t> value = take_number(text);
        if (!value) break;
        last = value;
    }
    return last == 1u;
}

std::vector<std::string> read_ancestor_commands(const std::string& proc_root, int32_t pid,
                                                std::size_t limit) {
    std::vector<std::string> commands;
    while (commands.size() < limit) {
        std::optional<TaskStat> stat = read_task_stat(proc_root, pid);
        // A parent of 0 is the top of the tree. Whatever ends the walk, the commands found so far
        // are returned, without the command of the starting pid.
        if (!stat || stat->parent <= 0) break;
        pid = stat->parent;
        std::optional<std::string> command = read_command(proc_root, pid);
        if (!command) break;
        commands.push_back(std::move(*command));
    }
    return commands;
}
