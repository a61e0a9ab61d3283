#!/usr/bin/python3
"""What --who costs under a fork storm: pidpulse with and without --who, all at once, each
on its own private Xvfb, while fork_pacer processes named "stormload" make RATE forks a
second for SECONDS seconds.

    bench/who_storm.py [--binary build/pidpulse] [--rate 30000] [--seconds 60] [--pacers 4]

Subjects (themed, live watch): "plain" without --who; "who" with it as this user (as root:
the fork tracepoint, counting in the kernel); "who-events" with CAP_BPF, CAP_PERFMON and
CAP_SYS_ADMIN dropped (setpriv), so that it reads the process events; "who-scan" with
CAP_NET_ADMIN dropped too, so that it scans /proc. The ratios set each against "plain";
the tracepoint's goal is also a share of a core.

Per subject: client CPU over the storm (schedstat of all threads), peak RSS (VmHWM), the
samples taken during the storm against its length and the longest gap between two, the
loss report on stderr, and how long the close request takes to end it right after the
storm. Not part of the test run.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import pidpulse_harness  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idle_cpu import kernel_counter  # noqa: E402
from pidpulse_harness import PrivateX, cpu_seconds, peak_rss_kib  # noqa: E402

SETTLE_SECONDS = 3.0
CPU_GOAL = 2.0
TRACEPOINT_CORE_GOAL = 1.0  # % of a core, client CPU
RSS_GOAL_KIB = 32 * 1024
GAP_GOAL = 1.5  # seconds between two samples: one quiet second and the work of a sample
CLOSE_GOAL = 1.5
SAMPLE = re.compile(rb"\[(\d+)\] +(\d+\.\d\d) forks/s  total (\d+) ")
SUMMARY = re.compile(rb"    who: (\d+) of (\d+) forks.*")


class Subject:
    def __init__(self, name, prefix, args, binary):
        self.name = name
        self.x = PrivateX()
        self.client = subprocess.Popen(prefix + [binary, "--theme", "github-dark", *args],
                                       env=self.x.env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
        self.lines = []  # (arrival time, bytes)
        self.stderr = b""
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_errors, daemon=True).start()

    def _read(self):
        for line in self.client.stdout:
            self.lines.append((time.monotonic(), line.rstrip(b"\n")))

    def _read_errors(self):
        self.stderr = self.client.stderr.read()

    def window(self):
        found = self.x.run_tool(["xdotool", "search", "--onlyvisible", "--name",
                                 "^" + pidpulse_harness.TITLE + "$"]).split()
        return found[0] if found else None

    def close_seconds(self):
        window = self.window()
        if window is None:
            return float("nan")
        begin = time.monotonic()
        subprocess.run([pidpulse_harness.tool("send_close"), window], env=self.x.env, check=True)
        try:
            self.client.wait(30)
        except subprocess.TimeoutExpired:
            return float("inf")
        return time.monotonic() - begin

    def stop(self):
        if self.client.poll() is None:
            self.client.kill()
            self.client.wait()
        self.x.stop()


def samples_between(subject, begin, end):
    return [t for t, line in subject.lines if SAMPLE.match(line) and begin <= t <= end]


def coverage(subject, begin, end):
    named = total = 0
    for t, line in subject.lines:
        m = SUMMARY.fullmatch(line)
        if m and begin <= t <= end:
            named += int(m.group(1))
            total += int(m.group(2))
    return named, total


def first_commands(subject, begin, end):
    """How often each command led the lines of a sample during the storm."""
    counts = {}
    lines = [line for t, line in subject.lines if begin <= t <= end]
    for previous, line in zip(lines, lines[1:]):
        if SUMMARY.fullmatch(previous) and line.startswith(b"    "):
            name = line.split()[0].decode("utf-8", "replace")
            counts[name] = counts.get(name, 0) + 1
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "pidpulse"))
    parser.add_argument("--rate", type=float, default=30000.0)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--pacers", type=int, default=4)
    args = parser.parse_args()
    pidpulse_harness.BUILD_DIR = os.path.dirname(os.path.abspath(args.binary))
    for program in ("setpriv", "xdotool", pidpulse_harness.tool("fork_pacer")):
        if not shutil.which(program):
            sys.exit(f"who_storm: {program} not found")

    wanted = [("plain", [], []),
              ("who", [], ["--who"]),
              ("who-events",
               ["setpriv", "--inh-caps=-all", "--bounding-set=-bpf,-sys_admin,-perfmon"],
               ["--who"]),
              ("who-scan", ["setpriv", "--inh-caps=-all",
                            "--bounding-set=-bpf,-sys_admin,-perfmon,-net_admin"], ["--who"])]
    subjects = [Subject(name, prefix, extra, args.binary) for name, prefix, extra in wanted]
    pacers = []
    try:
        time.sleep(SETTLE_SECONDS)
        for s in subjects:
            if s.client.poll() is not None:
                sys.exit(f"who_storm: {s.name} ended during start-up: {s.stderr!r}")
        before = [cpu_seconds(s.client.pid) for s in subjects]
        forks_before = kernel_counter()
        begin = time.monotonic()
        pacers = [subprocess.Popen([pidpulse_harness.tool("fork_pacer"), "--vfork", "--name",
                                    "stormload", str(args.rate / args.pacers), str(args.seconds)],
                                   stdout=subprocess.PIPE, text=True)
                  for _ in range(args.pacers)]
        made = 0
        for p in pacers:
            out, _ = p.communicate(timeout=args.seconds + 120)
            made += pidpulse_harness.pacer_report(out)[1]
        end = time.monotonic()
        after = [cpu_seconds(s.client.pid) for s in subjects]
        background = kernel_counter() - forks_before - made
        rss = [peak_rss_kib(s.client.pid) for s in subjects]
        closes = [s.close_seconds() for s in subjects]
    finally:
        for p in pacers:
            if p.poll() is None:
                p.kill()
        for s in subjects:
            s.stop()

    span = end - begin
    print(f"storm: {args.pacers} x fork_pacer --vfork, {made} forks in {span:.1f} s "
          f"= {made / span:.0f} forks/s; each subject on its own Xvfb")
    # Each fork and each end costs --who an event to receive; a busy machine shows in the
    # ratio.
    print(f"the machine's own forks meanwhile: {background / span:.1f} a second")
    print(f"{'subject':11} {'client s':>9} {'% CPU':>7} {'ratio':>7} {'RSS MiB':>8} "
          f"{'samples':>8} {'max gap':>8} {'named':>7} {'close s':>8}  first / stderr")
    plain_cpu = max(after[0] - before[0], 1e-9)
    verdicts = []
    for s, c0, c1, kib, close in zip(subjects, before, after, rss, closes):
        cpu = c1 - c0
        times = samples_between(s, begin, end)
        gaps = [b - a for a, b in zip(times, times[1:])]
        named, total = coverage(s, begin, end)
        firsts = first_commands(s, begin, end)
        leader = max(firsts, key=firsts.get) if firsts else "-"
        named_text = f"{100 * named / total:6.1f}%" if total else "      -"
        print(f"{s.name:11} {cpu:9.3f} {100 * cpu / span:6.2f}% {cpu / plain_cpu:7.2f} "
              f"{kib / 1024:8.2f} {len(times):8d} {max(gaps, default=0):7.2f}s {named_text} "
              f"{close:8.2f}  {leader} ({firsts.get(leader, 0)}/{len(times)}) "
              f"{s.stderr.decode('utf-8', 'replace').strip()!r}")
        if s.name == "who":
            verdicts = [
                ("client CPU with --who <= %.1f x without" % CPU_GOAL, cpu / plain_cpu <= CPU_GOAL),
                ("client CPU with --who <= %.1f %% of a core" % TRACEPOINT_CORE_GOAL,
                 100 * cpu / span <= TRACEPOINT_CORE_GOAL),
                ("peak RSS < %d MiB" % (RSS_GOAL_KIB // 1024), kib < RSS_GOAL_KIB),
                ("no sample missed (gaps <= %.1f s, %d samples in %.0f s)"
                 % (GAP_GOAL, len(times), span), max(gaps, default=99) <= GAP_GOAL
                 and len(times) >= int(span) - 1),
                ("the close request answered within %.1f s" % CLOSE_GOAL, close <= CLOSE_GOAL),
            ]
    print()
    for text, met in verdicts:
        print(f"who: {text}: {'met' if met else 'MISSED'}")


if __name__ == "__main__":
    main()
