"""--console on the real binary: no DISPLAY and no X server, no X socket ever opened (its
descriptors, and strace's record of every connect), Stop's report at SIGTERM and SIGINT
with status 0, and the same lines as the window run for the same samples (a /proc/stat
of fixed content, bind-mounted in a mount namespace of the run's own)."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from pidpulse_harness import BINARY, BOOT_LINE, SAMPLE_LINE, STOP, Pidpulse, PrivateXTestCase

PEAK_LINE = re.compile(r"peak (\d+\.\d\d) forks/s, (\d+) new processes during run")
STOPPED_LINE = re.compile(r"pidpulse: stopped after (\d+) samples; peak (\d+\.\d\d) forks/s, "
                          r"(\d+) new processes")
# A /proc/stat whose counter never moves: every sample of it is the same bytes, whichever
# run takes it and whenever.
FIXED_STAT = "cpu  1 0 1 100 0 0 0 0 0 0\nprocesses 4242\nprocs_running 3\n"
FIXED_SAMPLE = "[%d]     0.00 forks/s  total 4242 |------------------------------|"
FIXED_LINES = (["pidpulse: 4242 processes forked since boot"] +
               [FIXED_SAMPLE % i for i in range(3)] +
               ["peak 0.00 forks/s, 0 new processes during run",
                "pidpulse: stopped after 3 samples; peak 0.00 forks/s, 0 new processes"])


def without_display():
    env = dict(os.environ)
    for name in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def socket_inodes(pid):
    """The inodes of the sockets among the process's descriptors."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except FileNotFoundError:
            continue
        if m := re.fullmatch(r"socket:\[(\d+)\]", target):
            inodes.add(m.group(1))
    return inodes


def inodes_in(table):
    """The socket inodes of a /proc/net table: unix, tcp or tcp6 (whose rows join some of
    the columns their header names apart)."""
    column = 6 if table == "unix" else 9
    with open("/proc/net/" + table) as f:
        next(f)
        return {row[column] for row in map(str.split, f) if len(row) > column}


def mounted_stat_prefix(stat_path):
    """A command that runs the rest of its arguments with stat_path as /proc/stat."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount --bind "$0" /proc/stat && exec "$@"', stat_path]


class ConsoleRunTest(PrivateXTestCase):
    def start_console(self, *args, prefix=(), env=None):
        app = Pidpulse(None, [*prefix, BINARY, "--console", *args], env or without_display())
        self.addCleanup(app.kill)
        return app

    def stop_with(self, app, signum, samples):
        """The signal after that many sample lines: Stop's report for exactly those, then
        status 0 and nothing on stderr."""
        boot = app.wait_line(BOOT_LINE)
        app.wait_line(r"\[%d\] .*" % (samples - 1), boot)
        app.process.send_signal(signum)
        self.assertEqual(app.wait(), 0, app.stderr())
        self.assertEqual(app.stderr(), "")
        lines = app.lines[boot:]
        rates = [float(m.group(2)) for m in map(SAMPLE_LINE.fullmatch, lines[1:-2]) if m]
        self.assertEqual(len(rates), samples, lines)
        peak, stopped = PEAK_LINE.fullmatch(lines[-2]), STOPPED_LINE.fullmatch(lines[-1])
        self.assertTrue(peak and stopped, lines[-2:])
        self.assertEqual(peak.group(1), "%.2f" % max(rates))
        self.assertEqual((stopped.group(1), stopped.group(2), stopped.group(3)),
                         (str(samples), peak.group(1), peak.group(2)))
        return lines

    def test_a_signal_ends_the_watch_with_stops_report(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signum.name):
                self.stop_with(self.start_console(), signum, 2)

    def test_the_log_gets_its_rows_and_at_the_signal_its_shutdown_row(self):
        log = os.path.join(self.temp_dir("console-log."), "procs.csv")
        app = self.start_console("--logging", log, "--interval", "1")
        self.stop_with(app, signal.SIGTERM, 3)
        with open(log) as f:
            rows = [line.rstrip("\n").split(",") for line in f]
        self.assertEqual(rows[0], ["timestamp", "app", "event", "process_count",
                                   "procs_running"])
        events = [row[2] for row in rows[1:]]
        self.assertGreaterEqual(events.count("sample"), 3, rows)
        self.assertEqual(events, ["sample"] * (len(events) - 1) + ["shutdown"])

    def test_no_x_socket_is_ever_opened(self):
        app = self.start_console("--who")
        app.wait_line(SAMPLE_LINE)
        app.wait_line(SAMPLE_LINE, app.line_count())
        mine = socket_inodes(app.process.pid)
        # The process events' socket is a netlink one; nothing here may reach a server.
        for table in ("unix", "tcp", "tcp6"):
            self.assertEqual(mine & inodes_in(table), set(), table)
        self.stop_with(app, signal.SIGTERM, 2)

    def test_strace_sees_no_connect_at_all(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        record = os.path.join(tempfile.mkdtemp(prefix="console-strace."), "connects")
        self.addCleanup(shutil.rmtree, os.path.dirname(record))
        tracer = self.start_console("--who", prefix=["strace", "-f", "-qq", "-e",
                                                     "trace=connect", "-o", record])
        boot = tracer.wait_line(BOOT_LINE, timeout=20)
        tracer.wait_line(SAMPLE_LINE, boot, timeout=20)
        with open("/proc/%d/task/%d/children" % (tracer.process.pid, tracer.process.pid)) as f:
            traced = [int(p) for p in f.read().split()]
        self.assertEqual(len(traced), 1)
        os.kill(traced[0], signal.SIGTERM)
        self.assertEqual(tracer.wait(timeout=20), 0, tracer.stderr())
        with open(record) as f:
            calls = [line for line in f if "connect(" in line]
        self.assertEqual(calls, [])
        self.assertTrue(STOPPED_LINE.fullmatch(tracer.lines[-1]), tracer.lines[-3:])

    def test_the_lines_are_the_window_runs_for_the_same_samples(self):
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("mounting a /proc/stat of its own needs root and unshare")
        stat = os.path.join(self.temp_dir("console-stat."), "stat")
        with open(stat, "w") as f:
            f.write(FIXED_STAT)
        probe = subprocess.run([*mounted_stat_prefix(stat), "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace to be had here: %r" % probe.stderr)
        console = self.start_console(prefix=mounted_stat_prefix(stat))
        console_lines = self.stop_with(console, signal.SIGTERM, 3)

        window = self.start(prefix=mounted_stat_prefix(stat))
        boot = window.wait_line(BOOT_LINE)
        window.wait_line(re.escape(FIXED_SAMPLE % 2), boot)
        window.click(*STOP)
        window.wait_line(STOPPED_LINE, boot)
        self.close_cleanly(window)
        self.assertEqual(console_lines, FIXED_LINES)
        self.assertEqual(window.lines[boot:], FIXED_LINES)


if __name__ == "__main__":
    unittest.main()
