#pragma once
// The X servers the tests draw on, without GoogleTest, so that the visual checks share it.
#include <sys/types.h>

#include <string>

// CTest counts a test that ends with this status as skipped (SKIP_RETURN_CODE).
constexpr int SKIPPED_STATUS = 77;

// An Xvfb on a display number it picked itself (-displayfd).
struct XvfbProcess {
    pid_t pid = -1;
    std::string display;  // ":N"
};

// Starts Xvfb with one screen of the given "WxHxD"; it also ends when this process ends.
// When it cannot start, the test is skipped: the process ends with SKIPPED_STATUS and the
// reason on stderr.
XvfbProcess start_xvfb_or_skip(const char* screen);
void stop_xvfb(XvfbProcess& server);

// Leaves DISPLAY as it is when it is set. Otherwise starts a private 1280x1024x24 Xvfb on
// the first call, for this process and what it starts, and points DISPLAY at it; skips
// the test when that fails. Either way the process then holds a connection to the server
// until it ends.
void require_x_server();
