// Messages on standard error: the bytes they quote shown safely, and never a wait.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "engine/message.h"

namespace {

using namespace std::string_literals;

// Bytes that form valid UTF-8 outside the control ranges pass unchanged; each other byte becomes
// \x and two lowercase hex digits. A backslash is not doubled, so the four typed characters \x1b
// and a real ESC byte come out alike: the result is for reading, not for decoding back.
TEST(Printable, EscapesWhatATerminalWouldActOn) {
    struct Case {
        const char* name;
        // A std::string carries its length, so "a\0b"s keeps all three bytes where a plain literal
        // would end at the NUL.
        std::string text;
        std::string shown;
    };
    // Some literals are split because a hex escape takes every hex digit that follows: "\x9b"
    // joined to "1m" would be read as \x9b1.
    const Case cases[] = {
        {"plain text", "logging file a.csv: No such file", "logging file a.csv: No such file"},
        {"backslash stays", "C:\\x1b", "C:\\x1b"},
        {"escape sequence", "\x1b[2J\x1b]0;t\x07", "\\x1b[2J\\x1b]0;t\\x07"},
        {"NUL does not cut", "a\0b"s, "a\\x00b"},
        {"line breaks", "a\r\nb\t", "a\\x0d\\x0ab\\x09"},
        {"DEL", "\x7f", "\\x7f"},
        {"two-byte letter", "r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9"},
        {"three and four bytes", "\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
        {"C1 control as UTF-8", "\xc2\x9b" "1m \xc2\x85", "\\xc2\\x9b" "1m \\xc2\\x85"},
        {"first letter after C1", "\xc2\xa0", "\xc2\xa0"},
        {"lone continuation", "\x9b\x80", "\\x9b\\x80"},
        {"lead byte cut short", "a\xc3", "a\\xc3"},
        {"lead byte before ASCII", "\xe2\x82x", "\\xe2\\x82x"},
        {"overlong", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80\xf5", "\\xf4\\x90\\x80\\x80\\xf5"},
        {"last code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.name;
}

// Descriptor 2 pointed at fd while it lives, and back afterwards.
struct StderrTo {
    // Initialised before the constructor's body runs, so it holds the old descriptor 2 and not fd.
    int saved = dup(2);
    explicit StderrTo(int fd) { dup2(fd, 2); }
    ~StderrTo() {
        dup2(saved, 2);
        close(saved);
    }
};

// Fills a pipe or socket whose other end nobody reads; it stays blocking for the writer.
std::size_t fill(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::size_t filled = 0;
    const std::string chunk(4096, 'x');
    // Ends when the non-blocking write fails for want of room.
    for (ssize_t n; (n = write(fd, chunk.data(), chunk.size())) > 0;) filled += n;
    // A pipe refuses a write of up to PIPE_BUF bytes whole when it does not fit, so single bytes
    // take up whatever room the chunks left.
    for (ssize_t n; (n = write(fd, chunk.data(), 1)) > 0;) filled += n;
    fcntl(fd, F_SETFL, flags);
    return filled;
}

std::string drain(int fd) {
    // The write end may still be open, so a blocking read would wait at the end of the data
    // instead of returning.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    return got;
}

double seconds_to_write(std::initializer_list<std::string_view> parts) {
    const auto begin = std::chrono::steady_clock::now();
    write_message(parts);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

TEST(WriteMessage, APipeWithRoomGetsTheLinesWholeAndEscaped) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string long_text(5000, 'y');
    {
        StderrTo to(ends[1]);
        write_message({"error: ", "logging file x exists with '\x1b\0'"s});
        // Longer than PIPE_BUF (4096 on Linux), so the kernel does not promise to take it in one
        // piece, yet within a pipe's usual 64 KiB, as nothing reads until both messages are in.
        write_message({long_text});
        // The description stays blocking, as the shell left it.
        EXPECT_EQ(fcntl(2, F_GETFL) & O_NONBLOCK, 0);
    }
    EXPECT_EQ(drain(ends[0]), "error: logging file x exists with '\\x1b\\x00'\n" + long_text + "\n");
    close(ends[0]);
    close(ends[1]);
}

TEST(WriteMessage, WhatCannotBeTakenAtOnceIsLeftOut) {
    struct Case {
        const char* name;
        int domain;  // AF_UNIX for a socket pair, 0 for a pipe
        bool reader_gone;
    };
    const Case cases[] = {
        {"full pipe", 0, false},
        {"full socket", AF_UNIX, false},
        {"pipe without a reader", 0, true},
    };
    // As the program does at start: a reader gone is a failed write, not the end.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(c.domain ? socketpair(c.domain, SOCK_STREAM, 0, ends) : pipe(ends), 0);
        const int reader = ends[0];
        const int writer = ends[1];
        // Without a reader the write fails whatever the room, so there is nothing to fill.
        const std::size_t filled = c.reader_gone ? 0 : fill(writer);
        if (c.reader_gone) close(reader);
        {
            StderrTo to(writer);
            // A wait would last until the alarm ends the test.
            alarm(10);
            EXPECT_LT(seconds_to_write({"pidpulse: out of memory"}), 1.0) << c.name;
            alarm(0);
        }
        if (!c.reader_gone) {
            // Exactly the filler comes back: not even the start of the message may have got in.
            EXPECT_EQ(drain(reader).size(), filled) << c.name;
            close(reader);
        }
        close(writer);
    }
    std::signal(SIGPIPE, previous);
}

TEST(WriteMessage, AStoppedTerminalIsNotWaitedOn) {
    int leader = -1;
    int follower = -1;
    ASSERT_EQ(openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
    // Lives until the test returns, so descriptor 2 still refers to the terminal after follower is
    // closed below.
    StderrTo to(follower);
    write_message({"pidpulse: cannot read /proc/stat"});
    char got[64] = {};
    ASSERT_GT(read(leader, got, sizeof got - 1), 0);
    // The terminal's default output processing turns the newline into \r\n.
    EXPECT_STREQ(got, "pidpulse: cannot read /proc/stat\r\n");
    // Output held back (Ctrl-S) is a terminal that takes nothing.
    tcflow(follower, TCOOFF);
    alarm(10);
    EXPECT_LT(seconds_to_write({"pidpulse: cannot read /proc/stat"}), 1.0);
    alarm(0);
    tcflow(follower, TCOON);
    close(leader);
    close(follower);
}

TEST(WriteMessage, ARegularFileGetsEveryMessageInOrder) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        StderrTo to(fileno(file));
        write_message({"screenshot written to ", "a\nb.png"});
        write_message({"pidpulse: ", "out of memory"});
    }
    // The line break inside a part is escaped, so each message stays on one line.
    const std::string expected = "screenshot written to a\\x0ab.png\npidpulse: out of memory\n";
    // Eight bytes to spare, so that output beyond what is expected shows up as a difference.
    std::string got(expected.size() + 8, '\0');
    // Reads from offset 0 whatever the file position, which descriptor 2 shares and the writes
    // have moved.
    got.resize(pread(fileno(file), got.data(), got.size(), 0));
    EXPECT_EQ(got, expected);
    std::fclose(file);
}

}  // namespace
