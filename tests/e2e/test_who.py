"""--who on the real binary: a known load from a process named forkload, counted exactly
from the kernel's process events (as root) and found by the scan without the capability;
workloads whose forks are known (fork_workloads) named right by each source; odd command
names on the console; the example's fixed attribution; no /proc at all."""

import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from pidpulse_harness import (BOOT_LINE, EXAMPLE, EXAMPLE_LINES, SAMPLE_LINE, PrivateXTestCase,
                              pacer_report, tool, without_proc_prefix)

PACER_RATE = 300.0
PACER_SECONDS = 8.0
RATE_TOLERANCE = 0.05
STEP_TOLERANCE = 0.02
ATTEMPTS = 3
IN_FLIGHT = 2
SUMMARY = re.compile(r"    who: (\d+) of (\d+) forks(?: \((\d+\.\d)%\))?, "
                     r"(exact, in kernel|exact|scan|example)"
                     r"(?:, (\d+) (?:events lost|forks not named))?")
COMMAND = re.compile(r"    (\S+) +(\d+\.\d\d) forks/s +(\d+\.\d)% +(?:pid (\d+) +)?(\S+) +(\S+)")
# Under a command: its parent chain and its children's programs; after them, the rest.
CONTEXT = re.compile(r"      (?:ancestors: |children run: ).*")
MORE = re.compile(r"    \+\d+ more commands?, \d+ forks?")
# Root without what loading a BPF program takes (CAP_SYS_ADMIN once stood for CAP_BPF and
# CAP_PERFMON): the process events, not the tracepoint; and without those either: the scan.
WITHOUT_BPF = ["setpriv", "--inh-caps=-all", "--bounding-set=-bpf,-perfmon,-sys_admin"]
WITHOUT_NET_ADMIN = ["setpriv", "--inh-caps=-all",
                     "--bounding-set=-net_admin,-bpf,-perfmon,-sys_admin"]
SAMPLE_RATE = re.compile(r"\[\d+\] +(\d+\.\d\d) forks/s")
# Pids the scan looks at per sample (engine/task_scan.h): beyond them it cannot see all.
SCAN_PROBE_LIMIT = 8192
# Each workload's units and the seconds it spreads them over.
WORKLOADS = [("daemon", 600), ("children", 600), ("exec", 600), ("rename", 600),
             ("clone-parent", 600), ("spawn", 600), ("threads", 2000)]
WORKLOAD_SECONDS = 2.0
NAME_TOLERANCE = 0.02
UNKNOWN_SHARE = 0.01
REUSE_COUNT = 1000
SHOWN_AT_LEAST = 100
# A row's forks come from its rate and the interval, both rounded: a fork's worth of slack.
ROUNDING = 0.5

