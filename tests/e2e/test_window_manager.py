"""pidpulse under a real window manager (openbox): the example run and the close key,
a themed window moved partly off-screen while it draws, and a window part that was
covered or off-screen, which must not get an old picture back when it shows again."""

import os
import re
import subprocess
import tempfile
import time
import unittest

from pidpulse_harness import (BOOT_LINE, EXAMPLE, EXAMPLE_LINES, REFRESH, SAMPLE_LINE, STOP, TITLE,
                              PrivateX, wait_until)

SCREEN = (1920, 1080)
RENDER_MODES = ["retained", "dirty", "immediate"]
# Inside the window but on no widget: pointer motion there only draws a fresh frame.
EMPTY_SPOT = (700, 650)
STATUS_STRIP = (20, 40, 940, 66)  # the status label, whose text Stop changes


class WindowManagerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = PrivateX(window_manager=True)

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def start(self, *args):
        app = self.x.start_pidpulse(*args)
        self.addCleanup(app.kill)
        app.wait_line(BOOT_LINE)
        return app

    def close_with_the_window_manager(self, app):
        """Alt+F4, openbox's own close: it sends the window WM_DELETE_WINDOW."""
        # Once in a whole test run on 15 busy cores the close key went unanswered for 10 s.
        # The key is pressed a second time then: a program that hangs on close ignores
        # both and still fails here.
        for attempt in range(2):
            app.xdotool("windowactivate", "--sync", str(app.window))
            app.xdotool("key", "alt+F4")
            try:
                status = app.wait(5)
                break
            except subprocess.TimeoutExpired:
                if attempt:
                    raise
        self.assertEqual(status, 0, app.stderr())
        self.assertEqual(app.stderr(), "")

    def samples_keep_coming(self, app, count=2):
        start = app.line_count()
        for _ in range(count):
            start = app.wait_line(SAMPLE_LINE, start, timeout=5) + 1
        self.assertIsNone(app.process.poll())

    def test_example_data_and_close(self):
        app = self.start()
        app.click(*EXAMPLE)
        end = app.wait_line(re.escape(EXAMPLE_LINES[-1]))
        self.assertEqual(app.lines[end - 10:end + 1], EXAMPLE_LINES)
        # Sampling stopped with the example: a quiet second brings no sample line.
        time.sleep(1.5)
        self.assertEqual(app.line_count(), end + 1, app.lines[end + 1:])
        self.close_with_the_window_manager(app)

    def test_themed_window_partly_off_screen_keeps_running(self):
        app = self.start("--theme", "github-dark")
        # (position, what to do there): buttons are clicked where they are on the screen,
        # elsewhere the pointer moves over the visible part of the graph.
        moves = [((1700, 100), [("click", STOP), ("click", REFRESH)]),
                 ((-500, 300), [("move", (700, 150)), ("move", (750, 160))]),
                 ((200, 700), [("move", (400, 150)), ("move", (450, 180))]),
                 ((1500, -200), [("click", REFRESH)])]
        for (x, y), actions in moves:
            with self.subTest(position=(x, y)):
                app.xdotool("windowmove", "--sync", str(app.window), str(x), str(y))
                left, top, width, height = app.geometry()
                self.assertTrue(left < 0 or top < 0 or left + width > SCREEN[0]
                                or top + height > SCREEN[1], (left, top, width, height))
                for kind, (px, py) in actions:
                    getattr(app, kind)(px, py)
                self.samples_keep_coming(app)
        self.close_with_the_window_manager(app)

    def assert_shows_a_fresh_frame(self, app, what):
        """The window as the exposure left it equals the window after a full frame."""
        time.sleep(0.5)  # the exposure is answered
        repaired = app.image()
        app.move(*EMPTY_SPOT)
        time.sleep(0.5)  # the motion's full frame is drawn
        fresh = app.image()
        if repaired.tobytes() != fresh.tobytes():
            folder = tempfile.mkdtemp(prefix="pidpulse-exposed-")
            repaired.save(os.path.join(folder, "repaired.png"))
            fresh.save(os.path.join(folder, "fresh.png"))
            differing = sum(a != b for a, b in zip(repaired.getdata(), fresh.getdata()))
            self.fail("%s: %d pixels differ from a fresh frame (images in %s)"
                      % (what, differing, folder))

    def in_each_render_mode(self, check):
        """check(app) on a pidpulse in each render mode, one at a time."""
        for mode in RENDER_MODES:
            with self.subTest(render_mode=mode):
                app = self.start("--render-mode", mode)
                try:
                    check(app)
                    self.close_with_the_window_manager(app)
                finally:
                    app.kill()
                    wait_until(lambda: not self.x.run_tool(
                        ["xdotool", "search", "--name", "^" + TITLE + "$"]), 5)

    def test_uncovered_part_shows_the_current_frame(self):
        def check(app):
            app.xdotool("windowmove", "--sync", str(app.window), "100", "100")
            app.wait_line(SAMPLE_LINE)
            left, top, _, _ = app.geometry()
            x0, y0, x1, y1 = STATUS_STRIP
            geometry = "%dx%d+%d+%d" % (x1 - x0, y1 - y0, left + x0, top + y0)
            # Not managed, so openbox neither decorates it nor raises the clicked window
            # over it; nor does it carry a name to search for, hence the look for its
            # geometry.
            cover = subprocess.Popen(["xlogo", "-xrm", "*overrideRedirect: True",
                                      "-geometry", geometry], env=self.x.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                def covered():
                    tree = self.x.run_tool(["xwininfo", "-root", "-children"])
                    return re.search(r"\)  %s  " % re.escape(geometry), tree)
                self.assertTrue(wait_until(covered, 5))
                # Frames drawn under the cover: new samples, then Stop.
                self.samples_keep_coming(app)
                app.click(*STOP)
                app.wait_line(r"pidpulse: stopped after .*")
            finally:
                cover.kill()
                cover.wait()
            self.assertTrue(wait_until(lambda: not covered(), 5))
            self.assert_shows_a_fresh_frame(app, "uncovered status label")
        self.in_each_render_mode(check)

    def test_part_back_from_off_screen_shows_the_current_frame(self):
        def check(app):
            app.xdotool("windowmove", "--sync", str(app.window), "1700", "100")
            # Frames drawn with most of the window off-screen: a sample, then Stop.
            self.samples_keep_coming(app, 1)
            app.click(*STOP)
            app.wait_line(r"pidpulse: stopped after .*")
            app.xdotool("windowmove", "--sync", str(app.window), "100", "100")
            self.assert_shows_a_fresh_frame(app, "window back on the screen")
        self.in_each_render_mode(check)


if __name__ == "__main__":
    unittest.main()
