"""--screenshot end to end: the PNG the real binary writes of its own window, checked by
pngcheck and by PIL against an independent capture, and every way the capture can fail."""

import math
import os
import shutil
import stat
import struct
import subprocess
import tempfile
import time
import unittest

from PIL import Image, ImageChops

from background_e2e import HEADER, SAMPLE_ROW, SHUTDOWN_ROW, log_lines
from pidpulse_harness import BUTTONS, PrivateX, PrivateXTestCase

WIDTH, HEIGHT = 960, 680  # the default window size
# Parts of the window that no new sample redraws differently: the title, the buttons and
# the bare background around the widgets (left, right and below them).
STEADY_REGIONS = {
    "title": (20, 12, 940, 38),
    "buttons": BUTTONS,
    "left margin": (0, 0, 18, HEIGHT),
    "right margin": (942, 0, WIDTH, HEIGHT),
    "bottom margin": (0, 630, WIDTH, HEIGHT),
}


def png_file_size(width, height):
    data = height * (1 + 3 * width)
    return data + 5 * math.ceil(data / 65535) + 63


class ScreenshotTest(PrivateXTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The pointer stays off the window, so nothing shows a hover or a crosshair.
        cls.x.run_tool(["xdotool", "mousemove", "1910", "1070"], check=True)

    def setUp(self):
        self.dir = self.temp_dir("pidpulse-screenshot-")

    def start(self, *args, find_window=False):
        return super().start(*args, find_window=find_window)

    def test_the_window_is_written_two_seconds_after_start(self):
        for quiet in [False, True]:
            with self.subTest(quiet=quiet):
                path = os.path.join(self.dir, "shots", "quiet%d.png" % quiet)
                started = time.monotonic()
                app = self.start("--screenshot", path, *(["--quiet"] if quiet else []),
                                 find_window=True)
                # Well before the capture is due, once the first frame is on screen.
                time.sleep(max(0.0, started + 1.0 - time.monotonic()))
                reference = app.image()
                self.assertEqual(app.wait(), 0, app.stderr())
                took = time.monotonic() - started
                self.assertGreaterEqual(took, 2.0)
                self.assertLess(took, 4.0)
                self.assertEqual(app.stderr(), "" if quiet else "screenshot written to %s\n" % path)

                checked = subprocess.run(["pngcheck", path], capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                with open(path, "rb") as f:
                    head = f.read(33)
                self.assertEqual(struct.unpack(">II", head[16:24]), (WIDTH, HEIGHT))
                self.assertEqual(os.path.getsize(path), png_file_size(WIDTH, HEIGHT))
                with Image.open(path) as shot:
                    self.assertEqual((shot.mode, shot.size), ("RGB", (WIDTH, HEIGHT)))
                    self.assertEqual(reference.size, shot.size)
                    for name, box in STEADY_REGIONS.items():
                        difference = ImageChops.difference(shot.crop(box), reference.crop(box))
                        self.assertIsNone(difference.getbbox(), name)
                    # Not a blank capture: the title has text in it.
                    self.assertGreater(len(shot.crop(STEADY_REGIONS["title"]).getcolors(4096)), 1)

    def test_with_logging_the_rows_stop_at_the_capture(self):
        log = os.path.join(self.dir, "both.csv")
        path = os.path.join(self.dir, "both.png")
        app = self.start("--logging", log, "--interval", "0.5", "--screenshot", path)
        self.assertEqual(app.wait(timeout=15), 0, app.stderr())
        self.assertEqual(app.stderr(), "screenshot written to %s\n" % path)
        lines = log_lines(log)
        # Rows at 0, 0.5, 1.0 and 1.5 s; at 2 s the capture comes first and ends the run.
        self.assertEqual(len(lines), 6, lines)
        self.assertEqual(lines[0], HEADER)
        for row in lines[1:5]:
            self.assertRegex(row, "^" + SAMPLE_ROW.pattern + "$")
        self.assertRegex(lines[5], "^" + SHUTDOWN_ROW.pattern + "$")
        self.assertEqual(os.path.getsize(path), png_file_size(WIDTH, HEIGHT))

    def failed_run(self, path, *args):
        """A run with a capture that must fail: its stderr, the log's rows after it."""
        log = os.path.join(self.dir, "failed.csv")
        if os.path.exists(log):
            os.remove(log)
        app = self.start("--logging", log, "--interval", "3600", "--screenshot", path, *args)
        self.assertEqual(app.wait(timeout=15), 1, app.stderr())
        lines = log_lines(log)
        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[1], "^" + SAMPLE_ROW.pattern + "$")
        self.assertRegex(lines[2], "^" + SHUTDOWN_ROW.pattern + "$")
        return app.stderr()

    def test_a_path_that_cannot_be_written_fails_with_status_1(self):
        plain = os.path.join(self.dir, "plain")
        with open(plain, "wb"):
            pass
        # A device of our own like /dev/full: opens fine, every write fails.
        full = os.path.join(self.dir, "full")
        try:
            os.mknod(full, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
        except PermissionError:
            full = None
        # FIFOs: one that nobody opens, one whose reader never reads. Waiting for either
        # would freeze the window and keep SIGTERM from ending the run.
        unopened = os.path.join(self.dir, "unopened.png")
        unread = os.path.join(self.dir, "unread.png")
        for fifo in [unopened, unread]:
            os.mkfifo(fifo)
        reader = os.open(unread, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        for path in [os.path.join(plain, "shot.png"), full, unopened, unread]:
            if path is None:
                continue
            with self.subTest(path=path):
                self.assertEqual(self.failed_run(path), "error: cannot write screenshot %s\n" % path)
        self.assertFalse(os.path.exists(os.path.join(plain, "shot.png")))
        if full:
            self.assertTrue(stat.S_ISCHR(os.stat(full).st_mode))
        for fifo in [unopened, unread]:
            self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_a_window_partly_off_screen_fails_softly(self):
        # 2500 x 1400 at (20, 20) reaches past the 1920 x 1080 screen: the server refuses
        # the read with BadMatch, which must not become Xlib's fatal error exit.
        path = os.path.join(self.dir, "big.png")
        self.assertEqual(self.failed_run(path, "--geometry", "2500x1400"),
                         "error: XGetImage failed\n")
        self.assertFalse(os.path.exists(path))


THEMED = ("--theme", "github-dark")


class OtherDisplaysTest(unittest.TestCase):
    """Displays that are not 24-bit TrueColor: the PNG holds the colours on the screen,
    decoded through the visual's masks or its colormap, as an independent capture sees
    them (ImageMagick may round a channel of fewer than 8 bits one level lower)."""

    # name, depth, server arguments, pidpulse arguments, the bare margin's colour if known
    CASES = [
        ("16-bit TrueColor", 16, (), (), (255, 255, 255)),
        ("16-bit TrueColor, themed", 16, (), THEMED, None),
        ("8-bit PseudoColor, themed", 8, (), THEMED, (0x0d, 0x11, 0x17)),
        ("8-bit StaticGray", 8, ("-cc", "0"), (), (255, 255, 255)),
        ("24-bit DirectColor, themed", 24, ("-cc", "5"), THEMED, (0x0d, 0x11, 0x17)),
        ("30-bit TrueColor, themed", 30, (), THEMED, None),
    ]

    def test_the_png_holds_the_colours_on_the_screen(self):
        directory = tempfile.mkdtemp(prefix="pidpulse-depths-")
        self.addCleanup(shutil.rmtree, directory)
        for name, depth, server_args, args, margin in self.CASES:
            with self.subTest(name):
                x = PrivateX(1024, 768, depth=depth, server_args=server_args)
                self.addCleanup(x.stop)
                x.run_tool(["xdotool", "mousemove", "1020", "760"], check=True)
                path = os.path.join(directory, "%d-%s.png" % (depth, "-".join(server_args)))
                started = time.monotonic()
                app = x.start_pidpulse("--screenshot", path, *args)
                time.sleep(max(0.0, started + 1.0 - time.monotonic()))
                reference = app.image()
                self.assertEqual(app.wait(), 0, app.stderr())
                self.assertEqual(app.stderr(), "screenshot written to %s\n" % path)
                with Image.open(path) as shot:
                    shot = shot.convert("RGB")
                for region, box in STEADY_REGIONS.items():
                    difference = ImageChops.difference(shot.crop(box), reference.crop(box))
                    self.assertLessEqual(max(high for _, high in difference.getextrema()), 1,
                                         region)
                if margin:
                    self.assertEqual(shot.getpixel((5, 300)), margin)
                x.stop()


if __name__ == "__main__":
    unittest.main()
