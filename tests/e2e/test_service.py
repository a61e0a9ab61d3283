"""The service's files through the checkers of the programs that read them: the unit
through systemd-analyze (verify, and security with a ceiling on its exposure), its user
through systemd-sysusers, the example alerts through promtool. systemd need not run here
as PID 1: these checks read the files offline."""

import os
import shutil
import subprocess
import tempfile
import unittest

from pidpulse_harness import BINARY

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
UNIT = os.path.join(SOURCE, "data", "pidpulse.service")
SYSUSERS = os.path.join(SOURCE, "data", "pidpulse.sysusers")
ALERTS = os.path.join(SOURCE, "docs", "pidpulse-alerts.yml")
# systemd-analyze security's overall exposure, in tenths: 3.0 and below is "OK".
EXPOSURE_CEILING = "30"


def run(*argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60)


class ServiceFilesTest(unittest.TestCase):
    def built_unit(self):
        """The unit with its command run from the build: verify wants it executable."""
        directory = tempfile.mkdtemp(prefix="pidpulse-unit.")
        self.addCleanup(shutil.rmtree, directory)
        with open(UNIT) as f:
            text = f.read()
        self.assertIn("\nExecStart=pidpulse --console --who --metrics "
                      "/var/lib/prometheus/node-exporter/pidpulse.prom\n", text)
        path = os.path.join(directory, "pidpulse.service")
        with open(path, "w") as f:
            f.write(text.replace("\nExecStart=pidpulse ",
                                 "\nExecStart=%s " % os.path.abspath(BINARY)))
        return path

    def test_the_unit_verifies_and_exposes_little(self):
        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze is not installed (Debian: systemd)")
        unit = self.built_unit()
        # The man page it names is not installed in a build tree.
        verified = run("systemd-analyze", "verify", "--man=no", unit)
        self.assertEqual((verified.returncode, verified.stdout, verified.stderr), (0, "", ""))
        security = run("systemd-analyze", "security", "--offline=true",
                       "--threshold=" + EXPOSURE_CEILING, unit)
        self.assertEqual(security.returncode, 0, security.stdout + security.stderr)
        self.assertIn("Overall exposure level for pidpulse.service:", security.stdout)

    def test_its_user_is_one_sysusers_can_make(self):
        if not shutil.which("systemd-sysusers"):
            self.skipTest("systemd-sysusers is not installed (Debian: systemd)")
        made = run("systemd-sysusers", "--dry-run", SYSUSERS)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("Creating user 'pidpulse' (pidpulse fork rate monitor)",
                      made.stdout + made.stderr)

    def test_the_example_alerts_pass_promtool(self):
        if not shutil.which("promtool"):
            self.skipTest("promtool is not installed (Debian: prometheus)")
        checked = run("promtool", "check", "rules", ALERTS)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("SUCCESS: 2 rules found", checked.stdout)


if __name__ == "__main__":
    unittest.main()