# What "Show example data" prints with --who: each sample line with its attribution.
WHO_EXAMPLE_LINES = EXAMPLE_LINES[:2] + [
    "    who: 3 of 3 forks (100.0%), example",
    "    systemd              1.67 forks/s   66.7%  pid 1        root      init.scope",
    "      children run: cron +1",
    "    cron                 0.83 forks/s   33.3%  pid 640      root      cron.service",
    "      ancestors: systemd   children run: sh",
] + EXAMPLE_LINES[2:3] + [
    "    who: 8 of 8 forks (100.0%), example",
    "    bash                 5.00 forks/s   62.5%  pid 2211     dev       session-2.scope",
    "      ancestors: sshd <- sshd <- systemd   children run: make",
    "    systemd              2.00 forks/s   25.0%  pid 1        root      init.scope",
    "      children run: cron +1",
    "    sshd                 1.00 forks/s   12.5%  pid 812      root      ssh.service",
    "      ancestors: sshd <- systemd   children run: sshd",
] + EXAMPLE_LINES[3:4] + [
    "    who: 45 of 45 forks (100.0%), example",
    "    make                30.00 forks/s   66.7%  pid 4120     dev       session-2.scope",
    "      ancestors: bash <- sshd <- sshd   children run: sh +1",
    "    sh                  12.00 forks/s   26.7%               dev       session-2.scope",
    "      ancestors: make <- bash <- sshd   children run: gcc",
    "    bash                 3.00 forks/s    6.7%  pid 2211     dev       session-2.scope",
    "      ancestors: sshd <- sshd <- systemd   children run: make",
] + EXAMPLE_LINES[4:5] + [
    "    who: 121 of 121 forks (100.0%), example",
    "    make                63.74 forks/s   52.9%  pid 4120     dev       session-2.scope",
    "      ancestors: bash <- sshd <- sshd   children run: sh +1",
    "    sh                  39.83 forks/s   33.1%               dev       session-2.scope",
    "      ancestors: make <- bash <- sshd   children run: gcc",
    "    gcc                 13.94 forks/s   11.6%               dev       session-2.scope",
    "      ancestors: sh <- make <- bash   children run: cc1 +1",
    "    bash                 2.99 forks/s    2.5%  pid 2211     dev       session-2.scope",
    "      ancestors: sshd <- sshd <- systemd   children run: make",
] + EXAMPLE_LINES[5:6] + [
    "    who: 210 of 210 forks (100.0%), example",
    "    sh                  96.00 forks/s   45.7%               dev       session-2.scope",
    "      ancestors: make <- bash <- sshd   children run: gcc",
    "    make                70.00 forks/s   33.3%  pid 4120     dev       session-2.scope",
    "      ancestors: bash <- sshd <- sshd   children run: sh +1",
    "    gcc                 38.00 forks/s   18.1%               dev       session-2.scope",
    "      ancestors: sh <- make <- bash   children run: cc1 +1",
    "    bash                 4.00 forks/s    1.9%  pid 2211     dev       session-2.scope",
    "      ancestors: sshd <- sshd <- systemd   children run: make",
    "    systemd              2.00 forks/s    1.0%  pid 1        root      init.scope",
    "      children run: cron +1",
] + EXAMPLE_LINES[6:7] + [
    "    who: 85 of 85 forks (100.0%), example",
    "    gcc                 41.00 forks/s   48.2%               dev       session-2.scope",
    "      ancestors: sh <- make <- bash   children run: cc1 +1",
    "    sh                  30.00 forks/s   35.3%               dev       session-2.scope",
    "      ancestors: make <- bash <- sshd   children run: gcc",
    "    make                10.00 forks/s   11.8%  pid 4120     dev       session-2.scope",
    "      ancestors: bash <- sshd <- sshd   children run: sh +1",
    "    bash                 4.00 forks/s    4.7%  pid 2211     dev       session-2.scope",
    "      ancestors: sshd <- sshd <- systemd   children run: make",
] + EXAMPLE_LINES[7:8] + [
    "    who: 12 of 12 forks (100.0%), example",
    "    make                 8.00 forks/s   66.7%  pid 4120     dev       session-2.scope",
    "      ancestors: bash <- sshd <- sshd   children run: sh +1",
    "    bash                 4.00 forks/s   33.3%  pid 2211     dev       session-2.scope",
    "      ancestors: sshd <- sshd <- systemd   children run: make",
] + EXAMPLE_LINES[8:9] + [
    "    who: 3 of 3 forks (100.0%), example",
    "    bash                 2.00 forks/s   66.7%  pid 2211     dev       session-2.scope",
    "      ancestors: sshd <- sshd <- systemd   children run: make",
    "    systemd              1.00 forks/s   33.3%  pid 1        root      init.scope",
    "      children run: cron +1",
] + EXAMPLE_LINES[9:]


class Sample:
    """A live sample line with the lines under it and when it arrived."""

    def __init__(self, time, line, summary, commands):
        self.time = time
        self.line = line
        self.summary = summary
        self.commands = commands  # (name, forks/s, share, pid or None), most first


def samples_of(app, start=0):
    samples = []
    lines, times = list(app.lines), list(app.times)
    i = start
    while i < len(lines):
        if not SAMPLE_LINE.fullmatch(lines[i]) or i + 1 >= len(lines):
            i += 1
            continue
        summary = SUMMARY.fullmatch(lines[i + 1])
        if not summary:
            raise AssertionError("no who line under %r: %r" % (lines[i], lines[i + 1]))
        commands = []
        j = i + 2
        while j < len(lines) and (m := COMMAND.fullmatch(lines[j])
                                  or CONTEXT.fullmatch(lines[j]) or MORE.fullmatch(lines[j])):
            if m.re is COMMAND:
                commands.append((m.group(1), float(m.group(2)), float(m.group(3)),
                                 int(m.group(4)) if m.group(4) else None))
            j += 1
        samples.append(Sample(times[i], lines[i], summary, commands))
        i = j
    return samples


