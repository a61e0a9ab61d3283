"""--logging end to end: the CSV log a real run leaves behind, appending across runs, and
the refusal of a log that belongs to something else."""

import os
import time
import unittest

from background_e2e import HEADER, SAMPLE_ROW, SHUTDOWN_ROW, MapWatch, log_lines, sample_rows
from pidpulse_harness import PrivateXTestCase, wait_until


class LoggingTest(PrivateXTestCase):
    def setUp(self):
        self.dir = self.temp_dir("pidpulse-logging-")

    def test_rows_every_interval_until_the_window_is_closed(self):
        path = os.path.join(self.dir, "logs", "run", "a.csv")
        app = self.start("--logging", path, "--interval", "0.5")
        # When each of the first six rows showed up: their spacing tells the interval.
        seen = []
        deadline = time.monotonic() + 15
        while len(seen) < 6 and time.monotonic() < deadline:
            count = len(sample_rows(path))
            seen += [time.monotonic()] * (count - len(seen))
            time.sleep(0.005)
        self.assertEqual(len(seen), 6, log_lines(path))
        # Row 0 comes at once, maybe before the window was found; later ones on the grid.
        self.assertAlmostEqual(seen[5] - seen[1], 2.0, delta=0.2)
        self.close_cleanly(app)

        lines = log_lines(path)
        self.assertEqual(lines[0], HEADER)
        self.assertGreaterEqual(len(lines), 8)
        for row in lines[1:-1]:
            self.assertRegex(row, "^" + SAMPLE_ROW.pattern + "$")
        self.assertRegex(lines[-1], "^" + SHUTDOWN_ROW.pattern + "$")

    def test_appends_to_a_log_with_the_same_header(self):
        for line_end in ["\n", "\r\n"]:
            with self.subTest(line_end=repr(line_end)):
                path = os.path.join(self.dir, "log%d.csv" % len(line_end))
                before = (HEADER + line_end + "2024-05-01T12:00:07Z,pidpulse,sample,312,2"
                          + line_end).encode()
                with open(path, "wb") as f:
                    f.write(before)
                app = self.start("--logging", path, "--interval", "3600")
                self.assertTrue(wait_until(lambda: len(sample_rows(path)) == 2, 10))
                self.close_cleanly(app)
                with open(path, "rb") as f:
                    after = f.read()
                self.assertEqual(after[:len(before)], before)
                added = after[len(before):].decode().split("\n")
                self.assertEqual(len(added), 3, added)
                self.assertRegex(added[0], "^" + SAMPLE_ROW.pattern + "$")
                self.assertRegex(added[1], "^" + SHUTDOWN_ROW.pattern + "$")
                self.assertEqual(added[2], "")

    def test_a_log_that_cannot_be_used_ends_the_run_before_the_window_shows(self):
        other = os.path.join(self.dir, "other.csv")
        other_bytes = b"timestamp,app,event,process_count\n2024-05-01T12:00:07Z,x,sample,1\n"
        with open(other, "wb") as f:
            f.write(other_bytes)
        plain_file = os.path.join(self.dir, "plain")
        with open(plain_file, "wb"):
            pass
        inside_file = os.path.join(plain_file, "a.csv")
        cases = [
            (other, "error: logging file " + other + " exists with different header "
             "'timestamp,app,event,process_count', expected '" + HEADER +
             "'; refusing to append/truncate\n"),
            (inside_file, "error: cannot open logging file " + inside_file +
             ": Not a directory\n"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                watch = MapWatch(self.x.display)
                self.addCleanup(watch.close)
                result = self.x.run("--logging", path)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(), message)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(watch.mapped_windows(), [])
        with open(other, "rb") as f:
            self.assertEqual(f.read(), other_bytes)
        self.assertFalse(os.path.exists(inside_file))

    def test_the_map_watch_sees_a_mapped_window(self):
        # The check above means nothing unless a mapped window would have been noticed.
        watch = MapWatch(self.x.display)
        self.addCleanup(watch.close)
        app = self.start()
        self.assertIn(app.window, wait_until(watch.mapped_windows, 5))
        self.close_cleanly(app)


if __name__ == "__main__":
    unittest.main()
