"""Standard output that does not behave: a reader that goes away, a reader that stops
reading, and descriptors 0 to 2 closed at start. The window goes on in every case."""

import fcntl
import os
import re
import threading
import time
import unittest

from PIL import ImageChops

from background_e2e import assert_whole_log
from pidpulse_harness import (BOOT_LINE, EXAMPLE, EXAMPLE_LINES, REFRESH, SAMPLE_LINE, STOP,
                              PrivateXTestCase, cpu_seconds, wait_until)

STATUS_STRIP = (20, 40, 940, 66)
PIPE_BYTES = 4096  # the smallest pipe: one page


class PipeReader:
    """Reads a pipe's read end into lines on a thread of its own, once started."""

    def __init__(self, fd):
        self.fd = fd
        self.data = b""
        self._changed = threading.Condition()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()

    def _run(self):
        while True:
            chunk = os.read(self.fd, 65536)
            if not chunk:
                break
            with self._changed:
                self.data += chunk
                self._changed.notify_all()
        os.close(self.fd)

    def lines(self):
        with self._changed:
            return self.data.decode().split("\n")[:-1]

    def wait_lines(self, count, timeout=10):
        with self._changed:
            self._changed.wait_for(lambda: self.data.count(b"\n") >= count, timeout)
        lines = self.lines()
        if len(lines) < count:
            raise AssertionError("expected %d lines, got %d" % (count, len(lines)))
        return lines


class ConsoleTest(PrivateXTestCase):
    def setUp(self):
        self.dir = self.temp_dir("pidpulse-console-")

    def start_on_pipe(self, *args, pipe_bytes=None):
        """pidpulse with its stdout on a pipe of ours; the app and the read end."""
        read_end, write_end = os.pipe()
        if pipe_bytes:
            fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, pipe_bytes)
        try:
            app = self.start(*args, stdout=write_end)
        finally:
            os.close(write_end)
        return app, read_end

    def test_a_reader_that_goes_away_leaves_the_window_running(self):
        # pidpulse --logging f.csv | head -n 1
        log = os.path.join(self.dir, "gone.csv")
        app, read_end = self.start_on_pipe("--logging", log, "--interval", "3600")
        with os.fdopen(read_end, "rb") as head:
            self.assertRegex(head.readline().decode(), "^" + BOOT_LINE.pattern + "\n$")
        # Live samples and the example's lines now meet a pipe without a reader.
        app.click(*EXAMPLE)
        app.click(*REFRESH)
        time.sleep(2.5)
        self.assertIsNone(app.process.poll(), "ended with %r" % app.process.returncode)
        self.close_cleanly(app)
        assert_whole_log(self, log, rows=1)

    def test_a_reader_that_stops_reading_gets_every_line_later_in_order(self):
        # pidpulse | less, not scrolled: the example's 20 x 11 lines are far more than the
        # pipe holds.
        app, read_end = self.start_on_pipe(pipe_bytes=PIPE_BYTES)
        reader = PipeReader(read_end)
        clicks = 20
        for _ in range(clicks):
            app.click(*EXAMPLE)
        before = app.image().crop(STATUS_STRIP)
        app.click(*REFRESH)
        started = time.monotonic()
        # The window goes on: the status line turns from the example to the live watch.
        self.assertTrue(wait_until(
            lambda: ImageChops.difference(app.image().crop(STATUS_STRIP), before).getbbox(), 5),
            "the window froze")
        # Waiting lines cost no CPU: the loop does not spin on the stalled pipe.
        cpu_before = cpu_seconds(app.process.pid)
        time.sleep(3)
        self.assertLess(cpu_seconds(app.process.pid) - cpu_before, 0.3)

        reader.start()
        # The backlog comes first, in order and whole, then the live samples go on.
        lines = reader.wait_lines(1 + clicks * len(EXAMPLE_LINES) + 1 + 5)
        self.assertRegex(lines[0], "^" + BOOT_LINE.pattern + "$")
        self.assertEqual(lines[1:1 + clicks * len(EXAMPLE_LINES)], EXAMPLE_LINES * clicks)
        rest = lines[1 + clicks * len(EXAMPLE_LINES):]
        self.assertRegex(rest[0], "^" + BOOT_LINE.pattern + "$")
        indices = [int(SAMPLE_LINE.fullmatch(line).group(1)) for line in rest[1:]]
        self.assertEqual(indices, list(range(len(indices))))

        app.click(*STOP)
        stop_line = re.compile(r"pidpulse: stopped after (\d+) samples; peak .*")
        self.assertTrue(wait_until(
            lambda: any(stop_line.fullmatch(line) for line in reader.lines()), 5))
        stopped = time.monotonic()
        samples = int(next(stop_line.fullmatch(line) for line in reader.lines()
                           if stop_line.fullmatch(line)).group(1))
        # One sample per quiet second all along, stall or not.
        self.assertGreaterEqual(samples, int(stopped - started) - 2)
        self.close_cleanly(app)

    def test_closed_standard_descriptors_get_dev_null(self):
        for fd in [0, 1, 2]:
            with self.subTest(closed=fd):
                app = self.start(preexec_fn=lambda fd=fd: os.close(fd))
                if fd != 1:
                    app.wait_line(BOOT_LINE)
                self.assertEqual(os.readlink("/proc/%d/fd/%d" % (app.process.pid, fd)),
                                 "/dev/null")
                app.close()
                self.assertEqual(app.wait(), 0, app.stderr())
                self.assertEqual(app.stderr(), "")


if __name__ == "__main__":
    unittest.main()
