#pragma once
// The app's own window and widgets, assembled once per test program on the test server,
// with the history cleared before each test.
#include <gtest/gtest.h>

#include "app/actions.h"
#include "app/window.h"
#include "engine/sampling.h"
#include "shell/options.h"
#include "tests/support/x_server.h"
#include "toolkit/frame.h"

class AppWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (app().display) return;
        require_x_server();
        ASSERT_TRUE(open_app_window()) << "no X server at DISPLAY";
        finish_app_window();
        XSync(app().display, False);
    }
    void SetUp() override {
        ASSERT_NE(app().display, nullptr);
        RateHistory& history = rate_history();
        clear_history(history);
        history.watch.watching = false;
        history.watch.live = false;
    }
};

inline std::vector<std::string> first_cells(const ListView& table) {
    std::vector<std::string> cells;
    for (const auto& row : table.rows) cells.push_back(row.at(0));
    return cells;
}
