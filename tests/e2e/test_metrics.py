"""--metrics on the real binary: a reader never sees part of a file, promtool takes every
file written (odd command names included), a missing directory and a full file system are
said once while the watch goes on and the last good file stays, the refusals, and the
window run writing it too."""

import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from pidpulse_harness import (BINARY, BOOT_LINE, SAMPLE_LINE, Pidpulse, PrivateXTestCase, tool,
                              wait_until)

READS = 10000
# Every byte the format or the console escapes, in the 15 a command may have.
ODD_NAME = b'q"\\\n\xff'
ODD_LABEL = r'command="q\"\\\\\\x0a\\xff"'
KEPT_SAYING = "; the last file written stays until a write succeeds\n"


def without_display():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    return env


def families(text):
    """{name: value} of the unlabelled samples of a file, and its labelled lines."""
    values, labelled = {}, []
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        name, value = line.rsplit(" ", 1)
        if "{" in name:
            labelled.append((name, float(value)))
        else:
            values[name] = float(value)
    return values, labelled


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def promtool_findings(text):
    done = subprocess.run(["promtool", "check", "metrics"], input=text.encode(),
                          capture_output=True, timeout=30)
    return done.returncode, done.stdout + done.stderr


class MetricsTest(PrivateXTestCase):
    def start_console(self, *args):
        app = Pidpulse(None, [BINARY, "--console", *args], without_display())
        self.addCleanup(app.kill)
        return app

    def samples_written(self, path):
        try:
            return families(read_text(path))[0].get("pidpulse_samples_total", 0)
        except FileNotFoundError:
            return 0

    def sigterm(self, app):
        app.process.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(), 0, app.stderr())

    def test_a_reader_never_sees_part_of_a_file(self):
        if not shutil.which("promtool"):
            self.skipTest("promtool is not installed (Debian: prometheus)")
        directory = self.temp_dir("metrics-reader.")
        path = os.path.join(directory, "pidpulse.prom")
        bystander = os.path.join(directory, "other.prom")
        with open(bystander, "w") as f:
            f.write("other_metric 1\n")
        app = self.start_console("--who", "--metrics", path)
        self.assertTrue(wait_until(lambda: os.path.exists(path), 10))
        # Children that live past a sample, so that the scan too can name the load.
        pacer = subprocess.Popen([tool("fork_pacer"), b"--name", ODD_NAME, "--linger", "2",
                                  "40", "6"], stdout=subprocess.DEVNULL)
        self.addCleanup(pacer.kill)
        seen, bad, samples, counters = set(), [], [], {}
        for _ in range(READS):
            text = read_text(path)
            if not (text.startswith("# HELP pidpulse_forks_total ") and text.endswith("\n")
                    and "\npidpulse_who_exact " in text):
                bad.append(text)
                continue
            if text not in seen:
                seen.add(text)
                values, labelled = families(text)
                samples.append(values["pidpulse_samples_total"])
                for name, value in labelled:
                    self.assertGreaterEqual(value, counters.get(name, 0), name)
                    counters[name] = value
            time.sleep(0.0005)
        pacer.wait(timeout=30)
        self.sigterm(app)
        self.assertEqual(bad, [])
        self.assertGreaterEqual(len(seen), 4)
        self.assertEqual(samples, sorted(samples))
        self.assertTrue(any(ODD_LABEL in name for name in counters), sorted(counters))
        for text in seen:
            self.assertEqual(promtool_findings(text), (0, b""), text)
        self.assertEqual(sorted(os.listdir(directory)), ["other.prom", "pidpulse.prom"])
        self.assertEqual(read_text(bystander), "other_metric 1\n")

    def test_a_full_file_system_keeps_the_last_file_and_says_so_once(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        mount = self.temp_dir("metrics-full.")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs can be mounted here: %r" % mounted.stderr)
        self.addCleanup(subprocess.run, ["umount", mount], check=True)
        path = os.path.join(mount, "pidpulse.prom")
        filler = os.path.join(mount, "filler")
        app = self.start_console("--metrics", path)
        self.assertTrue(wait_until(lambda: self.samples_written(path) >= 1, 10))

        def fill():
            with open(filler, "ab", buffering=0) as f:
                try:
                    while True:
                        f.write(b"\0" * 1024)
                except OSError:
                    pass
        fill()
        # A file already written when the space ran out freed its page at the rename:
        # taken too, after the next sample.
        app.wait_line(SAMPLE_LINE, app.line_count())
        fill()
        last_good = read_text(path)
        app.wait_line(SAMPLE_LINE, app.line_count())
        app.wait_line(SAMPLE_LINE, app.line_count())
        self.assertEqual(read_text(path), last_good)
        self.assertEqual(sorted(os.listdir(mount)), ["filler", "pidpulse.prom"])
        os.unlink(filler)
        before = families(last_good)[0]["pidpulse_samples_total"]
        self.assertTrue(wait_until(lambda: self.samples_written(path) > before, 10))
        self.sigterm(app)
        self.assertEqual(app.stderr(), "error: cannot write metrics file %s: No space left on "
                         "device%s" % (path, KEPT_SAYING))

    def test_a_missing_directory_is_said_once_and_the_watch_goes_on(self):
        directory = os.path.join(self.temp_dir("metrics-missing."), "later")
        path = os.path.join(directory, "pidpulse.prom")
        app = self.start_console("--metrics", path)
        boot = app.wait_line(BOOT_LINE)
        app.wait_line(r"\[2\] .*", boot)
        os.mkdir(directory)
        self.assertTrue(wait_until(lambda: self.samples_written(path) >= 4, 10))
        self.sigterm(app)
        self.assertEqual(app.stderr(), "error: cannot write metrics file %s: No such file or "
                         "directory%s" % (path, KEPT_SAYING))

    def test_a_fifo_is_refused_as_the_log_refuses_it(self):
        path = os.path.join(self.temp_dir("metrics-fifo."), "pidpulse.prom")
        os.mkfifo(path)
        done = subprocess.run([BINARY, "--console", "--metrics", path], env=without_display(),
                              capture_output=True, timeout=20)
        self.assertEqual((done.returncode, done.stdout, done.stderr.decode()),
                         (2, b"", "error: metrics file %s is a FIFO, not a regular file; "
                          "refusing to write to it\n" % path))
        self.assertTrue(stat.S_ISFIFO(os.stat(path).st_mode))

    def test_the_window_run_writes_it_after_every_sample(self):
        path = os.path.join(self.temp_dir("metrics-window."), "pidpulse.prom")
        app = self.start("--metrics", path)
        boot = app.wait_line(BOOT_LINE)
        last = app.wait_line(r"\[2\] .*", boot)
        counter = float(SAMPLE_LINE.fullmatch(app.lines[last]).group(3))
        self.assertTrue(wait_until(lambda: self.samples_written(path) >= 3, 10))
        values, labelled = families(read_text(path))
        self.close_cleanly(app)
        self.assertEqual(values["pidpulse_samples_total"], 3)
        self.assertEqual(values["pidpulse_forks_total"], counter)
        self.assertEqual(labelled, [])
        self.assertNotIn("pidpulse_who_exact", values)


if __name__ == "__main__":
    unittest.main()
