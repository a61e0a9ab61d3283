#include "engine/message.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// Bytes of the well-formed UTF-8 sequence at text[at], or 0 when there is none there
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range the second byte must fall in
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    }
    return length;
}

// Calls put(data, size) with the pieces of text as printable shows it.
template <typename Put>
void escape(std::string_view text, Put&& put) {
    static constexpr char HEX[] = "0123456789abcdef";
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        std::size_t length = c >= 0x20 && c < 0x7f ? 1 : c >= 0x80 ? utf8_length(text, at) : 0;
        // U+0080 to U+009F: C2 80 to C2 9F, which a terminal may take as a control.
        if (length == 2 && c == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0)
            length = 0;
        if (length > 0) {
            put(text.data() + at, length);
            at += length;
            continue;
        }
        const char escaped[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 0xf]};
        put(escaped, sizeof escaped);
        ++at;
    }
}

// Where a message goes: stderr itself where a write cannot wait (a regular file,
// /dev/null); a socket, sent to without waiting; a pipe or a terminal through a
// descriptor of its own that never waits.
struct Destination {
    int fd = STDERR_FILENO;
    bool own = false;        // opened here, closed after the message
    bool socket = false;     // sent with MSG_DONTWAIT instead
    bool poll_first = false; // no descriptor of its own: written only when poll says so
};

Destination destination() {
    Destination to;
    struct stat info {};
    if (fstat(STDERR_FILENO, &info) != 0) return to;
    if (S_ISSOCK(info.st_mode)) {
        to.socket = true;
    } else if (S_ISFIFO(info.st_mode) || (S_ISCHR(info.st_mode) && isatty(STDERR_FILENO))) {
        // A description of its own, so that O_NONBLOCK does not reach the shell's.
        to.fd = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        to.own = to.fd >= 0;
        if (!to.own) {
            to.fd = STDERR_FILENO;
            to.poll_first = true;
        }
    }
    return to;
}

// False once stderr has not taken something: the rest of the message is left out.
bool put(const Destination& to, const char* data, std::size_t size) {
    while (size > 0) {
        if (to.poll_first) {
            pollfd ready{to.fd, POLLOUT, 0};
            if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return false;
        }
        // At most PIPE_BUF bytes: what a pipe takes whole once poll finds room.
        const std::size_t chunk = size < PIPE_BUF ? size : PIPE_BUF;
        const ssize_t n = to.socket ? send(to.fd, data, chunk, MSG_DONTWAIT | MSG_NOSIGNAL)
                                    : write(to.fd, data, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    escape(text, [&](const char* data, std::size_t size) { shown.append(data, size); });
    return shown;
}

namespace {

// Sends what fill(add) adds, never waiting, through one destination.
template <typename Fill>
void send_to_stderr(Fill&& fill) {
    const Destination to = destination();
    // Up to PIPE_BUF bytes go out in one write, so a line reaches a pipe whole.
    char buffer[PIPE_BUF];
    std::size_t used = 0;
    bool taken = true;
    // A piece that does not fit starts the next write; only a longer one is split.
    const auto add = [&](const char* data, std::size_t size) {
        while (size > 0) {
            if (used > 0 && used + size > sizeof buffer) {
                taken = taken && put(to, buffer, used);
                used = 0;
            }
            const std::size_t n = std::min(size, sizeof buffer - used);
            std::memcpy(buffer + used, data, n);
            used += n;
            data += n;
            size -= n;
        }
    };
    fill(add);
    if (taken) put(to, buffer, used);
    if (to.own) close(to.fd);
}

}  // namespace

void write_message(std::initializer_list<std::string_view> parts) {
    send_to_stderr([&](const auto& add) {
        for (std::string_view part : parts) escape(part, add);
        add("\n", 1);
    });
}

void write_text(std::string_view text) {
    send_to_stderr([&](const auto& add) { add(text.data(), text.size()); });
}
