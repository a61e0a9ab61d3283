"""The live rates against the kernel: a known fork load from fork_pacer on top of whatever
else the machine does, and the run's totals after Stop. The load is judged by its own
forks, so other work beside the test, however unsteady, does not change the verdict."""

import re
import subprocess
import threading
import time
import unittest

from pidpulse_harness import BOOT_LINE, SAMPLE_LINE, STOP, PrivateXTestCase, pacer_report, tool

PACER_RATE = 400.0
PACER_SECONDS = 6.0
TOLERANCE = 0.05

ANY_LINE = re.compile(r".*")
STOP_LINE = re.compile(r"pidpulse: stopped after (\d+) samples; peak (\d+\.\d\d) forks/s, "
                       r"(\d+) new processes")


def kernel_counter():
    with open("/proc/stat") as f:
        for line in f:
            if line.startswith("processes "):
                return int(line.split()[1])
    raise AssertionError("no processes line in /proc/stat")


def pacer_forks(start, t0, t1):
    """How many of the pacer's forks were due in (t0, t1]: it forks at start + i / rate."""
    def due(t):
        return min(max(int((t - start) * PACER_RATE) + 1, 0), round(PACER_RATE * PACER_SECONDS))
    return due(t1) - due(t0)


class Stamps:
    """For each stdout line of the app, the monotonic time it arrived and the kernel
    counter read at that moment: the truth a sample line is compared with."""

    def __init__(self, app):
        self.app = app
        self.stamps = []
        threading.Thread(target=self._follow, daemon=True).start()

    def _follow(self):
        while self.app.process.poll() is None:
            try:
                self.app.wait_line(ANY_LINE, len(self.stamps), timeout=1)
            except AssertionError:
                continue
            while len(self.stamps) < self.app.line_count():
                self.stamps.append((time.monotonic(), kernel_counter()))

    def of(self, index, timeout=5):
        deadline = time.monotonic() + timeout
        while len(self.stamps) <= index and time.monotonic() < deadline:
            time.sleep(0.01)
        return self.stamps[index]


class AccuracyTest(PrivateXTestCase):
    def one_run(self):
        """A watch with the pacer running inside it; what the test compares."""
        app = self.start(find_window=False)
        stamps = Stamps(app)  # before the first line can arrive
        app.find_window()
        boot = app.wait_line(BOOT_LINE)
        # Sample 0 covers the wait since Refresh; the load starts after it.
        app.wait_line(SAMPLE_LINE, boot)
        pacer = subprocess.run([tool("fork_pacer"), str(PACER_RATE), str(PACER_SECONDS)],
                               capture_output=True, text=True, timeout=PACER_SECONDS + 20,
                               check=True)
        start, made, end = pacer_report(pacer.stdout)
        self.assertEqual(made, round(PACER_RATE * PACER_SECONDS))
        app.wait_line(SAMPLE_LINE, app.line_count())
        app.click(*STOP)
        stop = app.wait_line(STOP_LINE, boot)
        lines = [stamps.of(i) + (app.lines[i],) for i in range(stop + 1)]
        app.close()
        self.assertEqual(app.wait(), 0)
        self.assertEqual(app.stderr(), "")
        return {"start": start, "made": made, "end": end, "lines": lines, "boot": boot,
                "stop": stop}

    def test_live_rates_match_the_pacer_and_the_run_totals_match_the_counter(self):
        run = self.one_run()
        lines, boot, stop = run["lines"], run["boot"], run["stop"]
        samples = [(t, c, SAMPLE_LINE.fullmatch(text)) for t, c, text in lines[boot:stop]]
        samples = [(t, c, m) for t, c, m in samples if m]

        # The totals: every sample since Refresh counted, none lost or doubled.
        boot_counter = int(lines[boot][2].split()[1])
        counters = [boot_counter] + [int(m.group(3)) for _, _, m in samples]
        differences = [b - a for a, b in zip(counters, counters[1:])]
        self.assertTrue(all(d >= 0 for d in differences), counters)
        self.assertEqual([int(m.group(1)) for _, _, m in samples], list(range(len(samples))))
        peak = max(float(m.group(2)) for _, _, m in samples)
        self.assertEqual(lines[stop - 1][2], "peak %.2f forks/s, %d new processes during run"
                         % (peak, sum(differences)))
        self.assertEqual(lines[stop][2], "pidpulse: stopped after %d samples; peak %.2f "
                         "forks/s, %d new processes" % (len(samples), peak, sum(differences)))

        # Against the kernel read at the same moments: each rate is the counter's growth
        # over the time since the previous sample.
        for (t0, c0, _), (t1, c1, m) in zip(samples, samples[1:]):
            truth = (c1 - c0) / (t1 - t0)
            self.assertAlmostEqual(float(m.group(2)), truth, delta=TOLERANCE * truth + 2,
                                   msg=m.group(0))

        # The pacer's own forks: all of them counted by the samples around its run.
        before = max(i for i, (t, _, _) in enumerate(samples) if t <= run["start"])
        after = min(i for i, (t, _, _) in enumerate(samples) if t >= run["end"])
        self.assertGreaterEqual(counters[after + 1] - counters[before + 1], run["made"])

        # Its own share of the samples wholly inside its run, the first of the watch
        # excluded: a sample's rate less what the rest of the machine forked meanwhile (the
        # kernel's growth less the pacer's forks due then) is the pacer's rate.
        steady = [(t0, c0, t1, c1, float(m.group(2)))
                  for (t0, c0, _), (t1, c1, m) in zip(samples, samples[1:])
                  if t0 >= run["start"] and t1 <= run["end"]]
        self.assertGreaterEqual(len(steady), 3, [l[2] for l in lines])
        # The rest of the machine only adds: no sample may fall short of the pacer.
        self.assertGreaterEqual(min(r for *_, r in steady), (1 - TOLERANCE) * PACER_RATE,
                                steady)
        own = [rate - (c1 - c0 - pacer_forks(run["start"], t0, t1)) / (t1 - t0)
               for t0, c0, t1, c1, rate in steady]
        self.assertAlmostEqual(sum(own) / len(own), PACER_RATE, delta=TOLERANCE * PACER_RATE,
                               msg="the pacer's share per sample: %s of %r" % (
                                   ["%.1f" % r for r in own], steady))


if __name__ == "__main__":
    unittest.main()
