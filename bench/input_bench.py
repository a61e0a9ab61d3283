#!/usr/bin/python3
"""Input that could bury a themed window, on a private Xvfb: how long a close request takes
to end the process after a burst of pointer motion over the graph, and the peak RSS after
a sweep of window sizes.

    bench/input_bench.py [--binary build/pidpulse] [--motions 3000] [--resizes 600]

The motions come from one xdotool process as fast as it can send them; the close request
is a window manager's WM_DELETE_WINDOW (tests/tools/send_close). Not part of the test run.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import pidpulse_harness  # noqa: E402
from pidpulse_harness import PrivateX, peak_rss_kib  # noqa: E402

CLOSE_GOAL = 1.5
RSS_GOAL_KIB = 16 * 1024
ORIGIN = 21  # the window's corner on the screen: position 20 and a border of 1


def motion_burst(count):
    with PrivateX() as x:
        app = x.start_pidpulse("--theme", "github-dark")
        app.wait_line(r"\[1\] .*")
        moves = []
        for i in range(count):
            moves += ["mousemove", str(ORIGIN + 100 + (i * 37) % 800),
                      str(ORIGIN + 90 + (i * 11) % 180)]
        begin = time.monotonic()
        x.run_tool(["xdotool", *moves], check=True)
        sent = time.monotonic()
        subprocess.run([pidpulse_harness.tool("send_close"), str(app.window)], env=x.env, check=True)
        status = app.wait(timeout=60)
        ended = time.monotonic()
    print(f"{count} pointer motions sent in {sent - begin:.2f} s; the close request ended the "
          f"process {ended - sent:.3f} s later with status {status} (goal <= {CLOSE_GOAL} s)")
    return ended - sent <= CLOSE_GOAL and status == 0


def resize_sweep(count):
    with PrivateX() as x:
        app = x.start_pidpulse("--theme", "github-dark")
        app.wait_line(r"\[0\] .*")
        sizes = []
        for i in range(count):
            sizes += ["windowsize", str(app.window), str(300 + (i * 53) % 1500),
                      str(200 + (i * 31) % 800)]
        x.run_tool(["xdotool", *sizes], check=True)
        # Line i is sample i - 1: two samples on, the sweep has been worked off.
        app.wait_line(r"\[%d\] .*" % app.line_count(), timeout=60)
        rss = peak_rss_kib(app.process.pid)
        app.close()
        app.wait()
    print(f"after {count} resizes the peak RSS is {rss / 1024:.2f} MiB "
          f"(goal <= {RSS_GOAL_KIB // 1024} MiB)")
    return rss <= RSS_GOAL_KIB


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "pidpulse"))
    parser.add_argument("--motions", type=int, default=3000)
    parser.add_argument("--resizes", type=int, default=600)
    args = parser.parse_args()
    pidpulse_harness.BINARY = os.path.abspath(args.binary)
    pidpulse_harness.BUILD_DIR = os.path.dirname(pidpulse_harness.BINARY)
    met = [motion_burst(args.motions), resize_sweep(args.resizes)]
    print(f"goals met: {sum(met)} of {len(met)}")
    return 0 if all(met) else 1


if __name__ == "__main__":
    sys.exit(main())
