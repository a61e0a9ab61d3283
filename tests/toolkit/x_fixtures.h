#pragma once
// Helpers of the drawing tests: a private X server for odd set-ups (another depth, an empty
// font path), the process-wide look set per test, and read-backs of whole rectangles.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/themes.h"
#include "tests/support/canvas.h"
#include "toolkit/look.h"

// An Xvfb of its own, for what the shared test server must not be changed for.
struct PrivateXServer {
    pid_t pid = -1;
    Display* display = nullptr;

    explicit PrivateXServer(const char* screen) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (!number.empty()) display = XOpenDisplay((":" + number).c_str());
    }
    ~PrivateXServer() {
        if (display) XCloseDisplay(display);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
};

// The look is process-wide: every test states the one it wants.
inline void use_look(const char* theme_name) {
    unsetenv("FERNKIT_ROUNDED");
    if (theme_name) {
        apply_rounded_style(find_theme(theme_name));
    } else {
        rounded_look() = RoundedLook{};
    }
}

// 0xRRGGBB words of a rectangle of a drawable, row by row; empty when it cannot be read.
inline std::vector<uint32_t> read_rect(Display* display, Drawable drawable, int x, int y, int width,
                                       int height) {
    std::vector<uint32_t> words;
    XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return words;
    words.reserve(static_cast<std::size_t>(width) * height);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            words.push_back(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFFu);
        }
    }
    XDestroyImage(image);
    return words;
}
