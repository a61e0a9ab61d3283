"""--logging end to end: the CSV log a real run leaves behind, appending across runs, and
the refusal of a log that belongs to something else."""

import errno
import os
import stat
import subprocess
import time
import unittest

from background_e2e import HEADER, SAMPLE_ROW, SHUTDOWN_ROW, MapWatch, log_lines, sample_rows
from pidpulse_harness import BOOT_LINE, PrivateXTestCase, wait_until

PAGE = 4096


def log_of_size(size):
    """A log of exactly size bytes: the header and whole rows, the last one padded."""
    row = "2024-05-01T12:00:07Z,pidpulse,sample,312,2\n"
    text = HEADER + "\n"
    while len(text) + 2 * len(row) <= size:
        text += row
    digits = size - len(text) - len(row) + 3
    return text + "2024-05-01T12:00:07Z,pidpulse,sample," + "9" * digits + ",2\n"


def fill(path):
    """Writes path until the file system is full."""
    with open(path, "wb", buffering=0) as f:
        while True:
            try:
                f.write(b"x" * PAGE)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
                # A last partial page may still fit.
                for size in [1024, 256, 64, 16, 4, 1]:
                    try:
                        while f.write(b"x" * size):
                            pass
                    except OSError:
                        pass
                return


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

    def test_a_log_that_would_wait_is_refused_at_once(self):
        # Opening or reading any of these waits for the other side.
        fifo = os.path.join(self.dir, "fifo.csv")
        os.mkfifo(fifo)
        leader, follower = os.openpty()
        self.addCleanup(os.close, leader)
        self.addCleanup(os.close, follower)
        terminal = os.ttyname(follower)
        cases = [(fifo, "a FIFO"), (terminal, "a terminal"),
                 ("/dev/stdout", "a FIFO")]  # our stdout is the harness's pipe
        for path, kind in cases:
            with self.subTest(path=path):
                watch = MapWatch(self.x.display)
                self.addCleanup(watch.close)
                result = self.x.run("--logging", path, timeout=10)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(),
                                 "error: logging file %s is %s, not a regular file; "
                                 "refusing to log to it\n" % (path, kind))
                self.assertEqual(result.stdout, b"")
                self.assertEqual(watch.mapped_windows(), [])
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_dev_null_still_takes_the_log(self):
        app = self.start("--logging", "/dev/null", "--interval", "0.2")
        app.wait_line(BOOT_LINE)
        time.sleep(0.5)
        self.close_cleanly(app)

    def mount_tiny_file_system(self):
        """A 16 KiB tmpfs of this test's own: four pages."""
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        mount = os.path.join(self.dir, "fs")
        os.mkdir(mount)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", mount],
                              capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest("cannot mount a tmpfs: " + done.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", mount], check=True)
        return mount

    def test_a_full_file_system_keeps_the_log_whole_rows(self):
        mount = self.mount_tiny_file_system()
        path = os.path.join(mount, "full.csv")
        # The log's page has 20 bytes left, short of a row; the other pages are taken.
        before = log_of_size(PAGE - 20)
        with open(path, "w") as f:
            f.write(before)
        filler = os.path.join(mount, "filler")
        fill(filler)

        app = self.start("--logging", path, "--interval", "0.2")
        app.wait_line(BOOT_LINE)
        time.sleep(1.5)  # some rows, each cut short by the full disk
        with open(path) as f:
            self.assertEqual(f.read(), before)
        os.remove(filler)
        self.assertTrue(wait_until(lambda: len(sample_rows(path)) > before.count("\n") + 1, 5))
        self.close_cleanly(app, stderr="error: cannot write logging file %s: No space left on "
                           "device; rows that cannot be written are left out\n" % path)
        with open(path) as f:
            after = f.read()
        self.assertEqual(after[:len(before)], before)
        added = after[len(before):].split("\n")
        self.assertEqual(added[-1], "")
        for line in added[:-2]:
            self.assertRegex(line, "^" + SAMPLE_ROW.pattern + "$")
        self.assertRegex(added[-2], "^" + SHUTDOWN_ROW.pattern + "$")

    def test_a_new_log_on_a_full_file_system_ends_the_run(self):
        mount = self.mount_tiny_file_system()
        fill(os.path.join(mount, "filler"))
        path = os.path.join(mount, "new.csv")
        watch = MapWatch(self.x.display)
        self.addCleanup(watch.close)
        result = self.x.run("--logging", path, timeout=10)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode(),
                         "error: cannot write logging file %s: No space left on device\n" % path)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(watch.mapped_windows(), [])

    def test_the_map_watch_sees_a_mapped_window(self):
        # The check above means nothing unless a mapped window would have been noticed.
        watch = MapWatch(self.x.display)
        self.addCleanup(watch.close)
        app = self.start()
        self.assertIn(app.window, wait_until(watch.mapped_windows, 5))
        self.close_cleanly(app)


if __name__ == "__main__":
    unittest.main()
