"""The monitor end to end: the real binary on a private Xvfb, driven with real pointer and
key input and the window manager's close request, read back through its output, its
exit status and its window's pixels."""

import os
import re
import subprocess
import time
import unittest

from pidpulse_harness import (BOOT_LINE, BOXES, BUTTONS, EXAMPLE, EXAMPLE_LINES, REFRESH,
                              SAMPLE_LINE, STOP, PrivateXTestCase, peak_rss_kib, wait_until)

OUTSIDE_BUTTONS = (700, REFRESH[1])
SERIES_RGB = (200, 30, 30)
PEAK_LINE = r"peak \d+\.\d\d forks/s, \d+ new processes during run"
STOPPED_LINE = r"pidpulse: stopped after \d+ samples; peak \d+\.\d\d forks/s, \d+ new processes"
EXAMPLE_DONE = re.escape(EXAMPLE_LINES[-1])
# No server can ever answer here: X servers refuse negative display numbers, and "unix:"
# keeps Xlib off TCP. A stopped server's number is soon taken by the next one started.
NO_SUCH_DISPLAY = "unix:-1"


def sample_index(line):
    match = SAMPLE_LINE.fullmatch(line)
    return int(match.group(1)) if match else None


def count_colour(image, rgb, box):
    return sum(1 for p in image.crop(box).getdata() if p == rgb)


def rightmost_not(image, background, box):
    """The right-most x in box whose pixel differs from background, or -1."""
    crop = image.crop(box)
    for x in range(crop.width - 1, -1, -1):
        if any(crop.getpixel((x, y)) != background for y in range(crop.height)):
            return box[0] + x
    return -1


def settled_crop(app, box, timeout=3):
    """The box's bytes once two read-backs in a row agree: one can fall in mid-frame."""
    seen = [app.image().crop(box).tobytes()]

    def agree():
        seen.append(app.image().crop(box).tobytes())
        return seen[-1] == seen[-2]
    wait_until(agree, timeout)
    return seen[-1]


