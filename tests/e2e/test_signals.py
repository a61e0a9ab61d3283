"""SIGTERM and SIGINT: with the background thread they end the run at once and in order;
without it they keep their default action."""

import os
import signal
import time
import unittest

from background_e2e import HEADER, SAMPLE_ROW, SHUTDOWN_ROW, log_lines
from pidpulse_harness import BOOT_LINE, PrivateXTestCase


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
                lines = log_lines(path)
                self.assertEqual(len(lines), 3, lines)
                self.assertEqual(lines[0], HEADER)
                self.assertRegex(lines[1], "^" + SAMPLE_ROW.pattern + "$")
                self.assertRegex(lines[2], "^" + SHUTDOWN_ROW.pattern + "$")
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


if __name__ == "__main__":
    unittest.main()
