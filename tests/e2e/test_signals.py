"""SIGTERM and SIGINT: with the background thread they end the run at once and in order,
whatever the X server or standard error is doing; without it they keep their default
action."""

import fcntl
import os
import resource
import signal
import time
import unittest

from background_e2e import HEADER, assert_whole_log
from pidpulse_harness import BOOT_LINE, PrivateX, PrivateXTestCase


class SignalTest(PrivateXTestCase):
    def setUp(self):
        self.dir = self.temp_dir("pidpulse-signals-")

    def start_and_signal(self, args, signal_number):
        """Starts pidpulse, lets it settle into its loop (and the sampler into its sleep),
        signals it; the finished app and how long it took to end."""
        app = self.start(*args)
        app.wait_line(BOOT_LINE)
        time.sleep(0.3)
        sent = time.monotonic()
        app.process.send_signal(signal_number)
        app.wait()
        return app, time.monotonic() - sent

    def test_a_signal_wakes_the_sampler_and_ends_the_run_in_order(self):
        for signal_number in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(signal=signal_number.name, logging=True):
                path = os.path.join(self.dir, signal_number.name + ".csv")
                app, took = self.start_and_signal(
                    ["--logging", path, "--interval", "3600"], signal_number)
                self.assertEqual(app.process.returncode, 0)
                self.assertLess(took, 0.5)
                self.assertEqual(app.stderr(), "")
                assert_whole_log(self, path, rows=1)
            with self.subTest(signal=signal_number.name, screenshot=True):
                # Before the capture is due: the run ends without one.
                png = os.path.join(self.dir, signal_number.name + ".png")
                app, took = self.start_and_signal(["--screenshot", png], signal_number)
                self.assertEqual(app.process.returncode, 0)
                self.assertLess(took, 0.5)
                self.assertEqual(app.stderr(), "")
                self.assertFalse(os.path.exists(png))

    def test_without_logging_or_screenshot_a_signal_keeps_its_default_action(self):
        for signal_number in [signal.SIGINT, signal.SIGTERM]:
            with self.subTest(signal=signal_number.name):
                app, _ = self.start_and_signal([], signal_number)
                self.assertEqual(app.process.returncode, -signal_number)

    def test_a_signal_ends_a_capture_that_waits_on_a_stopped_server(self):
        x = PrivateX()
        self.addCleanup(x.stop)
        log = os.path.join(self.dir, "hung.csv")
        png = os.path.join(self.dir, "hung.png")
        started = time.monotonic()
        app = x.start_pidpulse("--screenshot", png, "--logging", log, "--interval", "3600")
        self.addCleanup(app.kill)
        app.wait_line(BOOT_LINE)
        os.kill(x.server.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, x.server.pid, signal.SIGCONT)
        # The capture falls due at 2 s and waits for a reply that cannot come.
        time.sleep(max(0.0, started + 3.0 - time.monotonic()))
        sent = time.monotonic()
        app.process.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(timeout=5), 0, app.stderr())
        self.assertLess(time.monotonic() - sent, 1.0)
        self.assertEqual(app.stderr(), "")
        assert_whole_log(self, log, rows=1)
        self.assertFalse(os.path.exists(png))

    def stalled_pipe(self):
        """The write end of a pipe that is full and that nobody reads, blocking as a
        program finds its stderr; the bytes put into it."""
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
        fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        filled = 0
        try:
            while True:
                filled += os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            pass
        fcntl.fcntl(write_end, fcntl.F_SETFL, flags)
        return read_end, write_end, filled

    def test_a_stalled_stderr_holds_up_nothing(self):
        # A full disk: every row fails, and says so once on stderr.
        def full_log(path):
            with open(path, "w") as f:
                f.write(HEADER + "\n")
            size = os.path.getsize(path)

            def apply():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a failed write, as ENOSPC
                resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
            return apply

        log = os.path.join(self.dir, "stalled.csv")
        png = os.path.join(self.dir, "stalled.png")
        cases = [
            # name, arguments, the full log or None, how the run ends
            ("screenshot written", ["--screenshot", png], None, "by itself"),
            ("log full, then SIGTERM", ["--logging", log, "--interval", "0.1"], log, "SIGTERM"),
            ("log full, then the window closed", ["--logging", log, "--interval", "0.1"], log,
             "close"),
        ]
        for name, args, full, end in cases:
            with self.subTest(name):
                read_end, write_end, filled = self.stalled_pipe()
                app = self.start(*args, stderr=write_end,
                                 preexec_fn=full_log(full) if full else None)
                try:
                    app.wait_line(BOOT_LINE)
                    if full:
                        time.sleep(0.5)  # rows tried and refused: the message is due
                    ended = time.monotonic()
                    if end == "SIGTERM":
                        app.process.send_signal(signal.SIGTERM)
                    elif end == "close":
                        app.close()
                    else:
                        ended += 2.0  # the capture is due two seconds after start
                    self.assertEqual(app.wait(timeout=10), 0)
                    self.assertLess(time.monotonic() - ended, 1.5)
                finally:
                    app.kill()  # one pidpulse window at a time, whatever happened
                # What did not fit was left out whole: the pipe holds what it held.
                fcntl.fcntl(read_end, fcntl.F_SETFL, os.O_NONBLOCK)
                self.assertEqual(len(os.read(read_end, 2 * filled)), filled)
                if full:
                    with open(full) as f:
                        self.assertEqual(f.read(), HEADER + "\n")
                else:
                    self.assertTrue(os.path.exists(png))

    def test_an_error_before_the_window_does_not_wait_for_a_stalled_stderr(self):
        cases = [
            # name, arguments, environment, status
            ("an unknown option, with the usage", ["--bogus"], {}, 2),
            ("an unknown theme, with the listing", ["--theme", "no-such-theme"], {}, 2),
            ("no display", [], {"DISPLAY": "unix:-1"}, 1),
        ]
        for name, args, env, status in cases:
            with self.subTest(name):
                read_end, write_end, filled = self.stalled_pipe()
                done = self.x.run(*args, env=env, timeout=10, stderr=write_end)
                self.assertEqual(done.returncode, status)
                fcntl.fcntl(read_end, fcntl.F_SETFL, os.O_NONBLOCK)
                self.assertEqual(len(os.read(read_end, 2 * filled)), filled)

if __name__ == "__main__":
    unittest.main()
