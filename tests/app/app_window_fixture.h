#pragma once
// The app's own window and widgets on the test server: a state and a window of its own for
// every test, closed after it.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/window.h"
#include "tests/support/x_server.h"
#include "toolkit/frame.h"

// Opens app's window as main() does; false without a display.
inline bool open_and_finish(App& app) {
    if (!open_app_window(app)) return false;
    finish_app_window(app);
    XSync(app.display, False);
    return true;
}

// What the window's drawing holds, then the display.
inline void close_window_of(App& app) {
    if (!app.display) return;
    close_app_window(app);
    XCloseDisplay(app.display);
    app.display = nullptr;
}

class AppWindowTest : public ::testing::Test {
protected:
    App app;

    void SetUp() override {
        require_x_server();
        ASSERT_TRUE(open_and_finish(app)) << "no X server at DISPLAY";
    }
    void TearDown() override { close_window_of(app); }
};

// Where a click on a widget lands: the middle of its row's box, in the window.
struct Point {
    int x, y;
};
inline Point centre_of(int widget) {
    const WidgetRow& row = WIDGET_TABLE.at(static_cast<std::size_t>(widget));
    return {row.x + row.width / 2, row.y + row.height / 2};
}

inline std::vector<std::string> first_cells(const ListView& table) {
    std::vector<std::string> cells;
    for (const auto& row : table.rows) cells.push_back(row.at(0));
    return cells;
}
