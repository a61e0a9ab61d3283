"""Resource limits a user or a service manager may set: a file-size limit on the log and
the screenshot, and an address-space limit on the whole run. Each ends in a message and
an exit status of the program's own, never in a signal."""

import os
import resource
import signal
import subprocess
import time
import unittest

from background_e2e import HEADER, SAMPLE_ROW, SHUTDOWN_ROW, MapWatch, assert_whole_log, log_lines
from pidpulse_harness import BINARY, BOOT_LINE, PrivateXTestCase, wait_until

MIB = 1 << 20


def limited(kind, size):
    """A preexec_fn that sets the soft and hard limit of kind to size, as ulimit does."""
    def apply():
        resource.setrlimit(kind, (size, size))
    return apply


class FileSizeLimitTest(PrivateXTestCase):
    """ulimit -f: a write that crosses the limit fails like one on a full disk."""

    def setUp(self):
        self.dir = self.temp_dir("pidpulse-fsize-")

    def test_a_file_size_limit_is_a_write_failure_not_the_end(self):
        # ulimit -f 4 is 4096 bytes; a new log's header alone is 48.
        log = os.path.join(self.dir, "x.csv")
        new_log = os.path.join(self.dir, "new.csv")
        png = os.path.join(self.dir, "s.png")
        cases = [
            # name, arguments, limit, status, stderr, what the file holds afterwards
            ("log fills up", ["--logging", log, "--interval", "0.01"], 4096, 0,
             "error: cannot write logging file %s: File too large; rows that cannot be "
             "written are left out\n" % log, log),
            ("new log", ["--logging", new_log], 20, 2,
             "error: cannot write logging file %s: File too large\n" % new_log, new_log),
            ("screenshot", ["--screenshot", png], 4096, 1,
             "error: cannot write screenshot %s\n" % png, png),
        ]
        for name, args, limit, status, stderr, path in cases:
            with self.subTest(name):
                preexec = limited(resource.RLIMIT_FSIZE, limit)
                if status == 0:
                    app = self.start(*args, preexec_fn=preexec, find_window=False)
                    app.wait_line(BOOT_LINE)
                    # Full once no further row fits; rows go on being tried after that.
                    self.assertTrue(wait_until(
                        lambda: os.path.getsize(path) > limit - 60, 10), log_lines(path))
                    time.sleep(0.3)
                    app.process.send_signal(signal.SIGTERM)
                    result = (app.wait(), app.stderr_bytes)
                else:
                    watch = MapWatch(self.x.display)
                    self.addCleanup(watch.close)
                    done = self.x.run(*args, preexec_fn=preexec)
                    result = (done.returncode, done.stderr)
                    if status == 2:
                        self.assertEqual(watch.mapped_windows(), [])
                self.assertEqual(result, (status, stderr.encode()))
                if status == 0:
                    with open(path, "rb") as f:
                        content = f.read()
                    self.assertLessEqual(len(content), limit)
                    lines = content.decode().split("\n")
                    self.assertEqual(lines[0], HEADER)
                    self.assertEqual(lines[-1], "")  # no row cut short
                    self.assertGreater(len(lines), 50)
                    for row in lines[1:-2]:
                        self.assertRegex(row, "^" + SAMPLE_ROW.pattern + "$")
                    # The shutdown row is shorter than a sample row and may still fit.
                    self.assertRegex(lines[-2], "^(%s|%s)$" % (SAMPLE_ROW.pattern,
                                                              SHUTDOWN_ROW.pattern))
                elif status == 2:
                    self.assertEqual(os.path.getsize(path), 0)
                else:
                    self.assertFalse(os.path.exists(path))


class AddressSpaceLimitTest(PrivateXTestCase):
    """ulimit -v: somewhere between too little to load the program and enough to run it,
    a thread or an allocation fails. Whatever the limit, the run ends with one line on
    stderr and status 1, and a log it opened ends with its shutdown row."""

    FAILURES = [
        b"pidpulse: cannot start the background thread: Resource temporarily unavailable\n",
        b"pidpulse: out of memory\n",
    ]

    def setUp(self):
        self.dir = self.temp_dir("pidpulse-vmem-")

    def test_every_limit_ends_in_a_message_and_status_1_or_runs(self):
        def preexec(size):
            def apply():
                limited(resource.RLIMIT_AS, size)()
                # Thread stacks take the stack limit's size: fixed, so the range below
                # crosses the point where the sampler's stack no longer fits.
                resource.setrlimit(resource.RLIMIT_STACK, (8 * MIB, 8 * MIB))
            return apply

        def start(mib):
            path = os.path.join(self.dir, "%d.csv" % mib)
            process = subprocess.Popen(
                [BINARY, "--logging", path, "--interval", "0.2"], env=self.x.env,
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                preexec_fn=preexec(mib * MIB))
            self.addCleanup(process.kill)
            return mib, path, process

        # Four at a time, each with a window of its own once it loads: more would slow
        # the tests that run beside this one.
        runs = []
        limits = list(range(8, 32, 2))
        for batch in [limits[i:i + 4] for i in range(0, len(limits), 4)]:
            started = [start(mib) for mib in batch]
            time.sleep(1.5)
            for mib, path, process in started:
                if process.poll() is None:
                    process.send_signal(signal.SIGTERM)
                runs.append((mib, path, process, process.communicate(timeout=10)[1]))
        failed = 0
        for mib, path, process, stderr in runs:
            with self.subTest(limit_mib=mib):
                if process.returncode == 127:  # the loader could not map the libraries
                    self.assertFalse(os.path.exists(path))
                    continue
                if process.returncode == 1:
                    failed += 1
                    self.assertIn(stderr, self.FAILURES)
                else:
                    self.assertEqual((process.returncode, stderr), (0, b""))
                assert_whole_log(self, path)
        # Not a test of anything unless some limit made something fail.
        self.assertGreater(failed, 0)


if __name__ == "__main__":
    unittest.main()
