"""The metrics file in the engine operators run: Debian's node_exporter reads it from its
textfile directory, a real Prometheus scrapes node_exporter every second, and with a known
load running (300 forks/s from a process of a name of its own) the query API's
rate(pidpulse_forks_total[5s]) agrees with the machine's own rate (node_exporter's
node_forks_total, the same kernel counter read at the scrape) and
rate(pidpulse_command_forks_total{command="..."}[5s]) names the load at its rate."""

import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import time
import unittest
import urllib.parse
import urllib.request

from pidpulse_harness import BINARY, Pidpulse, PrivateXTestCase, pacer_report, tool, wait_until

PACER_RATE = 300.0
PACER_SECONDS = 18.0
TOLERANCE = 0.05
# The first window judged: 5 s inside the load, after a scrape's and pidpulse's own
# second, and after the load's series has had the samples that rate needs (a series born
# with the load is underrated by rate's extrapolation at first). The last one whose window
# lies inside the load.
SETTLE_SECONDS = 9.0
TAIL_SECONDS = 1.0
NODE_EXPORTER = "prometheus-node-exporter"
# Not the "forkload" of the other load tests: one running beside this on the same machine
# would count under the same label.
LOAD_NAME = "promload%d" % (os.getpid() % 10000)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http_json(url):
    with urllib.request.urlopen(url, timeout=10) as response:
        return json.load(response)


def reachable(url):
    try:
        with urllib.request.urlopen(url, timeout=2):
            return True
    except OSError:
        return False


class PrometheusTest(PrivateXTestCase):
    def daemon(self, argv):
        process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def stop():
            process.terminate()
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.addCleanup(stop)
        return process

    def start_servers(self, textfile_directory):
        """node_exporter and Prometheus on free ports; the query API's address."""
        node_port, prometheus_port = free_port(), free_port()
        self.daemon([NODE_EXPORTER, "--web.listen-address=127.0.0.1:%d" % node_port,
                     "--collector.disable-defaults", "--collector.stat",
                     "--collector.textfile",
                     "--collector.textfile.directory=" + textfile_directory])
        self.assertTrue(wait_until(
            lambda: reachable("http://127.0.0.1:%d/metrics" % node_port), 20, 0.1))
        work = self.temp_dir("prometheus.")
        config = os.path.join(work, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d']\n" % node_port)
        api = "http://127.0.0.1:%d" % prometheus_port
        self.daemon(["prometheus", "--config.file=" + config,
                     "--storage.tsdb.path=" + os.path.join(work, "data"),
                     "--web.listen-address=127.0.0.1:%d" % prometheus_port])
        self.assertTrue(wait_until(lambda: reachable(api + "/-/ready"), 60, 0.2))
        return api

    def rates(self, api, expression, start, end):
        """The expression's values at every second from start to end (wall clock)."""
        query = urllib.parse.urlencode({"query": expression, "start": "%.3f" % start,
                                        "end": "%.3f" % end, "step": "1"})
        answer = http_json(api + "/api/v1/query_range?" + query)
        self.assertEqual(answer["status"], "success", answer)
        results = answer["data"]["result"]
        self.assertEqual(len(results), 1, (expression, results))
        return {float(t): float(v) for t, v in results[0]["values"]}

    def test_prometheus_sees_the_rate_and_who_makes_it(self):
        for program in (NODE_EXPORTER, "prometheus"):
            if not shutil.which(program):
                self.skipTest("%s is not installed (Debian: prometheus-node-exporter, "
                              "prometheus)" % program)
        if os.geteuid() != 0:
            self.skipTest("counting the load exactly needs the process events (root)")
        textfiles = self.temp_dir("textfile.")
        api = self.start_servers(textfiles)
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        app = Pidpulse(None, [BINARY, "--console", "--who", "--metrics",
                              os.path.join(textfiles, "pidpulse.prom")], env)
        self.addCleanup(app.kill)
        summary = app.wait_lines(3)[2]
        if not summary.endswith(", exact"):
            self.skipTest("the attribution here is not exact: %r" % summary)
        pacer = subprocess.Popen([tool("fork_pacer"), "--name", LOAD_NAME, str(PACER_RATE),
                                  str(PACER_SECONDS)], stdout=subprocess.PIPE, text=True)
        out, _ = pacer.communicate(timeout=PACER_SECONDS + 60)
        self.assertEqual(pacer.returncode, 0, out)
        wall = time.time() - time.monotonic()
        start = wall + pacer_report(out)[0]
        end = start + PACER_SECONDS
        # The last window's scrape is in the store a second later.
        time.sleep(2)
        app.process.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(), 0, app.stderr())

        window = (start + SETTLE_SECONDS, end - TAIL_SECONDS)
        ours = self.rates(api, "rate(pidpulse_forks_total[5s])", *window)
        machine = self.rates(api, "rate(node_forks_total[5s])", *window)
        load = self.rates(api, 'rate(pidpulse_command_forks_total{command="%s"}[5s])'
                          % LOAD_NAME, *window)
        self.assertGreaterEqual(len(machine), 6, machine)
        # The two read the same counter up to a second apart, and the machine's own work
        # (builds, other tests) comes in bursts: the median of the instants is compared.
        ratios = [ours[t] / machine[t] for t in sorted(machine) if t in ours]
        self.assertAlmostEqual(statistics.median(ratios), 1.0, delta=TOLERANCE,
                               msg=(ratios, ours, machine))
        # A file replaced every second, scraped every second: now and then a 5 s window
        # holds one update more or less than its span (a single instant at 339/s for a
        # steady 300/s), so the median of the instants is what names the load's rate.
        self.assertAlmostEqual(statistics.median(load.values()), PACER_RATE,
                               delta=TOLERANCE * PACER_RATE, msg=load)


if __name__ == "__main__":
    unittest.main()
