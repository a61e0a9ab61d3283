#!/usr/bin/python3
"""Whether an idle live watch holds its memory: RSS of a themed pidpulse over a long run.

pidpulse runs on its own Xvfb with the caches on; once its history is full (125 s after
start) its resident set is read every interval, and the growth per 10 minutes is printed
for each interval and over the whole run. Flat is the goal: every cache has a bound it
reaches within minutes.

    bench/rss_soak.py [--binary build/pidpulse] [--minutes 30] [--interval 10]

Not part of the test run.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from pidpulse_harness import PrivateX  # noqa: E402 (e2e helpers)

FULL_HISTORY_SECONDS = 125.0  # 120 samples a second apart, and some slack


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "pidpulse"))
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--interval", type=float, default=10.0, help="minutes between readings")
    args = parser.parse_args()

    x = PrivateX()
    client = subprocess.Popen([args.binary, "--theme", "github-dark"], env=x.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(FULL_HISTORY_SECONDS)
        started = time.monotonic()
        readings = [(0.0, rss_kib(client.pid))]
        print(f"RSS once the history is full: {readings[0][1]} KiB")
        while readings[-1][0] < args.minutes * 60 - 1:
            wait = min(args.interval * 60, args.minutes * 60 - readings[-1][0])
            time.sleep(max(0.0, started + readings[-1][0] + wait - time.monotonic()))
            if client.poll() is not None:
                sys.exit(f"rss_soak: pidpulse ended (status {client.returncode})")
            readings.append((time.monotonic() - started, rss_kib(client.pid)))
            (t0, r0), (t1, r1) = readings[-2], readings[-1]
            print(f"{t0 / 60:5.1f} .. {t1 / 60:5.1f} min: {r1} KiB, "
                  f"{(r1 - r0) * 600 / (t1 - t0):+.0f} KiB per 10 min", flush=True)
        (t0, r0), (t1, r1) = readings[0], readings[-1]
        print(f"whole run, {t1 / 60:.1f} min: {(r1 - r0) * 600 / (t1 - t0):+.0f} KiB per 10 min")
    finally:
        client.terminate()
        client.wait()
        x.stop()


if __name__ == "__main__":
    main()
