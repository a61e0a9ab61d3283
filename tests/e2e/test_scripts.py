"""The developer scripts as a user meets them: scripts/run called from a directory of the
user's, and scripts/run and scripts/test on a system without the packages they need, run by
a user who cannot install them. Each works on a tree of its own (the scripts copied, the
sources linked), so that its builds, logs and stray files stay out of the checkout."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from PIL import Image

from pidpulse_harness import BINARY, PrivateXTestCase

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
READABLE = stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH

# dpkg-query as on a system where the packages named in $MISSING were never installed.
DPKG_QUERY_STUB = """#!/bin/sh
for package; do :; done
case " $MISSING " in *" $package "*) exit 1 ;; esac
exec /usr/bin/dpkg-query "$@"
"""


def as_user_without_root():
    """The command prefix that drops root, as a user who cannot install anything."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def make_tree(path):
    """A source tree at path: its own copy of scripts/, the rest linked to the checkout."""
    shutil.copytree(os.path.join(SOURCE, "scripts"), os.path.join(path, "scripts"))
    for name in os.listdir(SOURCE):
        if name != "scripts" and not name.startswith(("build", ".")):
            os.symlink(os.path.join(SOURCE, name), os.path.join(path, name))
    return path


class ScriptsTest(PrivateXTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dirs = []
        cls.bare = make_tree(cls.own_dir("pidpulse-bare-tree-"))
        # A tree where scripts/run has built pidpulse once, as any first run does.
        cls.built = make_tree(cls.own_dir("pidpulse-built-tree-"))
        done = subprocess.run([os.path.join(cls.built, "scripts", "run"), "--version"],
                              env=cls.x.env, capture_output=True, timeout=600)
        if (done.returncode, done.stdout) != (0, b"pidpulse 1.1.0\n"):
            cls.tearDownClass()
            raise RuntimeError("scripts/run did not build: %r" % (done,))
        cls.stubs = cls.own_dir("pidpulse-stubs-")
        stub = os.path.join(cls.stubs, "dpkg-query")
        with open(stub, "w") as f:
            f.write(DPKG_QUERY_STUB)
        os.chmod(stub, READABLE)

    @classmethod
    def own_dir(cls, prefix):
        """A directory for the whole class, which the user without root can read too."""
        path = tempfile.mkdtemp(prefix=prefix)
        os.chmod(path, READABLE)
        cls.dirs.append(path)
        return path

    @classmethod
    def tearDownClass(cls):
        for path in cls.dirs:
            shutil.rmtree(path, ignore_errors=True)
        super().tearDownClass()

    def test_relative_paths_mean_the_callers_directory(self):
        run = os.path.join(self.built, "scripts", "run")
        no_display = dict(self.x.env)
        no_display.pop("DISPLAY")
        started = r"pidpulse: no DISPLAY; started a private Xvfb on :\d+ \(pid \d+\)\n"
        written = re.escape("screenshot written to shot.png\n")
        for env, stderr in ((self.x.env, written), (no_display, started + written)):
            with self.subTest(display=env.get("DISPLAY")):
                here = self.temp_dir("pidpulse-caller-")
                done = subprocess.run(
                    [run, "--screenshot", "shot.png", "--logging", "logs/run.csv"],
                    cwd=here, env=env, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stderr.decode(), "^" + stderr + "$")
                self.assertEqual(sorted(os.listdir(here)), ["logs", "shot.png"])
                with Image.open(os.path.join(here, "shot.png")) as image:
                    self.assertEqual(image.size, (960, 680))
                with open(os.path.join(here, "logs", "run.csv")) as log:
                    self.assertEqual(log.readline(),
                                     "timestamp,app,event,process_count,procs_running\n")
                for stray in ("shot.png", "logs"):
                    self.assertFalse(os.path.lexists(os.path.join(self.built, stray)), stray)

    def test_without_the_packages_a_user_is_told_what_to_install(self):
        usage = subprocess.run([BINARY, "--help"], capture_output=True, timeout=20).stdout
        hint = "as root, install them with: apt-get update && apt-get install %s\n"
        pidpulse = os.path.join(self.built, "build-run", "pidpulse")
        cases = [
            # tree, command, missing packages, status, stdout, stderr
            (self.bare, ["scripts/run", "--help"], "g++ libx11-dev", 1, b"",
             "error: missing Debian packages: g++ libx11-dev\n" + hint % "g++ libx11-dev"),
            # The binary built before still answers.
            (self.built, ["scripts/run", "--help"], "g++ libx11-dev", 0, usage,
             "note: %s not rebuilt: missing Debian packages: g++ libx11-dev\n" % pidpulse
             + hint % "g++ libx11-dev"),
            (self.bare, ["scripts/test"], "xdotool pngcheck", 1, b"0 passed, 1 failed\n",
             "error: missing Debian packages: xdotool pngcheck\n" + hint % "xdotool pngcheck"),
        ]
        here = self.temp_dir("pidpulse-user-")
        os.chmod(here, READABLE)
        for tree, (script, *args), missing, status, stdout, stderr in cases:
            with self.subTest(tree=os.path.basename(tree), script=script):
                env = dict(self.x.env, MISSING=missing,
                           PATH=self.stubs + os.pathsep + os.environ["PATH"])
                env.pop("DISPLAY")
                done = subprocess.run([*as_user_without_root(), os.path.join(tree, script), *args],
                                      cwd=here, env=env, capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout, done.stderr.decode()),
                                 (status, stdout, stderr))


if __name__ == "__main__":
    unittest.main()
