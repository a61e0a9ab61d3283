"""Shared helpers of the end-to-end tests: a private X server, the pidpulse binary
started on it, its window found, driven with real input and read back as pixels.

    with PrivateX() as x:
        app = x.start_pidpulse("--render-mode", "dirty")
        app.wait_line(SAMPLE_LINE)
        app.click(*REFRESH)           # window coordinates, from the widget table
        rgb = app.pixel(30, 80)       # (r, g, b)
        app.close()                   # WM_DELETE_WINDOW, as a window manager sends it
        self.assertEqual(app.wait(), 0)

Synchronise on the program's stdout lines (wait_line, wait_lines), not on sleeps.
"""

import io
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from PIL import Image

BINARY = os.environ.get("PIDPULSE_BINARY", "pidpulse")
# The binary's build tree; the benches, which name no binary before they import this,
# take the project's own build/.
BUILD_DIR = os.environ.get(
    "PIDPULSE_BUILD_DIR",
    os.path.dirname(os.path.abspath(BINARY)) if "PIDPULSE_BINARY" in os.environ else
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build"))
TITLE = "pidpulse - shelfware"
BOOT_LINE = re.compile(r"pidpulse: \d+ processes forked since boot")
SAMPLE_LINE = re.compile(
    r"\[(\d+)\] +(\d+\.\d\d) forks/s  total (\d+) \|([#-]{30})\|(  <-- high fork rate!)?")

# What "Show example data" prints, always.
EXAMPLE_LINES = [
    "pidpulse: 3318000 processes forked since boot",
    "[0]     2.50 forks/s  total 3318003 |##############################|",
    "[1]     8.00 forks/s  total 3318011 |##############################|",
    "[2]    45.00 forks/s  total 3318056 |##############################|",
    "[3]   120.50 forks/s  total 3318177 |##############################|  <-- high fork rate!",
    "[4]   210.00 forks/s  total 3318387 |##############################|  <-- high fork rate!",
    "[5]    85.00 forks/s  total 3318472 |############------------------|",
    "[6]    12.00 forks/s  total 3318484 |##----------------------------|",
    "[7]     3.00 forks/s  total 3318487 |------------------------------|",
    "peak 210.00 forks/s, 487 new processes during run",
    "example: ok (8 samples, synthetic rate sequence)",
]

# The variables that change the look; a test sets the ones it means.
LOOK_VARIABLES = ("FERNKIT_THEME", "FERNKIT_RENDER_MODE", "FERNKIT_ROUNDED", "FERNKIT_NO_CACHE")


def tool(name):
    """Path of a tests/tools program in the build directory."""
    return os.path.join(BUILD_DIR, "tests", name)


def widget_boxes():
    """The widget table's boxes, (left, top, right, bottom) in the window, by the text each
    widget starts with (the buttons' captions), as the app itself places them."""
    out = subprocess.run([tool("widget_places")], check=True, capture_output=True,
                         text=True).stdout
    boxes = {}
    for line in out.splitlines():
        x, y, width, height, text = (line.split(" ", 4) + [""])[:5]
        x, y, width, height = int(x), int(y), int(width), int(height)
        boxes[text] = (x, y, x + width, y + height)
    return boxes


def centre(box):
    """Where a click on a box lands: its middle."""
    left, top, right, bottom = box
    return ((left + right) // 2, (top + bottom) // 2)


BOXES = widget_boxes()
# Where the three buttons are clicked, in the window, and the strip that holds them.
REFRESH = centre(BOXES["Refresh"])
STOP = centre(BOXES["Stop"])
EXAMPLE = centre(BOXES["Show example data"])
BUTTONS = (BOXES["Refresh"][0], BOXES["Refresh"][1], BOXES["Show example data"][2],
           BOXES["Show example data"][3])


def pacer_report(out):
    """What fork_pacer printed: (start, made, end), the monotonic times its forks began and
    ended and how many it made."""
    first, second = out.split("\n")[:2]
    made, end = second.split()[1:]
    return float(first.split()[1]), int(made), float(end)


def cpu_seconds(pid):
    """Time a process has spent on a CPU so far, all threads, from the nanosecond counters
    of schedstat (clock ticks are too coarse for the lightest programs)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:  # a thread that ended meanwhile
            pass
    return total / 1e9


def peak_rss_kib(pid):
    """The largest resident set a process has had so far, in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def wait_until(condition, timeout, step=0.02):
    """Polls condition until it is truthy or timeout seconds passed; its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def without_proc_prefix():
    """(prefix, None): a command prefix that runs a program with /proc unmounted, in a mount
    namespace of its own; or (None, why) where this machine cannot (no root, no unshare, or
    a / that is not a mount point, as in a chroot, whose propagation cannot be changed)."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return None, "unmounting /proc in a namespace of its own needs root and unshare"
    prefix = ["unshare", "--mount", "--propagation", "private",
              "sh", "-c", 'umount -l /proc && exec "$@"', "sh"]
    tried = subprocess.run([*prefix, "true"], capture_output=True, text=True, timeout=20)
    if tried.returncode != 0:
        return None, "no mount namespace without /proc here: %s" % tried.stderr.strip()
    return prefix, None


class PrivateX:
    """An Xvfb of its own (display number chosen by the server), optionally with openbox.
    Use as a context manager, or call stop()."""

    def __init__(self, width=1920, height=1080, window_manager=False, depth=24,
                 server_args=(), tcp=False):
        read_end, write_end = os.pipe()
        # tcp: also on TCP port 6000 + the display number, open to anyone (benchmarks only).
        network = ["-listen", "tcp", "-ac"] if tcp else ["-nolisten", "tcp"]
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), *server_args, "-screen", "0",
             "%dx%dx%d" % (width, height, depth), *network, "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            self.server.kill()
            self.server.wait()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        for name in LOOK_VARIABLES:
            self.env.pop(name, None)
        self.window_manager = None
        self.apps = []
        if window_manager:
            self.window_manager = subprocess.Popen(
                ["openbox", "--sm-disable"], env=self.env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                self.wait_until_managing()
            except BaseException:
                self.stop()
                raise

    def wait_until_managing(self):
        """Until openbox puts a new window into its frame. A map request that arrives while
        openbox still starts up is lost for good, so each try uses a new probe window."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            probe = subprocess.Popen(["xlogo", "-name", "pidpulse-managed-probe"],
                                     env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            try:
                if wait_until(self.probe_framed, 1.5, step=0.05):
                    return
            finally:
                probe.kill()
                probe.wait()
            wait_until(lambda: not self.run_tool(
                ["xdotool", "search", "--classname", "pidpulse-managed-probe"]), 5)
        raise RuntimeError("openbox did not frame a window")

    def probe_framed(self):
        ids = self.run_tool(["xdotool", "search", "--onlyvisible", "--classname",
                             "pidpulse-managed-probe"]).split()
        if not ids:
            return False
        tree = self.run_tool(["xwininfo", "-tree", "-id", ids[0]])
        return "(the root window)" not in re.search(r"Parent window id: (.*)", tree)[1]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        for app in self.apps:
            app.kill()
        if self.window_manager:
            self.window_manager.kill()
            self.window_manager.wait()
        self.server.kill()
        self.server.wait()

    def run_tool(self, argv, check=False):
        """A client program on this display; its stdout as text."""
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True,
                              check=check, timeout=30)
        return done.stdout

    def run(self, *args, env=None, timeout=20, **popen):
        """pidpulse run to its end: CompletedProcess with bytes stdout and stderr (unless
        popen, which goes to subprocess.run, sends them elsewhere)."""
        streams = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
        return subprocess.run([BINARY, *args], env=dict(self.env, **(env or {})),
                              timeout=timeout, **dict(streams, **popen))

    def start_pidpulse(self, *args, env=None, find_window=True, prefix=(), **popen):
        """pidpulse running with args; extra environment in env (None removes a name).
        prefix is a command that runs it (setpriv ...). popen goes to subprocess.Popen
        (stdin, stdout, stderr, preexec_fn); stdout and stderr are read by the harness only
        while they are its own pipes."""
        merged = dict(self.env)
        for name, value in (env or {}).items():
            if value is None:
                merged.pop(name, None)
            else:
                merged[name] = value
        app = Pidpulse(self, [*prefix, BINARY, *args], merged, **popen)
        self.apps.append(app)
        if find_window:
            app.find_window()
        return app


class Pidpulse:
    """One running pidpulse: its output lines as they come, its window, input to it."""

    def __init__(self, x, argv, env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen):
        self.x = x
        self.process = subprocess.Popen(argv, env=env, stdout=stdout, stderr=stderr, **popen)
        self.lines = []
        self.times = []  # when each line arrived, time.monotonic()
        self.stderr_bytes = b""
        self.window = None
        self._changed = threading.Condition()
        self._out = threading.Thread(target=self._read_stdout, daemon=True)
        self._err = threading.Thread(target=self._read_stderr if self.process.stderr else None,
                                     daemon=True)
        self._out.start()
        self._err.start()

    def _read_stdout(self):
        for raw in self.process.stdout or []:
            with self._changed:
                self.times.append(time.monotonic())
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._changed.notify_all()

    def _read_stderr(self):
        # In pieces as they come, so that a test that gives up early can say what was said.
        for chunk in iter(lambda: self.process.stderr.read1(65536), b""):
            with self._changed:
                self.stderr_bytes += chunk

    # ---- output ------------------------------------------------------------------

    def wait_lines(self, count, timeout=10):
        """Waits until at least count stdout lines arrived; all lines so far."""
        with self._changed:
            self._changed.wait_for(lambda: len(self.lines) >= count, timeout)
            if len(self.lines) < count:
                raise AssertionError("expected %d lines, got %r" % (count, self.lines))
            return list(self.lines)

    def wait_line(self, pattern, start=0, timeout=10):
        """Index of the first line from start on that matches pattern (fullmatch)."""
        regex = re.compile(pattern) if isinstance(pattern, str) else pattern

        def find():
            for i in range(start, len(self.lines)):
                if regex.fullmatch(self.lines[i]):
                    return i + 1
            return 0
        with self._changed:
            found = self._changed.wait_for(find, timeout)
            if not found:
                raise AssertionError("no line matching %r after line %d in %r"
                                     % (regex.pattern, start, self.lines[start:]))
            return found - 1

    def line_count(self):
        with self._changed:
            return len(self.lines)

    def wait(self, timeout=10):
        """Exit status; the readers have seen all output when this returns."""
        status = self.process.wait(timeout)
        self._out.join(timeout)
        self._err.join(timeout)
        for stream, reader in [(self.process.stdout, self._out), (self.process.stderr, self._err)]:
            if stream and not reader.is_alive():
                stream.close()
        return status

    def stderr(self):
        """Standard error as text so far, complete once wait() returned."""
        return self.stderr_bytes.decode("utf-8", "replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()

    # ---- the window --------------------------------------------------------------

    def find_window(self, timeout=10):
        """The id of the mapped pidpulse window (one pidpulse per server at a time, so
        the title finds it)."""
        def search():
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^" + TITLE + "$"],
                env=self.x.env, capture_output=True, text=True)
            return found.stdout.split()
        ids = wait_until(lambda: self.process.poll() is not None or search(), timeout)
        if self.process.poll() is not None:
            raise AssertionError("pidpulse exited with status %d before its window; stderr: %r"
                                 % (self.wait(), self.stderr()))
        if len(ids) != 1:
            raise AssertionError("no single pidpulse window after %g s: %r; pidpulse still "
                                 "runs; stderr so far: %r" % (timeout, ids, self.stderr()))
        self.window = int(ids[0])
        return self.window

    def geometry(self):
        """(x, y, width, height) of the window, x and y relative to the root."""
        text = self.x.run_tool(["xwininfo", "-id", str(self.window)], check=True)

        def field(name):
            return int(re.search(name + r":\s+(-?\d+)", text).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def image(self):
        """The window's contents as a PIL RGB image (ImageMagick's import)."""
        png = subprocess.run(["import", "-window", str(self.window), "png:-"],
                             env=self.x.env, capture_output=True, check=True, timeout=30).stdout
        return Image.open(io.BytesIO(png)).convert("RGB")

    def pixel(self, px, py):
        return self.image().getpixel((px, py))

    # ---- input -------------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.x.env, check=True, timeout=30)

    def move(self, px, py):
        """Pointer to window coordinates (real pointer motion through XTEST)."""
        self.xdotool("mousemove", "--window", str(self.window), str(px), str(py))

    def move_root(self, px, py):
        """Pointer to root coordinates, for instance off the window."""
        self.xdotool("mousemove", str(px), str(py))

    def click(self, px, py, button=1):
        self.move(px, py)
        self.xdotool("click", str(button))

    def press(self, px, py, button=1):
        self.move(px, py)
        self.xdotool("mousedown", str(button))

    def release(self, px, py, button=1):
        self.move(px, py)
        self.xdotool("mouseup", str(button))

    def key(self, *names):
        """Keys through XTEST to the window, which gets the input focus first."""
        self.xdotool("windowfocus", "--sync", str(self.window))
        self.xdotool("key", *names)

    def close(self):
        """The window manager's close request: WM_DELETE_WINDOW in a client message."""
        subprocess.run([tool("send_close"), str(self.window)], env=self.x.env, check=True,
                       timeout=30)


class PrivateXTestCase(unittest.TestCase):
    """Tests of one class share a private X server; every pidpulse a test starts is killed
    after that test, whatever its outcome."""

    @classmethod
    def setUpClass(cls):
        cls.x = PrivateX()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def start(self, *args, **kwargs):
        app = self.x.start_pidpulse(*args, **kwargs)
        self.addCleanup(app.kill)
        return app

    def close_cleanly(self, app, stderr=""):
        """The close request ends the run with status 0 and exactly stderr (nothing)."""
        app.close()
        self.assertEqual(app.wait(), 0, app.stderr())
        self.assertEqual(app.stderr(), stderr)

    def temp_dir(self, prefix):
        """A directory of this test's own, removed after it."""
        path = tempfile.mkdtemp(prefix=prefix)
        self.addCleanup(shutil.rmtree, path)
        return path
