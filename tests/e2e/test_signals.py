"""SIGTERM and SIGINT: with the background thread they end the run at once and in order;
without it they keep their default action."""

import os
import shutil
import signal
import tempfile
import time
import unittest

from background_e2e import HEADER, SAMPLE_ROW, SHUTDOWN_ROW, PrivateX, log_lines, stop


class SignalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = PrivateX()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pidpulse-signals-")
        self.addCleanup(shutil.rmtree, self.dir)

    def start_and_signal(self, args, signal_number):
        """Starts pidpulse, lets it settle into its loop and sleep, signals it; the
        finished process, how long it took to end and its stderr."""
        process = self.x.start(*args)
        self.addCleanup(stop, process)
        self.x.window_of_title()
        time.sleep(0.3)
        sent = time.monotonic()
        process.send_signal(signal_number)
        _, err = process.communicate(timeout=10)
        return process, time.monotonic() - sent, err

    def test_a_signal_wakes_the_sampler_and_ends_the_run_in_order(self):
        for signal_number in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(signal=signal_number.name, logging=True):
                path = os.path.join(self.dir, signal_number.name + ".csv")
                process, took, err = self.start_and_signal(
                    ["--logging", path, "--interval", "3600"], signal_number)
                self.assertEqual(process.returncode, 0)
                self.assertLess(took, 0.5)
                self.assertEqual(err, b"")
                lines = log_lines(path)
                self.assertEqual(len(lines), 3, lines)
                self.assertEqual(lines[0], HEADER)
                self.assertRegex(lines[1], "^" + SAMPLE_ROW.pattern + "$")
                self.assertRegex(lines[2], "^" + SHUTDOWN_ROW.pattern + "$")
            with self.subTest(signal=signal_number.name, screenshot=True):
                # Before the capture is due: the run ends without one.
                png = os.path.join(self.dir, signal_number.name + ".png")
                process, took, err = self.start_and_signal(["--screenshot", png], signal_number)
                self.assertEqual(process.returncode, 0)
                self.assertLess(took, 0.5)
                self.assertEqual(err, b"")
                self.assertFalse(os.path.exists(png))

    def test_without_logging_or_screenshot_a_signal_keeps_its_default_action(self):
        for signal_number in [signal.SIGINT, signal.SIGTERM]:
            with self.subTest(signal=signal_number.name):
                process, _, _ = self.start_and_signal([], signal_number)
                self.assertEqual(process.returncode, -signal_number)


if __name__ == "__main__":
    unittest.main()
