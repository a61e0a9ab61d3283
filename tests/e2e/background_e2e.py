"""Small helpers of the logging, signal and screenshot tests: a private X server, the
binary started on it, and waiting for its window or its log."""

import os
import re
import socket
import struct
import subprocess
import time

BINARY = os.environ.get("PIDPULSE_BINARY", "pidpulse")
TITLE = "pidpulse - shelfware"
HEADER = "timestamp,app,event,process_count,procs_running"
SAMPLE_ROW = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,pidpulse,sample,\d+,\d+")
SHUTDOWN_ROW = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,pidpulse,shutdown,,")


class PrivateX:
    """An Xvfb of its own (display number picked by the server), so that no other test's
    window overlaps ours or shares its pointer."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
             "-nolisten", "tcp"],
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
        self.env.pop("FERNKIT_THEME", None)
        self.env.pop("FERNKIT_RENDER_MODE", None)

    def stop(self):
        self.server.kill()
        self.server.wait()

    def start(self, *args):
        """pidpulse with args; stdout and stderr are collected as bytes."""
        return subprocess.Popen([BINARY, *args], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def run(self, *args, timeout=20):
        return subprocess.run([BINARY, *args], env=self.env, capture_output=True,
                              timeout=timeout)

    def window_of_title(self, timeout=10):
        """The id of the mapped pidpulse window; one instance runs per server at a time."""
        def search():
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^" + TITLE + "$"],
                env=self.env, capture_output=True, text=True)
            return found.stdout.split()
        ids = wait_until(search, timeout, step=0.02)
        if len(ids) != 1:
            raise AssertionError("no single pidpulse window: %r" % ids)
        return int(ids[0])


def wait_until(condition, timeout, step=0.01):
    """Polls condition until it is true or timeout seconds have passed; its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def stop(process):
    """Cleanup for a started process: ends it if it still runs and closes its pipes."""
    if process.poll() is None:
        process.kill()
    process.wait()
    for stream in (process.stdout, process.stderr):
        if stream:
            stream.close()


def log_lines(path):
    """The complete lines of the log so far (a row being written is left out)."""
    try:
        with open(path, "rb") as f:
            data = f.read().decode()
    except FileNotFoundError:
        return []
    return data.split("\n")[:-1]


def sample_rows(path):
    return [line for line in log_lines(path) if ",sample," in line]



class XWire:
    """A bare X protocol connection for what no command-line tool does: sending the close
    request a window manager would send, and watching the root window's children."""

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect("/tmp/.X11-unix/X" + display.lstrip(":").split(".")[0])
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._read(8)
        if head[0] != 1:
            raise AssertionError("X connection refused")
        setup = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_length, formats = struct.unpack_from("<H", setup, 16)[0], setup[21]
        self.root = struct.unpack_from("<I", setup, 32 + -(-vendor_length // 4) * 4 + 8 * formats)[0]
        self.events = []

    def close(self):
        self.sock.close()

    def _read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise ConnectionError("X server closed the connection")
            data += chunk
        return data

    def _reply(self):
        """The next reply; events met on the way are kept, an error fails."""
        while True:
            packet = self._read(32)
            if packet[0] == 1:
                return packet + self._read(struct.unpack_from("<I", packet, 4)[0] * 4)
            if packet[0] == 0:
                raise AssertionError("X error %d for request %d" % (packet[1], packet[10]))
            self.events.append(packet)

    def sync(self):
        """A round trip: every event caused before it has arrived afterwards."""
        self.sock.sendall(struct.pack("<BxH", 43, 1))  # GetInputFocus
        self._reply()

    def intern_atom(self, name):
        encoded = name.encode()
        padded = encoded + b"\0" * (-len(encoded) % 4)
        self.sock.sendall(struct.pack("<BBHHH", 16, 0, 2 + len(padded) // 4, len(encoded), 0)
                          + padded)
        return struct.unpack_from("<I", self._reply(), 8)[0]

    def send_delete_window(self, window):
        """What a window manager sends when the user closes a window."""
        protocols = self.intern_atom("WM_PROTOCOLS")
        delete = self.intern_atom("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        # An empty event mask delivers the event to the client that created the window.
        self.sock.sendall(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        self.sync()

    def watch_top_level_windows(self):
        """From now on, creation and mapping of the root's children are recorded."""
        substructure_notify = 1 << 19
        self.sock.sendall(struct.pack("<BxHIII", 2, 4, self.root, 1 << 11, substructure_notify))
        self.sync()

    def top_level_events(self):
        """(kind, window) of what was recorded so far, kind "create" or "map"."""
        self.sync()
        kinds = {16: "create", 19: "map"}
        return [(kinds[e[0] & 0x7F], struct.unpack_from("<I", e, 8)[0])
                for e in self.events if e[0] & 0x7F in kinds]


def send_delete_window(display, window):
    wire = XWire(display)
    try:
        wire.send_delete_window(window)
    finally:
        wire.close()