def forks_by_name(samples):
    """Each shown command's forks over the samples: its rate times the interval, which is
    the step over the sample's rate."""
    forks = {}
    for s in samples:
        rate = float(SAMPLE_RATE.match(s.line).group(1))
        if rate == 0:
            continue
        seconds = int(s.summary.group(2)) / rate
        for name, row_rate, _, _ in s.commands:
            forks[name] = forks.get(name, 0.0) + row_rate * seconds
    return forks


def run_workload(name, count, stdin=None):
    """fork_workloads to its end: {name: forks} as it reports them."""
    out = subprocess.run([tool("fork_workloads"), name, str(count), str(WORKLOAD_SECONDS)],
                         stdout=subprocess.PIPE, text=True, timeout=60, check=True,
                         stdin=stdin).stdout
    return workload_report(out)


def workload_report(out):
    made = {}
    for line in out.splitlines():
        if line.startswith("made "):
            _, name, forks = line.split()
            made[name] = int(forks)
    return made


def run_pacer(*args):
    """fork_pacer to its end: (pid, start, end) with the monotonic start and end of its
    forks (lingering children outlive them)."""
    pacer = subprocess.Popen([tool("fork_pacer"), *args], stdout=subprocess.PIPE, text=True)
    out, _ = pacer.communicate(timeout=PACER_SECONDS + 60)
    if pacer.returncode != 0:
        raise AssertionError("fork_pacer failed: %r" % out)
    start = pacer_report(out)[0]
    return pacer.pid, start, start + float(args[-1])


def full_samples(samples, start, end):
    """The samples whose whole interval lies inside the load (arrival times as bounds)."""
    return [b for a, b in zip(samples, samples[1:]) if a.time >= start and b.time <= end]


