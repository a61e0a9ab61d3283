"""The live rates against the kernel: a known fork load from fork_pacer on top of the
machine's own background, and the run's totals after Stop."""

import re
import subprocess
import threading
import time
import unittest

from pidpulse_harness import BOOT_LINE, SAMPLE_LINE, PrivateXTestCase, pacer_report, tool

# High enough that the machine's own forks are a small share of what is measured.
PACER_RATE = 400.0
PACER_SECONDS = 6.0
TOLERANCE = 0.05
BACKGROUND_WINDOWS = 3  # one-second readings before and after the load
# A busy machine (parallel builds) changes its own fork rate from second to second; the
# load check judges only a run whose background held still, and tries again otherwise.
ATTEMPTS = 4

STOP_BUTTON_CENTRE = (220, 562)
ANY_LINE = re.compile(r".*")
STOP_LINE = re.compile(r"pidpulse: stopped after (\d+) samples; peak (\d+\.\d\d) forks/s, "
                       r"(\d+) new processes")


def kernel_counter():
    with open("/proc/stat") as f:
        for line in f:
            if line.startswith("processes "):
                return int(line.split()[1])
    raise AssertionError("no processes line in /proc/stat")


def background_rates(windows):
    """The kernel's fork rate in consecutive one-second windows."""
    rates = []
    c0, t0 = kernel_counter(), time.monotonic()
    for _ in range(windows):
        time.sleep(1.0)
        c1, t1 = kernel_counter(), time.monotonic()
        rates.append((c1 - c0) / (t1 - t0))
        c0, t0 = c1, t1
    return rates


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
        before = background_rates(BACKGROUND_WINDOWS)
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
        after_pacer = app.line_count()
        after = background_rates(BACKGROUND_WINDOWS)
        app.wait_line(SAMPLE_LINE, after_pacer)
        app.click(*STOP_BUTTON_CENTRE)
        stop = app.wait_line(STOP_LINE, boot)
        lines = [stamps.of(i) + (app.lines[i],) for i in range(stop + 1)]
        app.close()
        self.assertEqual(app.wait(), 0)
        self.assertEqual(app.stderr(), "")
        return {"before": before, "after": after, "start": start, "end": end,
                "lines": lines, "boot": boot, "stop": stop}

    def test_live_rates_match_the_pacer_and_the_run_totals_match_the_counter(self):
        unsteady = []
        for _ in range(ATTEMPTS):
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

            # Against the kernel read at the same moments: each rate is the counter's
            # growth over the time since the previous sample.
            for (t0, c0, _), (t1, c1, m) in zip(samples, samples[1:]):
                truth = (c1 - c0) / (t1 - t0)
                self.assertAlmostEqual(float(m.group(2)), truth, delta=TOLERANCE * truth + 2,
                                       msg=m.group(0))

            # Against the known load: samples wholly inside the pacer's run, the first of
            # the watch excluded.
            steady = [float(m.group(2)) for (t0, _, _), (t1, _, m) in zip(samples, samples[1:])
                      if t0 >= run["start"] and t1 <= run["end"]]
            self.assertGreaterEqual(len(steady), 3, [l[2] for l in lines])
            # Background only adds: with the pacer running no sample may fall short of it.
            self.assertGreaterEqual(min(steady), (1 - TOLERANCE) * PACER_RATE, steady)
            background = run["before"] + run["after"]
            expected = PACER_RATE + sum(background) / len(background)
            measured = sum(steady) / len(steady)
            report = ("steady average %.2f forks/s, expected %.2f (pacer %.0f + background, "
                      "per second before %s, after %s): %r" % (
                          measured, expected, PACER_RATE, rounded(run["before"]),
                          rounded(run["after"]), steady))
            if max(background) - min(background) <= TOLERANCE * expected:
                self.assertLessEqual(abs(measured - expected), TOLERANCE * expected, report)
                return
            unsteady.append(report)
        with self.subTest("average against pacer + background"):
            self.skipTest("the machine's own fork rate never held still, so the average was "
                          "not judged: " + "; ".join(unsteady))

def rounded(rates):
    return "[" + ", ".join("%.0f" % r for r in rates) + "]"

if __name__ == "__main__":
    unittest.main()
