#include "tests/support/x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The size Debian's xvfb-run gives, so what passes here passes there.
constexpr const char* PRIVATE_SCREEN = "1280x1024x24";

// The server of require_x_server, stopped at exit by the process that started it and by
// none of the children that process forks.
struct PrivateServer {
    XvfbProcess server;
    pid_t owner = getpid();
    ~PrivateServer() {
        if (getpid() == owner) stop_xvfb(server);
    }
};

// A server started without -noreset, as xvfb-run starts it, resets whenever its last
// client leaves and drops a client that connects meanwhile. One connection held for the
// life of the process keeps it from resetting under the test; the first one may need a
// few tries.
void hold_a_connection() {
    static Display* held = [] {
        Display* display = nullptr;
        for (int attempt = 0; attempt < 100 && !display; ++attempt) {
            if (attempt > 0) usleep(20000);
            display = XOpenDisplay(nullptr);
        }
        return display;
    }();
    (void)held;
}

// -1 when Xvfb did not start; else its pid, and its display number in number.
pid_t spawn_xvfb(const char* screen, std::string& number) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // Made before fork: the child of a threaded process may only make plain system calls.
    std::string fd = std::to_string(fds[1]);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A test that crashes or is killed by CTest's timeout takes its server along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        fcntl(fds[1], F_SETFD, 0);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (pid > 0 && number.empty()) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

}  // namespace

XvfbProcess start_xvfb_or_skip(const char* screen) {
    std::string number;
    pid_t pid = spawn_xvfb(screen, number);
    if (pid < 0) {
        std::fflush(stdout);
        std::fputs("skipped: no X server: Xvfb could not be started (Debian: xvfb)\n", stderr);
        _exit(SKIPPED_STATUS);
    }
    return XvfbProcess{pid, ":" + number};
}

void stop_xvfb(XvfbProcess& server) {
    if (server.pid <= 0) return;
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
}

void require_x_server() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        static PrivateServer private_server{start_xvfb_or_skip(PRIVATE_SCREEN)};
        setenv("DISPLAY", private_server.server.display.c_str(), 1);
    }
    hold_a_connection();
}
