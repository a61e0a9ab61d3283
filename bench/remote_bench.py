#!/usr/bin/python3
"""pidpulse over a remote display: what a themed watch sends and waits for, and how input
answers with 20 ms each way, through a counting relay (bench/x_relay.py) to an Xvfb that
listens on TCP, as over ssh -X.

    bench/remote_bench.py [--binary build/pidpulse] [--seconds 20] [--delay 0.020]

Start-up (no delay): replies waited for until the first sample line is out. Steady watch:
bytes each way per second, replies waited for, GetImage requests; then a click on "Show
example data", which must read nothing back. With the delay: the sample period, the time from a click on "Show example data" to its
last console line, and from a click on Refresh after 20 pointer moves over the graph to
its first line. Input comes from xdotool on the server itself, as a user's would.
Not part of the test run.
"""
import argparse
import os
import re
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from pidpulse_harness import EXAMPLE, LOOK_VARIABLES, REFRESH, PrivateX  # noqa: E402
from x_relay import GET_IMAGE, X_TCP_BASE, Relay  # noqa: E402

SETTLE_SECONDS = 4.0
SAMPLE = re.compile(r"^\[\d+\] ")
# The window sits at (20, 20) with a border of 1, no window manager: a window coordinate
# plus this is the screen's.
ORIGIN = 21
GOALS = {"bytes": 2 * 1024, "replies": 0, "start_replies": 12, "period": 1.15,
         "example": 0.250, "refresh": 0.300}


class Client:
    """pidpulse through a relay; its console lines with the time each arrived."""

    def __init__(self, binary, relay):
        env = dict(os.environ, DISPLAY="127.0.0.1:%d" % relay.display_number)
        for name in LOOK_VARIABLES:
            env.pop(name, None)
        self.process = subprocess.Popen([binary, "--theme", "github-dark"], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            with self.changed:
                self.lines.append((time.monotonic(), raw.decode().rstrip("\n")))
                self.changed.notify_all()

    def wait_for(self, pattern, after, timeout=10):
        """Arrival time of the first line after `after` that matches."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for t, line in self.lines:
                    if t >= after and re.search(pattern, line):
                        return t
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("no line matching %r" % pattern)
                self.changed.wait(left)

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


def xdotool(x, *args):
    x.run_tool(["xdotool", *args], check=True)


def session(binary, delay):
    x = PrivateX(tcp=True)
    relay = Relay(X_TCP_BASE + int(x.display[1:]), delay=delay)
    relay.start()
    client = Client(binary, relay)
    return x, relay, client


def steady(binary, seconds):
    x, relay, client = session(binary, 0.0)
    try:
        client.wait_for(r"^\[0\] ", 0.0)
        start = relay.snapshot()
        time.sleep(SETTLE_SECONDS)
        before, begin = relay.snapshot(), time.monotonic()
        time.sleep(seconds)
        span = time.monotonic() - begin
        d = relay.snapshot().minus(before)
        xdotool(x, "mousemove", str(ORIGIN + EXAMPLE[0]), str(ORIGIN + EXAMPLE[1]))
        time.sleep(0.5)
        clicked, clicked_at = relay.snapshot(), time.monotonic()
        xdotool(x, "click", "1")
        client.wait_for(r"^example: ok", clicked_at)
        time.sleep(0.5)
        click = relay.snapshot().minus(clicked)
    finally:
        client.stop()
        x.stop()
    print("themed start: %d replies waited for until the first sample line (goal <= %d)"
          % (start.replies, GOALS["start_replies"]))
    print("steady themed watch over %.1f s, no delay" % span)
    print("  to the server: %7.0f bytes/s   (goal <= %d)" % (d.to_server / span, GOALS["bytes"]))
    print("  to the client: %7.0f bytes/s" % (d.to_client / span))
    print("  requests: %d, GetImage: %d (goal 0), replies: %d (goal %d), events: %d, errors: %d"
          % (sum(d.requests.values()), d.requests[GET_IMAGE], d.replies, GOALS["replies"],
             d.events, d.errors))
    print("  a click on Show example data: %d bytes to the server, GetImage: %d (goal 0),"
          " replies: %d" % (click.to_server, click.requests[GET_IMAGE], click.replies))
    return [start.replies <= GOALS["start_replies"], d.to_server / span <= GOALS["bytes"],
            d.requests[GET_IMAGE] == 0, d.replies <= GOALS["replies"],
            click.requests[GET_IMAGE] == 0]


def delayed(binary, seconds, delay):
    x, relay, client = session(binary, delay)
    try:
        time.sleep(SETTLE_SECONDS)
        begin = time.monotonic()
        time.sleep(seconds)
        samples = [t for t, line in client.lines if t >= begin and SAMPLE.match(line)]
        period = (samples[-1] - samples[0]) / (len(samples) - 1) if len(samples) > 1 else 0
        xdotool(x, "mousemove", str(ORIGIN + EXAMPLE[0]), str(ORIGIN + EXAMPLE[1]))
        time.sleep(1.5)
        clicked = time.monotonic()
        xdotool(x, "click", "1")
        example = client.wait_for(r"^example: ok", clicked) - clicked
        moves = []
        for i in range(20):
            moves += ["mousemove", str(ORIGIN + 200 + 25 * i), str(ORIGIN + 150 + 3 * i)]
        xdotool(x, *moves)
        xdotool(x, "mousemove", str(ORIGIN + REFRESH[0]), str(ORIGIN + REFRESH[1]))
        clicked = time.monotonic()
        xdotool(x, "click", "1")
        refresh = client.wait_for(r"processes forked since boot", clicked) - clicked
    finally:
        client.stop()
        x.stop()
    print("with %.0f ms added each way" % (delay * 1000))
    print("  sample period: %.3f s over %d samples (goal <= %.2f)"
          % (period, len(samples), GOALS["period"]))
    print("  Show example data, click to its last line: %.0f ms (goal <= %.0f)"
          % (example * 1000, GOALS["example"] * 1000))
    print("  Refresh after 20 moves over the graph, click to its line: %.0f ms (goal <= %.0f)"
          % (refresh * 1000, GOALS["refresh"] * 1000))
    return [0 < period <= GOALS["period"], example <= GOALS["example"],
            refresh <= GOALS["refresh"]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "pidpulse"))
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--delay", type=float, default=0.020)
    args = parser.parse_args()
    met = steady(args.binary, args.seconds) + delayed(args.binary, args.seconds, args.delay)
    print("goals met: %d of %d" % (sum(met), len(met)))
    return 0 if all(met) else 1


if __name__ == "__main__":
    sys.exit(main())
