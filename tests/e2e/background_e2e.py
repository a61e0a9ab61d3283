"""What the logging, signal and screenshot tests share beyond pidpulse_harness: the CSV
log's expected lines, and a watch on the windows mapped on the screen."""

import re
import socket
import struct

HEADER = "timestamp,app,event,process_count,procs_running"
SAMPLE_ROW = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,pidpulse,sample,\d+,\d+")
SHUTDOWN_ROW = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,pidpulse,shutdown,,")


def log_lines(path):
    """The complete lines of the log so far (a row being written is left out)."""
    try:
        with open(path, "rb") as f:
            data = f.read().decode()
    except FileNotFoundError:
        return []
    return data.split("\n")[:-1]


def assert_whole_log(test, path, rows=None):
    """The log is its header, sample rows (rows of them when given) and the shutdown row,
    each whole; its lines."""
    lines = log_lines(path)
    if rows is not None:
        test.assertEqual(len(lines), rows + 2, lines)
    test.assertEqual(lines[0], HEADER)
    for row in lines[1:-1]:
        test.assertRegex(row, "^" + SAMPLE_ROW.pattern + "$")
    test.assertRegex(lines[-1], "^" + SHUTDOWN_ROW.pattern + "$")
    return lines


def sample_rows(path):
    return [line for line in log_lines(path) if ",sample," in line]


class MapWatch:
    """Records every top-level window mapped on a display from the moment it is created
    on, spoken in the X protocol itself: no command-line tool says when it has started
    listening, and a window mapped before that would go unseen."""

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
    CW_EVENT_MASK = 1 << 11

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect("/tmp/.X11-unix/X" + display.lstrip(":").split(".")[0])
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))  # little-endian
        head = self._read(8)
        if head[0] != 1:
            raise AssertionError("X connection refused")
        setup = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        # The first screen's root follows the fixed part, the vendor and the formats.
        vendor_length, formats = struct.unpack_from("<H", setup, 16)[0], setup[21]
        root = struct.unpack_from("<I", setup, 32 + -(-vendor_length // 4) * 4 + 8 * formats)[0]
        self.events = []
        self.sock.sendall(struct.pack("<BxHIII", 2, 4, root, self.CW_EVENT_MASK,
                                      self.SUBSTRUCTURE_NOTIFY_MASK))  # ChangeWindowAttributes
        self._sync()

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

    def _sync(self):
        """A round trip: every event caused before it has arrived when it returns."""
        self.sock.sendall(struct.pack("<BxH", 43, 1))  # GetInputFocus
        while True:
            packet = self._read(32)
            if packet[0] == 1:
                self._read(struct.unpack_from("<I", packet, 4)[0] * 4)
                return
            if packet[0] == 0:
                raise AssertionError("X error %d for request %d" % (packet[1], packet[10]))
            self.events.append(packet)

    def mapped_windows(self):
        """Ids of the windows mapped so far."""
        self._sync()
        return [struct.unpack_from("<I", e, 8)[0] for e in self.events
                if e[0] & 0x7F == self.MAP_NOTIFY]