class WhoTest(PrivateXTestCase):
    def watch_under_load(self, prefix, source, *pacer_args, at_least=4):
        """pidpulse --who with a pacer running inside its watch; the pacer's pid and the
        full samples."""
        app = self.start("--who", prefix=prefix)
        boot = app.wait_line(BOOT_LINE)
        first = app.wait_line(SAMPLE_LINE, boot)
        summary = SUMMARY.fullmatch(app.wait_lines(first + 2)[first + 1])
        if summary.group(4) != source:
            self.skipTest("the attribution here is %r, not %r" % (summary.group(4), source))
        pid, start, end = run_pacer(*pacer_args)
        app.wait_line(SAMPLE_LINE, app.line_count())
        self.close_cleanly(app)
        samples = full_samples(samples_of(app, boot), start, end)
        self.assertGreaterEqual(len(samples), at_least, [s.line for s in samples])
        return pid, samples

    def check_forkload(self, prefix, source, check_sample, *pacer_args, whole=lambda s: True):
        """The load's row in every full sample, at its rate and first, unless another
        command forked faster meanwhile (the machine's own work, say another test run):
        then the run is tried again, and judged unsteady in the end. A sample that could not
        see the whole load (whole) holds no more than the load, and is tried again when
        none could."""
        unsteady = []
        for _ in range(ATTEMPTS):
            pid, samples = self.watch_under_load(prefix, source, "--name", "forkload",
                                                 *pacer_args, str(PACER_RATE), str(PACER_SECONDS))
            ahead = []
            for s in samples:
                check_sample(s)
                rows = [c for c in s.commands if c[0] == "forkload"]
                if not whole(s):
                    self.assertLessEqual(sum(c[1] for c in rows),
                                         (1 + RATE_TOLERANCE) * PACER_RATE, s.line)
                    continue
                self.assertEqual(len(rows), 1, s.line)
                _, rate, _, parent = rows[0]
                self.assertEqual(parent, pid, s.line)
                self.assertAlmostEqual(rate, PACER_RATE, delta=RATE_TOLERANCE * PACER_RATE,
                                       msg=s.line)
                if s.commands[0][0] != "forkload":
                    # Only a command that outran the load may stand before it.
                    self.assertGreater(s.commands[0][1], rate, s.line)
                    ahead.append(s.commands[0])
            if not ahead and any(whole(s) for s in samples):
                return
            unsteady.append(ahead or "other work forked more than the scan looks at")
        self.skipTest("forkload was counted right, but other commands forked faster in "
                      "every attempt: %r" % unsteady)

    def test_with_the_process_events_forkload_is_counted_exactly(self):
        if os.geteuid() != 0:
            self.skipTest("the process-event connector needs root (CAP_NET_ADMIN)")

        def exact(s):
            named, step = int(s.summary.group(1)), int(s.summary.group(2))
            self.assertLessEqual(abs(named - step), STEP_TOLERANCE * step, s.line)
            self.assertIsNone(s.summary.group(5), "events lost: " + s.line)
        self.check_forkload(WITHOUT_BPF, "exact", exact)

    def test_with_the_tracepoint_forkload_is_counted_exactly(self):
        if os.geteuid() != 0:
            self.skipTest("loading the fork tracepoint's program needs root (CAP_BPF)")

        def exact(s):
            named, step = int(s.summary.group(1)), int(s.summary.group(2))
            self.assertLessEqual(abs(named - step), STEP_TOLERANCE * step, s.line)
            self.assertIsNone(s.summary.group(5), "forks not named: " + s.line)
        self.check_forkload([], "exact, in kernel", exact)

    def test_without_the_capability_the_scan_finds_forkload(self):
        if not shutil.which("setpriv"):
            self.skipTest("setpriv (util-linux) is not installed")

        def covered(s):
            named, step, percent = (int(s.summary.group(1)), int(s.summary.group(2)),
                                    s.summary.group(3))
            # A task the kernel has given its pid but not yet counted is found by this
            # scan and counted in the next step: a fork or two in flight.
            self.assertLessEqual(named, step + IN_FLIGHT, s.line)
            self.assertEqual(percent, "%.1f" % (100.0 * named / step), s.line)
        # Children that live past the next sample, which the scan can see, when the pids
        # handed out since the last sample are no more than it looks at.
        self.check_forkload(WITHOUT_NET_ADMIN, "scan", covered, "--linger", "3",
                            whole=lambda s: int(s.summary.group(2)) <= SCAN_PROBE_LIMIT)

    def watch_workloads(self, source, run):
        """pidpulse --who on the source named (PIDPULSE_WHO_SOURCE) while run() makes its
        workloads: (what they made, name: forks over every sample, the samples)."""
        app = self.start("--who", env={"PIDPULSE_WHO_SOURCE": source})
        boot = app.wait_line(BOOT_LINE)
        first = app.wait_line(SAMPLE_LINE, boot)
        summary = SUMMARY.fullmatch(app.wait_lines(first + 2)[first + 1])
        self.assertEqual(summary.group(4), {"events": "exact", "scan": "scan"}[source])
        made = run(app)
        # Two more samples: the last forks' interval has closed.
        app.wait_line(SAMPLE_LINE, app.wait_line(SAMPLE_LINE, app.line_count()) + 1)
        self.close_cleanly(app)
        samples = samples_of(app, boot)
        return made, forks_by_name(samples), samples

    def assert_named_within(self, made, counted, share):
        for name, forks in made.items():
            got = counted.get(name, 0.0)
            self.assertLessEqual(got, forks + max(share * forks, ROUNDING), (name, counted))
            # A name with few forks may stand below the rows a sample shows.
            if forks >= SHOWN_AT_LEAST:
                self.assertGreaterEqual(got, forks - share * forks, (name, counted))
        unknown = counted.get("(unknown)", 0.0)
        self.assertLessEqual(unknown, UNKNOWN_SHARE * sum(made.values()), counted)

    def test_with_the_process_events_each_workload_is_named_right(self):
        if os.geteuid() != 0:
            self.skipTest("the process-event connector needs root (CAP_NET_ADMIN)")
        for name, count in WORKLOADS:
            with self.subTest(workload=name):
                made, counted, samples = self.watch_workloads(
                    "events", lambda app: run_workload(name, count))
                for s in samples:
                    self.assertIsNone(s.summary.group(5), "events lost: " + s.line)
                if name == "clone-parent":
                    # The kernel's event names the new process's parent, which CLONE_PARENT
                    # makes the caller's parent: the caller's forks are its parent's.
                    made = {"clp-top": made["clp-top"] + made["clp-caller"], "clp-caller": 0}
                self.assert_named_within(made, counted, NAME_TOLERANCE)

    def test_with_the_process_events_a_pid_taken_while_events_wait_is_not_credited(self):
        if os.geteuid() != 0:
            self.skipTest("the process-event connector needs root (CAP_NET_ADMIN)")

        def reuse_while_stopped(app):
            # The events wait in the kernel's queue while pidpulse is stopped; meanwhile the
            # reuse-kids end and squatkids take their pids.
            os.kill(app.process.pid, signal.SIGSTOP)
            try:
                workload = subprocess.Popen(
                    [tool("fork_workloads"), "reuse", str(REUSE_COUNT), "1"],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                squatting = int(workload.stdout.readline().split()[1])
            finally:
                os.kill(app.process.pid, signal.SIGCONT)
            app.wait_line(SAMPLE_LINE, app.wait_line(SAMPLE_LINE, app.line_count()) + 1)
            out, _ = workload.communicate(timeout=30)
            self.assertEqual(workload.returncode, 0, out)
            return squatting, workload_report(out)

        (squatting, made), counted, samples = self.watch_workloads("events", reuse_while_stopped)
        if any(s.summary.group(5) for s in samples):
            self.skipTest("the machine made more events than the queue holds while stopped")
        if squatting < REUSE_COUNT // 2:
            self.skipTest("other work took the pids first: %d squatkids" % squatting)
        self.assert_named_within(made, counted, NAME_TOLERANCE)

    def test_with_the_scan_no_process_is_credited_with_forks_it_did_not_make(self):
        def everything(app):
            made = {}
            for name, count in WORKLOADS:
                made.update(run_workload(name, count))
            return made

        made, counted, samples = self.watch_workloads("scan", everything)
        # The scan sees only what lives until a sample: fewer, never more, than were made
        # (a fork or two in flight at a sample may count in the next one). The clones of
        # CLONE_PARENT are their caller's parent's children.
        made["clp-top"] += made.pop("clp-caller")
        for name, forks in made.items():
            self.assertLessEqual(counted.get(name, 0.0), forks + IN_FLIGHT + ROUNDING,
                                 (name, counted))
        # The daemons lived on, adopted by dmz-reaper, which made one fork: its row would
        # hold them, were orphans counted for their adopter.
        self.assertGreater(counted.get("(parent\\x20unknown)", 0.0), 0, counted)

    def test_odd_command_names_are_escaped_on_the_console(self):
        if os.geteuid() != 0:
            self.skipTest("the process-event connector needs root (CAP_NET_ADMIN)")
        _, samples = self.watch_under_load(WITHOUT_BPF, "exact", "--name", "odd name\x1b[7m\\",
                                           "100", "4", at_least=1)
        names = {name for s in samples for name, _, _, _ in s.commands}
        self.assertIn("odd\\x20name\\x1b[7m\\\\", names)

    def test_the_example_shows_its_fixed_attribution(self):
        app = self.start("--who")
        boot = app.wait_line(BOOT_LINE)
        app.click(*EXAMPLE)
        begin = app.wait_line(re.escape(EXAMPLE_LINES[0]), boot + 1)
        lines = app.wait_lines(begin + len(WHO_EXAMPLE_LINES))
        self.assertEqual(lines[begin:begin + len(WHO_EXAMPLE_LINES)], WHO_EXAMPLE_LINES)
        app.close()
        self.assertEqual(app.wait(), 0)
        # Silent, unless the process events are there but unusable (not for want of the
        # capability, which is no surprise): then once why.
        self.assertRegex(app.stderr(), r"\A(pidpulse: [^\n]*; --who scans /proc instead\n)?\Z")

    def test_without_proc_the_window_and_the_example_still_work(self):
        prefix, why_not = without_proc_prefix()
        if why_not:
            self.skipTest(why_not)
        app = self.start("--who", prefix=prefix)
        app.click(*EXAMPLE)
        begin = app.wait_line(re.escape(EXAMPLE_LINES[0]))
        lines = app.wait_lines(begin + len(WHO_EXAMPLE_LINES))
        self.assertEqual(lines[begin:begin + len(WHO_EXAMPLE_LINES)], WHO_EXAMPLE_LINES)
        self.close_cleanly(app, "pidpulse: cannot read processes counter from /proc/stat\n")


if __name__ == "__main__":
    unittest.main()
