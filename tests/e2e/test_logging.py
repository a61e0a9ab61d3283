"""--logging end to end: the CSV log a real run leaves behind, appending across runs, and
the refusal of a log that belongs to something else."""

import errno
import os
import signal
import stat
import subprocess
import time
import unittest

from background_e2e import (HEADER, SAMPLE_ROW, SHUTDOWN_ROW, MapWatch, assert_whole_log, log_lines,
                            sample_rows)
from pidpulse_harness import BINARY, BOOT_LINE, PrivateXTestCase, wait_until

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

        lines = assert_whole_log(self, path)
        self.assertGreaterEqual(len(lines), 8)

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
        # A first line of raw bytes: escape sequences, a NUL, a lone continuation byte, a
        # C1 control and a valid two-byte letter.
        raw = os.path.join(self.dir, "raw.csv")
        raw_bytes = b"\x1b]0;owned\x07\x1b[2J\x00tail\x9b\xc2\x9b\xc3\xa9\x7f\r\nrow\n"
        with open(raw, "wb") as f:
            f.write(raw_bytes)
        odd_name = os.path.join(plain_file, "a\nb\x1b.csv")
        cases = [
            (other, "error: logging file " + other + " exists with different header "
             "'timestamp,app,event,process_count', expected '" + HEADER +
             "'; refusing to append/truncate\n"),
            (inside_file, "error: cannot open logging file " + inside_file +
             ": Not a directory\n"),
            (raw, "error: logging file " + raw + " exists with different header "
             "'\\x1b]0;owned\\x07\\x1b[2J\\x00tail\\x9b\\xc2\\x9b\u00e9\\x7f', expected '" +
             HEADER + "'; refusing to append/truncate\n"),
            (odd_name, "error: cannot open logging file " + plain_file +
             "/a\\x0ab\\x1b.csv: Not a directory\n"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                watch = MapWatch(self.x.display)
                self.addCleanup(watch.close)
                result = self.x.run("--logging", path)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, message.encode())
                self.assertEqual(result.stdout, b"")
                self.assertEqual(watch.mapped_windows(), [])
        with open(other, "rb") as f:
            self.assertEqual(f.read(), other_bytes)
        with open(raw, "rb") as f:
            self.assertEqual(f.read(), raw_bytes)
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

    def test_a_log_that_is_standard_output_is_refused(self):
        out = os.path.join(self.dir, "out.txt")
        linked = os.path.join(self.dir, "linked.csv")
        cases = [
            # the log, what standard output held before, whether it is appended to
            ("/dev/stdout", b"", False),
            (out, b"", False),
            (linked, b"", False),
            # With the log's own header, the only thing wrong is where it is.
            ("/dev/stdout", (HEADER + "\n").encode(), True),
        ]
        for path, before, append in cases:
            with self.subTest(path=path, append=append):
                if os.path.exists(linked):
                    os.remove(linked)
                with open(out, "wb") as f:
                    f.write(before)
                os.link(out, linked)
                watch = MapWatch(self.x.display)
                self.addCleanup(watch.close)
                with open(out, "ab" if append else "wb") as stdout:
                    result = self.x.run("--logging", path, stdout=stdout)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(),
                                 "error: logging file %s is the same file as standard output; "
                                 "refusing to log to it\n" % path)
                self.assertEqual(watch.mapped_windows(), [])
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_dev_null_takes_the_log_and_standard_output_at_once(self):
        # The same file, but not one that keeps anything: nothing to refuse.
        shot = os.path.join(self.dir, "shot.png")
        result = self.x.run("--logging", "/dev/null", "--interval", "0.2", "--screenshot", shot,
                            stdout=subprocess.DEVNULL)
        self.assertEqual((result.returncode, result.stderr),
                         (0, ("screenshot written to %s\n" % shot).encode()))

    def test_two_runs_starting_on_a_new_log_write_one_header(self):
        # Started together, both find no file; only one of them may write the header.
        for attempt in range(10):
            with self.subTest(attempt=attempt):
                path = os.path.join(self.dir, "new%d.csv" % attempt)
                runs = [subprocess.Popen([BINARY, "--logging", path, "--interval", "3600"],
                                         env=self.x.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE) for _ in range(2)]
                for run in runs:
                    self.addCleanup(run.kill)
                self.assertTrue(wait_until(lambda: len(sample_rows(path)) == 2, 10),
                                log_lines(path))
                for run in runs:
                    run.send_signal(signal.SIGTERM)
                    self.assertEqual(run.communicate(timeout=10), (None, b""))
                    self.assertEqual(run.returncode, 0)
                lines = log_lines(path)
                self.assertEqual(lines[0], HEADER)
                self.assertEqual(lines.count(HEADER), 1, lines)
                self.assertEqual(len(lines), 5, lines)

    def test_a_log_emptied_while_running_gets_the_header_again(self):
        # One file for both passes: the second run must take what the first one left.
        path = os.path.join(self.dir, "rotated.csv")
        for emptied_by in ["truncate", "> file"]:
            with self.subTest(emptied_by=emptied_by):
                rows_before = len(sample_rows(path))
                app = self.start("--logging", path, "--interval", "0.2")
                self.assertTrue(wait_until(lambda: len(sample_rows(path)) >= rows_before + 2, 10))
                if emptied_by == "truncate":
                    os.truncate(path, 0)
                else:
                    with open(path, "w"):
                        pass
                self.assertTrue(wait_until(lambda: len(sample_rows(path)) >= 2, 10))
                self.close_cleanly(app)
                assert_whole_log(self, path)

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
