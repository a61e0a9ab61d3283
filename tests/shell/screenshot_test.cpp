// capture_window against the real test server: real windows, files read back from disk.
#include <gtest/gtest.h>

#include "shell/screenshot.h"
#include "tests/support/x_display.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ScreenshotTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("screenshot_test." + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before slicing.
std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns only stdout: the exit status is dropped and a failed popen gives an empty string. A
// caller that needs the outcome has to have it printed, as with "&& echo ok" or "2>&1".
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

TEST_F(ScreenshotTest, OnePixelWindowGivesTheSmallestFile) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    const Window window = make_test_window(display, 1, 1, 0x3366CC);
    const fs::path path = dir / "one.png";
    std::string error;
    ASSERT_TRUE(capture_window(display, window, 0, 0, path, error)) << error;
    XDestroyWindow(display, window);

    const std::vector<uint8_t> expected = {
        0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
        0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0,
        0x90, 0x77, 0x53, 0xDE,
        0, 0, 0, 15, 'I', 'D', 'A', 'T', 0x78, 0x01,
        0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x33, 0x66, 0xCC,
        // Adler-32 of 00 33 66 CC: s1 = 0x0166, s2 = 0x0001 + 0x0034 + 0x009A + 0x0166.
        0x02, 0x35, 0x01, 0x66};
    const std::vector<uint8_t> bytes = read_bytes(path);
    // 72 is 8 bytes of signature, 25 of IHDR, 27 of IDAT and 12 of IEND; the IDAT data is 2 of
    // zlib header, 5 of block header, 4 of row and 4 of checksum. An ASSERT, because the slices
    // below would run past a shorter vector.
    ASSERT_EQ(bytes.size(), 72u);
    // The IDAT and IEND CRCs are left to pngcheck; everything else is fixed.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 56), expected);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 60, bytes.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    EXPECT_NE(run("pngcheck -q '" + path.string() + "' >/dev/null 2>&1 && echo ok"), "");
}

TEST_F(ScreenshotTest, DecodedPixelsMatchTheWindow) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    // 300 x 250 x 3 bytes needs several stored blocks; the square shows rows from columns.
    const Window window = make_test_window(display, 300, 250, 0x102030);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, 0xF0A050);
    XFillRectangle(display, window, gc, 200, 20, 40, 60);
    XFreeGC(display, gc);
    // SetUp makes only dir, so the capture has to create this directory itself.
    const fs::path path = dir / "sub dir" / "window.png";
    std::string error;
    ASSERT_TRUE(capture_window(display, window, 0, 0, path, error)) << error;
    XDestroyWindow(display, window);

    const size_t data = 250u * (1 + 3 * 300);
    // 250 rows of a filter byte and 900 colour bytes make 225250, which needs 4 stored blocks with
    // 5 header bytes each. The other 63 bytes are the one-pixel file's 72 less its 4 data and 5
    // block header bytes: 225333 in all.
    EXPECT_EQ(fs::file_size(path), data + 5 * ((data + 65534) / 65535) + 63);
    const std::string script =
        "from PIL import Image\n"
        "im = Image.open('" + path.string() + "')\n"
        "print(im.mode, im.size, *['%06x' % (r << 16 | g << 8 | b) for r, g, b in\n"
        "      [im.getpixel(p) for p in [(0, 0), (299, 249), (200, 20), (239, 79),\n"
        "                                (240, 20), (200, 80), (20, 200)]]])\n";
    // The square covers x 200 to 239 and y 20 to 79: (239, 79) is its last pixel, (240, 20) and
    // (200, 80) lie just outside, and (20, 200) would hit it if x and y were swapped.
    EXPECT_EQ(run("/usr/bin/python3 -c \"" + script + "\" 2>&1"),
              "RGB (300, 250) 102030 102030 f0a050 f0a050 102030 102030 102030\n");
}

TEST_F(ScreenshotTest, RefusedCapturesWriteNoFile) {
    Display* display = test_display();
    ASSERT_NE(display, nullptr);
    struct Case {
        const char* name;
        int x, width;
        unsigned long background;
        const char* message;
        double min_seconds, max_seconds;
    };
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    // The second window starts 30 pixels before the right edge and is 120 wide, so 90 hang off the
    // screen. Its 0.85 s limit is below the 0.9 s expected of three attempts, so a failure retried
    // that often would not pass.
    const Case cases[] = {
        // Three spaced attempts before black is believed.
        {"black", 0, 64, 0x000000, "screenshot is solid black after retries", 0.9, 3.0},
        // BadMatch from the server must fail softly, at the first attempt.
        {"offscreen", screen_width - 30, 120, 0x808080, "XGetImage failed", 0.3, 0.85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window window = make_test_window(display, c.width, 48, c.background, true, c.x, 0);
        const fs::path path = dir / (std::string(c.name) + ".png");
        std::string error;
        // Started once the window is viewable, so the wait for mapping does not count.
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(capture_window(display, window, 0, 0, path, error));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        XDestroyWindow(display, window);
        EXPECT_EQ(error, c.message);
        EXPECT_GE(seconds, c.min_seconds);
        EXPECT_LT(seconds, c.max_seconds);
        EXPECT_FALSE(fs::exists(path));
    }
}

}  // namespace
