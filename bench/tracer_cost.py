#!/usr/bin/python3
"""What --who's tracepoint programs cost in the kernel, per run, borne by the processes
that fork and exec: each binary given runs pidpulse --who on its own private Xvfb, all at
once, and the kernel's own statistics of BPF programs (kernel.bpf_stats_enabled, set for
the measurement and put back after) are read around two storms that all of them see:

    bench/tracer_cost.py [--binary build/pidpulse ...] [--seconds 10]

"relay": fork_pacer --relay makes 5 000 short-lived parents a second, each forking once
(10 000 forks a second, no exec); "exec": a shell runs /bin/true over and over (a fork and
an exec each time). Per binary and program: its runs in the storm and the nanoseconds a
run took on average (the machine's other forks and execs among them). Root only. Not part
of the test run.
"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import pidpulse_harness  # noqa: E402
from pidpulse_harness import PrivateX  # noqa: E402

STATS = "/proc/sys/kernel/bpf_stats_enabled"
RELAY_PARENTS = 5000
SETTLE_SECONDS = 3.0


def program_ids(pid):
    """The BPF programs process pid holds, by their ids."""
    ids = set()
    fds = "/proc/%d/fdinfo" % pid
    for fd in os.listdir(fds):
        try:
            with open(os.path.join(fds, fd)) as f:
                for line in f:
                    if line.startswith("prog_id:"):
                        ids.add(int(line.split()[1]))
        except OSError:
            pass
    return sorted(ids)


def snapshot(ids):
    """{id: (name, run_time_ns, run_cnt)} of the programs."""
    seen = {}
    for prog in ids:
        shown = json.loads(subprocess.run(["bpftool", "--json", "prog", "show", "id", str(prog)],
                                          check=True, capture_output=True, text=True).stdout)
        seen[prog] = (shown["name"], shown.get("run_time_ns", 0), shown.get("run_cnt", 0))
    return seen


def report(label, binaries, ids, before, after):
    print(label)
    for binary, progs in zip(binaries, ids):
        for prog in progs:
            name, ns0, runs0 = before[prog]
            _, ns1, runs1 = after[prog]
            runs = runs1 - runs0
            per_run = (ns1 - ns0) / runs if runs else 0.0
            print(f"  {binary:40} {name:22} {runs:9d} runs {per_run:8.0f} ns per run")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--binary", action="append",
                        help="a pidpulse to measure (again for each one; build/pidpulse)")
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    binaries = args.binary or [os.path.join(here, "..", "build", "pidpulse")]
    if os.geteuid() != 0:
        sys.exit("tracer_cost: loading the programs and reading their statistics needs root")
    pidpulse_harness.BUILD_DIR = os.path.dirname(os.path.abspath(binaries[0]))
    pacer = pidpulse_harness.tool("fork_pacer")

    xs = [PrivateX() for _ in binaries]
    apps = [subprocess.Popen([binary, "--who"], env=x.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL) for binary, x in zip(binaries, xs)]
    with open(STATS) as f:
        stats_before = f.read().strip()
    try:
        time.sleep(SETTLE_SECONDS)
        ids = [program_ids(app.pid) for app in apps]
        everything = [prog for progs in ids for prog in progs]
        with open(STATS, "w") as f:
            f.write("1")
        start = snapshot(everything)
        subprocess.run([pacer, "--relay", str(RELAY_PARENTS), str(args.seconds)], check=True,
                       stdout=subprocess.DEVNULL)
        relayed = snapshot(everything)
        subprocess.run(["timeout", str(args.seconds), "sh", "-c", "while :; do /bin/true; done"])
        execed = snapshot(everything)
    finally:
        with open(STATS, "w") as f:
            f.write(stats_before)
        for app in apps:
            app.terminate()
            app.wait()
        for x in xs:
            x.stop()
    report(f"relay ({RELAY_PARENTS} parents a second, {args.seconds:g} s):", binaries, ids,
           start, relayed)
    report(f"exec (/bin/true in a loop, {args.seconds:g} s):", binaries, ids, relayed, execed)


if __name__ == "__main__":
    main()
