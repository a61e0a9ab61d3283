#!/usr/bin/python3
"""What an idle live watch costs: CPU of the client plus its X server, and peak RSS.

Each program runs on its own private Xvfb, so the server's CPU time is attributable to
the one client it serves. The pointer is never moved. pidpulse (themed, live watch) is
measured beside xosview and xload -update 1, all at the same time, over the same window,
and beside its floor (bench/idle_floor.cpp: the same window and samples, each frame drawn
whole into the back buffer and copied in one XCopyArea); a plain (unthemed) pidpulse runs
beside them to show what the rounded look costs, and the themed one with --who ("who": as
this user, the fork tracepoint when root; "who-events": CAP_BPF, CAP_PERFMON and
CAP_SYS_ADMIN dropped with setpriv, the process events; "who-scan": CAP_NET_ADMIN dropped
too, the scan of /proc) to show what naming the forks costs. Two phases: while pidpulse's
history of 120 samples fills, and once it is full (from 125 s on, when every sample scrolls
the graph and the table).

    bench/idle_cpu.py [--binary build/pidpulse] [--seconds 60] [--relay-load]

--relay-load measures while other work forks: fork_pacer --relay makes 5 000 short-lived
parents a second, each forking once (10 000 forks a second), through each phase; only
pidpulse and "who" run then, and --who's goal is 2x the watch without it.

CPU is the time on a CPU from /proc/PID/task/*/schedstat (all threads, nanoseconds: the
clock ticks of /proc/PID/stat are too coarse for the lightest programs); peak RSS is VmHWM
from /proc/PID/status. Not part of the test run.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import pidpulse_harness  # noqa: E402 (e2e helpers)
from pidpulse_harness import PrivateX, cpu_seconds, peak_rss_kib  # noqa: E402

SETTLE_SECONDS = 3.0  # start-up (fonts, first frames) is not idle cost
FULL_HISTORY_SECONDS = 125.0  # 120 samples a second apart, and some slack
RSS_GOAL_KIB = 16 * 1024
GOALS = (("xload", 2.5), ("floor", 1.15), ("plain", 1.1), ("xosview", None))
# --who against the same watch without it (as root, the tracepoint); the others only for
# comparison.
WHO_GOALS = (("who", 1.1), ("who-events", None), ("who-scan", None))
RELAY_PARENTS = 5000  # a second, each forking once
RELAY_WHO_GOAL = 2.0
RELAY_RAMP_SECONDS = 0.5
WITHOUT_BPF = ["setpriv", "--inh-caps=-all", "--bounding-set=-bpf,-perfmon,-sys_admin"]


def kernel_counter():
    """The kernel's fork counter: how idle the machine itself was (with --who each new
    parent and its exit cost a wake-up)."""
    with open("/proc/stat") as f:
        for line in f:
            if line.startswith("processes "):
                return int(line.split()[1])
    return 0


class Subject:
    def __init__(self, name, argv):
        self.name, self.argv = name, argv
        self.x = PrivateX()
        self.server = self.x.server
        self.client = subprocess.Popen(argv, env=self.x.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)

    def snapshot(self):
        return cpu_seconds(self.client.pid), cpu_seconds(self.server.pid)

    def alive(self):
        return self.client.poll() is None

    def stop(self):
        if self.client.poll() is None:
            self.client.terminate()
            try:
                self.client.wait(5)
            except subprocess.TimeoutExpired:
                self.client.kill()
                self.client.wait()
        self.x.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "pidpulse"))
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--relay-load", action="store_true",
                        help="measure while fork_pacer --relay forks 10 000 times a second")
    args = parser.parse_args()
    pidpulse_harness.BUILD_DIR = os.path.dirname(os.path.abspath(args.binary))
    pacer = pidpulse_harness.tool("fork_pacer")

    floor = os.path.join(pidpulse_harness.BUILD_DIR, "bench", "idle_floor")
    wanted = [("pidpulse", [args.binary, "--theme", "github-dark"]),
              ("floor", [floor, "--theme", "github-dark"]),
              ("plain", [args.binary]),
              ("who", [args.binary, "--theme", "github-dark", "--who"]),
              ("who-events", [*WITHOUT_BPF, args.binary, "--theme", "github-dark", "--who"]),
              ("who-scan", [*WITHOUT_BPF[:-1], WITHOUT_BPF[-1] + ",-net_admin",
                            args.binary, "--theme", "github-dark", "--who"]),
              ("xosview", ["xosview"]),
              ("xload", ["xload", "-update", "1"])]
    if args.relay_load:
        wanted = [entry for entry in wanted if entry[0] in ("pidpulse", "who")]
        if not shutil.which(pacer):
            sys.exit(f"idle_cpu: {pacer} not found")
    for name, argv in wanted:
        if not shutil.which(argv[0]):
            sys.exit(f"idle_cpu: {argv[0]} not found")

    subjects = [Subject(name, argv) for name, argv in wanted]
    started = time.monotonic()
    phases = []
    try:
        for label, start in (("filling", SETTLE_SECONDS),
                             ("full", max(FULL_HISTORY_SECONDS, SETTLE_SECONDS + args.seconds))):
            time.sleep(max(0.0, started + start - time.monotonic()))
            for s in subjects:
                if not s.alive():
                    sys.exit(f"idle_cpu: {s.name} ended (status {s.client.returncode})")
            load = None
            if args.relay_load:
                load = subprocess.Popen([pacer, "--relay", str(RELAY_PARENTS),
                                         str(args.seconds + 2 * RELAY_RAMP_SECONDS)],
                                        stdout=subprocess.DEVNULL)
                time.sleep(RELAY_RAMP_SECONDS)
            before = [s.snapshot() for s in subjects]
            forks = kernel_counter()
            begin = time.monotonic()
            time.sleep(args.seconds)
            span = time.monotonic() - begin
            after = [s.snapshot() for s in subjects]
            if load:
                load.wait()
            phases.append((label, start, span, before, after, kernel_counter() - forks))
        rss = [peak_rss_kib(s.client.pid) for s in subjects]
        for s in subjects:
            if not s.alive():
                sys.exit(f"idle_cpu: {s.name} ended during the measurement")
    finally:
        for s in subjects:
            s.stop()

    who_goal = RELAY_WHO_GOAL if args.relay_load else None
    for label, start, span, before, after, forks in phases:
        report(label, start, span, subjects, before, after, rss, forks, who_goal)
    pid_rss = rss[0]
    print(f"pidpulse peak RSS:      {pid_rss / 1024:.2f} MiB  (goal < 16 MiB: "
          f"{'met' if pid_rss < RSS_GOAL_KIB else 'MISSED'})")


def report(label, start, span, subjects, before, after, rss, forks, who_goal=None):
    total = {}
    client_of = {}
    print(f"idle CPU, history {label}: {span:.1f} s from {start:.0f} s after start, "
          f"each on its own Xvfb; the machine forked {forks / span:.1f} times a second")
    print(f"{'program':10} {'client s':>9} {'server s':>9} {'total s':>8} {'% of one CPU':>13}"
          f" {'peak RSS MiB':>13}")
    for s, (c0, x0), (c1, x1), kib in zip(subjects, before, after, rss):
        client, server = c1 - c0, x1 - x0
        total[s.name] = client + server
        client_of[s.name] = client
        print(f"{s.name:10} {client:9.3f} {server:9.3f} {client + server:8.3f}"
              f" {100 * (client + server) / span:12.3f}% {kib / 1024:13.2f}")
    for other, goal in GOALS:
        if other not in total:
            continue
        r = total["pidpulse"] / max(total[other], 1e-9)
        verdict = f"  (goal <= {goal}: {'met' if r <= goal else 'MISSED'})" if goal else ""
        print(f"pidpulse / {other + ' CPU:':13} {r:6.3f}{verdict}")
    for who, goal in WHO_GOALS:
        if who not in total:
            continue
        goal = who_goal if who_goal and goal else goal
        for of, what in ((total, "CPU"), (client_of, "client CPU")):
            r = of[who] / max(of["pidpulse"], 1e-9)
            verdict = f"  (goal <= {goal}: {'met' if r <= goal else 'MISSED'})" if goal else ""
            print(f"{who + ' / pidpulse ' + what + ':':33} {r:6.3f}{verdict}")
    print()


if __name__ == "__main__":
    main()
