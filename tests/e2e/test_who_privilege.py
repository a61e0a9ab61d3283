"""--who's privileges on the real binary: after start-up it holds no effective capability,
and of the permitted ones only what its source needs to the end (nothing with the fork
tracepoint, CAP_NET_ADMIN with the process events), run as root and as an unprivileged
user with a setcap'd copy; and with the process events it unsubscribes
(PROC_CN_MCAST_IGNORE) on every way out: the window closed, SIGTERM or SIGINT (with and
without --logging), the X server gone."""

import os
import re
import shutil
import signal
import subprocess
import unittest

from pidpulse_harness import (BINARY, BOOT_LINE, PrivateX, PrivateXTestCase, Pidpulse,
                              wait_until)

CAP_NET_ADMIN = 1 << 12
TRACEPOINT_LINE = "pidpulse: --who counts forks on the scheduler's fork tracepoint (exact)"
EVENTS_LINE = "pidpulse: --who reads the kernel's process events (exact)"
SCAN_LINE = ("pidpulse: --who scans /proc; exact counts: run as root, or setcap "
             "cap_bpf,cap_perfmon+ep")
# Root without what loading a BPF program takes (CAP_SYS_ADMIN once stood for CAP_BPF and
# CAP_PERFMON): the process events.
WITHOUT_BPF = ["setpriv", "--inh-caps=-all", "--bounding-set=-bpf,-perfmon,-sys_admin"]
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
# The request's last word in a connector message to the kernel: 1 listen, 2 ignore.
SUBSCRIPTION = re.compile(r'sendto\(\d+, \[\{nlmsg_len=40, [^\]]*'
                          r'\\x0([12])\\x00\\x00\\x00"\], 40, 0, NULL, 0\) = 40')


def capabilities(pid):
    """The sets of /proc/PID/status, by name (CapEff, CapPrm, ...), as numbers."""
    with open("/proc/%d/status" % pid) as status:
        return {m[1]: int(m[2], 16) for m in re.finditer(r"^(Cap\w+):\t([0-9a-f]+)$",
                                                         status.read(), re.M)}


def missing_tools(*names):
    return [name for name in names if not shutil.which(name)]


def traced_child(tracer):
    """The pid of the program strace started."""
    path = "/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)
    def children():
        with open(path) as f:
            return f.read().split()
    wait_until(children, 10)
    return int(children()[0])


class PrivilegeTest(PrivateXTestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("running --who with and without capabilities needs root")
        missing = missing_tools("setpriv", "setcap", "strace")
        if missing:
            self.skipTest("missing %s (util-linux, libcap2-bin, strace)" % ", ".join(missing))

    def start_who(self, prefix=(), binary=BINARY, x=None, args=()):
        """binary --who (and args) run by prefix, its window up."""
        x = x or self.x
        app = Pidpulse(x, [*prefix, binary, "--who", *args], x.env)
        x.apps.append(app)
        self.addCleanup(app.kill)
        app.find_window()
        return app

    def copy_with_capabilities(self, capabilities=None):
        """The binary copied into a directory anyone may enter (the build tree may lie
        where another user cannot), with file capabilities when given."""
        path = self.temp_dir("pidpulse-caps-")
        os.chmod(path, 0o755)
        copy = os.path.join(path, "pidpulse")
        shutil.copy(BINARY, copy)
        if capabilities:
            subprocess.run(["setcap", capabilities, copy], check=True)
        return copy

    def test_after_start_up_only_what_the_source_needs_is_held_and_none_effective(self):
        cases = [
            ("root", [], BINARY, TRACEPOINT_LINE, 0),
            ("root without CAP_BPF", WITHOUT_BPF, BINARY, EVENTS_LINE, CAP_NET_ADMIN),
            ("cap_bpf,cap_perfmon+ep", NOBODY, self.copy_with_capabilities(
                "cap_bpf,cap_perfmon+ep"), TRACEPOINT_LINE, 0),
            ("cap_net_admin+ep", NOBODY, self.copy_with_capabilities("cap_net_admin+ep"),
             EVENTS_LINE, CAP_NET_ADMIN),
            ("no capability", NOBODY, self.copy_with_capabilities(), SCAN_LINE, 0),
        ]
        for name, prefix, binary, source, permitted in cases:
            with self.subTest(name):
                app = self.start_who(prefix, binary)
                app.wait_line(BOOT_LINE)
                self.assertEqual(app.lines[0], source)
                sets = capabilities(app.process.pid)
                self.assertEqual({name: sets[name] for name in self.SETS},
                                 {"CapEff": 0, "CapPrm": permitted, "CapInh": 0, "CapAmb": 0})
                self.close_cleanly(app)

    SETS = ("CapEff", "CapPrm", "CapInh", "CapAmb")

    def test_the_process_events_are_left_on_every_way_out(self):
        log = os.path.join(self.temp_dir("pidpulse-log-"), "who.csv")
        ways = [
            ("window closed", [], lambda pid, app, x: app.close(), 0),
            ("SIGTERM", [], lambda pid, app, x: os.kill(pid, signal.SIGTERM), 0),
            ("SIGINT", [], lambda pid, app, x: os.kill(pid, signal.SIGINT), 0),
            ("SIGTERM with --logging", ["--logging", log],
             lambda pid, app, x: os.kill(pid, signal.SIGTERM), 0),
            ("X server gone", [], lambda pid, app, x: x.server.kill(), 1),
        ]
        for name, args, way_out, status in ways:
            with self.subTest(name):
                x = PrivateX()
                self.addCleanup(x.stop)
                trace = os.path.join(self.temp_dir("pidpulse-strace-"), "trace")
                app = self.start_who(["strace", "-f", "-qq", "-o", trace, "-e",
                                      "trace=sendto,sendmsg", *WITHOUT_BPF], x=x, args=args)
                app.wait_line(BOOT_LINE)
                self.assertEqual(app.lines[0], EVENTS_LINE)
                way_out(traced_child(app.process), app, x)
                self.assertEqual(app.wait(), status, app.stderr())
                with open(trace) as f:
                    self.assertEqual(SUBSCRIPTION.findall(f.read()), ["1", "2"])


if __name__ == "__main__":
    unittest.main()
