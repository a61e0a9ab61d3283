#!/usr/bin/python3
"""What --console saves: the client CPU of an idle console watch against the window run's,
both started at the same time and measured over the same window.

The window run is the default one (no theme) on its own private Xvfb; the console run has
no DISPLAY and no X server. Each pair runs twice: bare, and with --who --metrics (a file in
a temporary directory), so the metrics file's cost is seen too.

    bench/console_cpu.py [--binary build/pidpulse] [--seconds 60]

CPU is the client's time on a CPU from /proc/PID/task/*/schedstat (all threads). The goal:
the bare console watch costs at most half of the window's client CPU; the pair with --who
is for comparison only, as the process events of the whole machine, whatever it runs,
cost both runs the same. Not part of the test run.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from pidpulse_harness import PrivateX, cpu_seconds  # noqa: E402 (e2e helpers)

SETTLE_SECONDS = 3.0  # start-up (fonts, first frames, the first sample) is not idle cost
GOAL = 0.5


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "pidpulse"))
    parser.add_argument("--seconds", type=float, default=60.0)
    args = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="console-cpu.")
    metrics = ["--who", "--metrics", os.path.join(directory, "%s.prom")]
    console_env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}

    servers, clients = [], []
    try:
        for extra in ([], metrics):
            x = PrivateX()
            servers.append(x)
            window_args = [a % "window" if "%s" in a else a for a in extra]
            console_args = [a % "console" if "%s" in a else a for a in extra]
            clients.append(("window " + " ".join(extra[:1]), subprocess.Popen(
                [args.binary, *window_args], env=x.env, stdout=subprocess.DEVNULL)))
            clients.append(("console " + " ".join(extra[:1]), subprocess.Popen(
                [args.binary, "--console", *console_args], env=console_env,
                stdout=subprocess.DEVNULL)))
        time.sleep(SETTLE_SECONDS)
        before = [cpu_seconds(p.pid) for _, p in clients]
        begin = time.monotonic()
        time.sleep(args.seconds)
        span = time.monotonic() - begin
        after = [cpu_seconds(p.pid) for _, p in clients]
        for name, p in clients:
            if p.poll() is not None:
                sys.exit(f"console_cpu: {name} ended (status {p.returncode})")
    finally:
        for _, p in clients:
            p.terminate()
            p.wait()
        for x in servers:
            x.stop()
        shutil.rmtree(directory)

    used = [b - a for a, b in zip(before, after)]
    print(f"idle client CPU over {span:.1f} s, each pair side by side")
    print(f"{'run':22} {'client s':>9} {'% of one CPU':>13}")
    for (name, _), seconds in zip(clients, used):
        print(f"{name:22} {seconds:9.3f} {100 * seconds / span:12.3f}%")
    for i in range(0, len(clients), 2):
        r = used[i + 1] / max(used[i], 1e-9)
        verdict = f"  (goal <= {GOAL}: {'met' if r <= GOAL else 'MISSED'})" if i == 0 else ""
        print(f"{clients[i + 1][0] + ' / window:':22} {r:6.3f}{verdict}")


if __name__ == "__main__":
    main()