class MonitorTest(PrivateXTestCase):
    def start(self, *args, env=None):
        app = super().start(*args, env=env)
        app.wait_line(BOOT_LINE)
        return app

    def next_sample(self, app, start):
        return app.wait_line(SAMPLE_LINE, start, timeout=5)

    def run_example(self, app):
        start = app.line_count()
        app.click(*EXAMPLE)
        done = app.wait_line(EXAMPLE_DONE, start)
        return done - len(EXAMPLE_LINES) + 1

    # ---- start-up, sampling, close ------------------------------------------------

    def test_live_samples_about_every_second_and_close_exits_0(self):
        app = self.start()
        self.assertRegex(app.lines[0], BOOT_LINE)
        arrivals = []
        at = 0
        for expected in range(3):
            at = self.next_sample(app, at + 1)
            arrivals.append(time.monotonic())
            self.assertEqual(sample_index(app.lines[at]), expected)
        for earlier, later in zip(arrivals, arrivals[1:]):
            self.assertGreater(later - earlier, 0.8)
            self.assertLess(later - earlier, 2.5)
        self.assertEqual(app.geometry(), (20, 20, 960, 680))
        self.assertEqual(
            self.x.run_tool(["xprop", "-id", str(app.window), "WM_NAME", "WM_PROTOCOLS"]),
            'WM_NAME(STRING) = "pidpulse - shelfware"\n'
            "WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW\n")
        self.close_cleanly(app)

    def test_no_display_is_status_1(self):
        for display in (None, NO_SUCH_DISPLAY):
            env = dict(self.x.env)
            env.pop("DISPLAY")
            if display:
                env["DISPLAY"] = display
            done = subprocess.run([os.environ.get("PIDPULSE_BINARY", "pidpulse")], env=env,
                                  capture_output=True, timeout=20)
            self.assertEqual((done.returncode, done.stdout, done.stderr),
                             (1, b"", b"pidpulse: cannot open display\n"), display)

    # ---- the three buttons --------------------------------------------------------

    def test_example_prints_its_lines_and_draws_the_series(self):
        app = self.start()
        self.next_sample(app, 1)
        before = app.image()
        first = self.run_example(app)
        self.assertEqual(app.lines[first:first + len(EXAMPLE_LINES)], EXAMPLE_LINES)
        # The frame follows the last line; wait until the curve is on screen.
        plot = (80, 100, 935, 285)
        after = wait_until(lambda: (lambda im: im if count_colour(im, SERIES_RGB, plot) > 200
                                    else None)(app.image()), 5)
        self.assertIsNotNone(after, "no curve of the series colour after the example")
        self.assertLess(count_colour(before, SERIES_RGB, plot), 50)
        # "mock: 8 samples; peak 210.00 forks/s, 487 new processes" is wider than the
        # live summary "(no samples yet)" or "live: 1 samples; ...".
        summary = (20, 600, 940, 628)
        background = after.getpixel((950, 670))
        self.assertGreater(rightmost_not(after, background, summary), 300)
        self.assertNotEqual(after.crop(summary).tobytes(), before.crop(summary).tobytes())
        # Watching has stopped: no sample line follows.
        time.sleep(1.5)
        self.assertEqual(app.line_count(), first + len(EXAMPLE_LINES))
        self.close_cleanly(app)

    def test_stop_reports_once_and_refresh_restarts_at_sample_0(self):
        app = self.start()
        at = self.next_sample(app, 1)
        app.click(*STOP)
        app.wait_lines(at + 3)
        stop_lines = app.lines[at + 1:at + 3]
        self.assertRegex(stop_lines[0], "^" + PEAK_LINE + "$")
        self.assertRegex(stop_lines[1], "^" + STOPPED_LINE + "$")
        self.assertIn("stopped after %d samples" % (sample_index(app.lines[at]) + 1),
                      stop_lines[1])
        # A second Stop prints nothing: the example's first line comes next.
        app.click(*STOP)
        first = self.run_example(app)
        self.assertEqual(first, at + 3)
        app.click(*REFRESH)
        boot = app.wait_line(BOOT_LINE, first + len(EXAMPLE_LINES))
        self.assertNotEqual(app.lines[boot], EXAMPLE_LINES[0])
        sample = self.next_sample(app, boot + 1)
        self.assertEqual(sample, boot + 1)
        self.assertEqual(sample_index(app.lines[sample]), 0)
        self.close_cleanly(app)

    def test_keys_go_to_the_focused_widgets_in_order(self):
        app = self.start()
        at = self.next_sample(app, 1)
        # Nothing is focused yet: Return restarts nothing.
        app.key("Return")
        at = self.next_sample(app, at + 1)
        self.assertEqual(sample_index(app.lines[at]), 1)
        app.click(*STOP)
        at = app.wait_line(STOPPED_LINE, at + 1)
        app.click(*REFRESH)
        at = app.wait_line(BOOT_LINE, at + 1)
        # Refresh comes first in the order and was clicked: Return restarts the watch,
        # wherever the pointer is.
        app.move_root(1500, 900)
        app.key("Return")
        at = app.wait_line(BOOT_LINE, at + 1)
        at = self.next_sample(app, at + 1)
        self.assertEqual(sample_index(app.lines[at]), 0)
        self.close_cleanly(app)

    def test_press_on_refresh_released_outside_runs_nothing(self):
        app = self.start()
        at = self.next_sample(app, 1)
        # A spot of the button's face, clear of the text and of the focus frame that a
        # press leaves behind.
        face = (BOXES["Refresh"][0] + 20, BOXES["Refresh"][1] + 8)
        released = app.pixel(*face)
        app.press(*REFRESH)
        self.assertTrue(wait_until(lambda: app.pixel(*face) != released, 3),
                        "the pressed button looks released")
        app.release(*OUTSIDE_BUTTONS)
        self.assertTrue(wait_until(lambda: app.pixel(*face) == released, 3),
                        "the button stays drawn pressed")
        at = self.next_sample(app, at + 1)
        self.assertEqual(sample_index(app.lines[at]), 1)
        self.assertFalse(any(BOOT_LINE.fullmatch(line) for line in app.lines[1:]))
        self.close_cleanly(app)

    def test_motion_postpones_sampling_and_the_rate_covers_the_gap(self):
        app = self.start()
        at = self.next_sample(app, 1)
        last_at = time.monotonic()
        # Every xdotool call forks, so the counter moves during the gap.
        moving_until = time.monotonic() + 2.5
        step = 0
        while time.monotonic() < moving_until:
            app.move(100 + step % 40, 150)
            step += 1
            time.sleep(0.05)
        self.assertEqual(app.line_count(), at + 1, "a sample was taken during motion")
        nxt = self.next_sample(app, at + 1)
        gap = time.monotonic() - last_at
        self.assertGreater(gap, 3.0)
        before = SAMPLE_LINE.fullmatch(app.lines[at])
        after = SAMPLE_LINE.fullmatch(app.lines[nxt])
        new = int(after.group(3)) - int(before.group(3))
        rate = float(after.group(2))
        self.assertGreater(new, step // 2)
        # rate = new processes / measured time, and that time is the whole gap.
        self.assertAlmostEqual(new / rate, gap, delta=0.5)
        self.close_cleanly(app)

    def test_a_burst_of_motion_over_the_graph_does_not_bury_the_window(self):
        app = self.start("--theme", "github-dark")
        self.next_sample(app, 1)
        # One xdotool process, as fast as it sends: queued motion is worked off as one.
        moves = []
        for i in range(2000):
            moves += ["mousemove", "--window", str(app.window),
                      str(100 + i * 37 % 800), str(90 + i * 11 % 180)]
        app.xdotool(*moves)
        sent = time.monotonic()
        start = app.line_count()
        app.click(*EXAMPLE)
        app.wait_line(EXAMPLE_DONE, start, timeout=5)
        self.assertLess(time.monotonic() - sent, 2.0, "the click waited behind the motion")
        self.close_cleanly(app)

    # ---- options and environment --------------------------------------------------

    def test_geometry_and_fullscreen(self):
        for args, geometry in ((["--geometry", "400x300"], (20, 20, 400, 300)),
                               (["--fullscreen"], (0, 0, 1918, 1078))):
            with self.subTest(args=args):
                app = self.start(*args)
                self.assertEqual(app.geometry(), geometry)
                self.assertEqual(app.image().size, geometry[2:])
                # Widgets keep their places: the Refresh button's face where it always is,
                # or cut off.
                if geometry[3] > REFRESH[1]:
                    self.assertTrue(wait_until(
                        lambda: app.pixel(40, 553) == (225, 225, 225), 3), app.pixel(40, 553))
                self.close_cleanly(app)

    def test_theme_sets_the_window_and_table_backgrounds(self):
        # (window background, table background under its last row)
        for args, env, expected in (
                (["--theme", "github-dark"], None, ((0x0d, 0x11, 0x17), (0x16, 0x1b, 0x22))),
                ([], {"FERNKIT_THEME": "github-light"}, ((0xff, 0xff, 0xff), (0xf6, 0xf8, 0xfa))),
                ([], None, ((255, 255, 255), None))):
            with self.subTest(args=args, env=env):
                app = self.start(*args, env=env)
                self.next_sample(app, 1)
                self.assertEqual(app.pixel(955, 675), expected[0])
                if expected[1]:
                    # Polled: a read-back can fall between the draws of one frame.
                    self.assertTrue(wait_until(lambda: app.pixel(500, 500) == expected[1], 3),
                                    app.pixel(500, 500))
                self.close_cleanly(app)

    def test_rounded_corners_follow_fernkit_rounded(self):
        corner = (21, 546)
        for rounded, restarts in (("1", False), ("0", True)):
            with self.subTest(FERNKIT_ROUNDED=rounded):
                app = self.start("--theme", "github-light", env={"FERNKIT_ROUNDED": rounded})
                at = self.next_sample(app, 1)
                app.click(*corner)
                # Synchronise on the example: its first line shows whether Refresh ran.
                first = self.run_example(app)
                ran = any(BOOT_LINE.fullmatch(line) for line in app.lines[at + 1:first])
                self.assertEqual(ran, restarts)
                self.close_cleanly(app)

    # ---- exposures in each render mode --------------------------------------------

    def test_exposures_repair_the_current_frame_in_every_mode(self):
        table = (40, 310, 700, 520)
        for mode in ("immediate", "dirty", "retained"):
            with self.subTest(mode=mode):
                app = self.start("--render-mode", mode)
                at = self.next_sample(app, 1)
                # A second client's window over the table while two samples add rows:
                # the snapshot copy cannot read that part of the window.
                cover = subprocess.Popen(
                    ["xlogo", "-geometry", "500x160+%d+%d" % (20 + 1 + 100, 20 + 1 + 330)],
                    env=self.x.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.addCleanup(cover.kill)
                self.assertTrue(wait_until(lambda: self.x.run_tool(
                    ["xdotool", "search", "--onlyvisible", "--class", "xlogo"]), 5))
                at = self.next_sample(app, at + 1)
                at = self.next_sample(app, at + 1)
                app.click(*STOP)
                app.wait_lines(at + 3)
                cover.kill()
                cover.wait()
                self.assertTrue(wait_until(lambda: not self.x.run_tool(
                    ["xdotool", "search", "--onlyvisible", "--class", "xlogo"]), 5))
                time.sleep(0.2)  # the Expose handled
                repaired = settled_crop(app, table)
                # Motion away from the graph draws a full frame of the same state.
                app.move(*OUTSIDE_BUTTONS)
                time.sleep(0.2)
                full = settled_crop(app, table)
                self.assertEqual(repaired, full,
                                 "the exposure brought back an older frame")
                self.close_cleanly(app)

    def test_a_resize_is_drawn_anew(self):
        app = self.start()
        at = self.next_sample(app, 1)
        button = BUTTONS
        before = settled_crop(app, button)
        app.xdotool("windowsize", str(app.window), "700", "600")
        self.assertTrue(wait_until(lambda: app.geometry()[2:] == (700, 600), 5))
        self.next_sample(app, at + 1)
        self.assertEqual(app.image().size, (700, 600))
        self.assertTrue(wait_until(lambda: app.image().crop(button).tobytes() == before, 3),
                        "the buttons are not drawn at the new size")
        self.close_cleanly(app)


    def test_a_huge_window_gets_no_huge_buffer(self):
        # The layout is fixed: the back buffer holds what is drawn, whatever the window's
        # size, and the rest of the window is its background.
        app = self.start("--theme", "nord")
        at = self.next_sample(app, 1)
        server_rss = lambda: peak_rss_kib(self.x.server.pid)
        before = server_rss()
        app.xdotool("windowsize", str(app.window), "32767", "32767")
        self.assertTrue(wait_until(lambda: app.geometry()[2:] == (32767, 32767), 5))
        for _ in range(2):
            started = time.monotonic()
            at = self.next_sample(app, at + 1)
            self.assertLess(time.monotonic() - started, 2.5)
        self.assertLess(server_rss() - before, 64 * 1024, "the X server grew by a buffer")
        self.close_cleanly(app)

    def test_without_a_window_the_harness_says_how_the_program_ended(self):
        with self.assertRaises(AssertionError) as ended:
            PrivateXTestCase.start(self, "--interval", "0")
        self.assertEqual(str(ended.exception),
                         "pidpulse exited with status 2 before its window; stderr: %r"
                         % self.x.run("--interval", "0").stderr.decode())
        # A program that never maps one (a prefix that does not start pidpulse).
        app = PrivateXTestCase.start(self, prefix=["sh", "-c", "echo waiting >&2; exec sleep 30"],
                                     find_window=False)
        with self.assertRaises(AssertionError) as waiting:
            app.find_window(timeout=1)
        self.assertEqual(str(waiting.exception), "no single pidpulse window after 1 s: []; "
                         "pidpulse still runs; stderr so far: 'waiting\\n'")

if __name__ == "__main__":
    unittest.main()
