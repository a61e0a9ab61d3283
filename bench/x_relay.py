"""A TCP relay between one X client and an X server that counts what crosses it.

It reads the protocol just far enough to split both streams into messages: from the
client, the connection set-up and then requests (with BIG-REQUESTS lengths); from the
server, the set-up reply and then replies, errors and events. It counts bytes each way,
requests by opcode, replies, errors and events, and can hold every chunk for a fixed delay
in each direction, as a remote display would.

    relay = Relay(server_port=6000 + n, delay=0.020)
    relay.start()                       # listens on relay.display_number
    ...                                 # DISPLAY=127.0.0.1:<relay.display_number>
    counts = relay.snapshot()           # a copy of the counters so far
"""
import asyncio
import socket
import struct
import threading
import time
from collections import Counter

X_TCP_BASE = 6000
GET_IMAGE = 73


def free_display_number(first=50, last=200):
    """A display number whose TCP port is free now."""
    for number in range(first, last):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", X_TCP_BASE + number))
                return number
            except OSError:
                continue
    raise RuntimeError("no free X display number for the relay")


class Counts:
    def __init__(self):
        self.to_server = 0
        self.to_client = 0
        self.requests = Counter()
        self.replies = 0
        self.errors = 0
        self.events = 0

    def copy(self):
        c = Counts()
        c.__dict__.update({k: (Counter(v) if isinstance(v, Counter) else v)
                           for k, v in self.__dict__.items()})
        return c

    def minus(self, earlier):
        c = self.copy()
        for k, v in earlier.__dict__.items():
            if isinstance(v, Counter):
                c.__dict__[k] = self.__dict__[k] - v
            else:
                c.__dict__[k] -= v
        return c


class ClientStream:
    """Splits what the client sends: set-up, then requests."""

    def __init__(self, counts):
        self.counts, self.buf, self.setup_done, self.little = counts, b"", False, True

    def feed(self, data):
        self.buf += data
        while True:
            if not self.setup_done:
                if len(self.buf) < 12:
                    return
                self.little = self.buf[0:1] == b"l"
                fmt = "<HH" if self.little else ">HH"
                n, d = struct.unpack(fmt, self.buf[6:10])
                size = 12 + (n + 3) // 4 * 4 + (d + 3) // 4 * 4
                if len(self.buf) < size:
                    return
                self.buf, self.setup_done = self.buf[size:], True
                continue
            if len(self.buf) < 4:
                return
            opcode = self.buf[0]
            (length,) = struct.unpack("<H" if self.little else ">H", self.buf[2:4])
            if length == 0:  # BIG-REQUESTS: the length follows in 32 bits
                if len(self.buf) < 8:
                    return
                (length,) = struct.unpack("<I" if self.little else ">I", self.buf[4:8])
            size = 4 * length
            if len(self.buf) < size:
                return
            self.counts.requests[opcode] += 1
            self.buf = self.buf[size:]


class ServerStream:
    """Splits what the server sends: the set-up reply, then 32-byte units and replies."""

    def __init__(self, counts, client):
        self.counts, self.client, self.buf, self.setup_done = counts, client, b"", False

    def feed(self, data):
        self.buf += data
        little = self.client.little
        while True:
            if not self.setup_done:
                if len(self.buf) < 8:
                    return
                (extra,) = struct.unpack("<H" if little else ">H", self.buf[6:8])
                size = 8 + 4 * extra
                if len(self.buf) < size:
                    return
                self.buf, self.setup_done = self.buf[size:], True
                continue
            if len(self.buf) < 32:
                return
            kind = self.buf[0] & 0x7F
            size = 32
            if kind in (1, 35):  # a reply, or a generic event: 32 bytes and more
                (extra,) = struct.unpack("<I" if little else ">I", self.buf[4:8])
                size += 4 * extra
            if len(self.buf) < size:
                return
            if kind == 0:
                self.counts.errors += 1
            elif kind == 1:
                self.counts.replies += 1
            else:
                self.counts.events += 1
            self.buf = self.buf[size:]


class Relay:
    def __init__(self, server_port, delay=0.0):
        self.server_port, self.delay = server_port, delay
        self.counts = Counts()
        self.lock = threading.Lock()
        self.display_number = free_display_number()
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()

    def start(self):
        threading.Thread(target=self._run, daemon=True).start()
        self.ready.wait(5)

    def snapshot(self):
        with self.lock:
            return self.counts.copy()

    def _run(self):
        asyncio.set_event_loop(self.loop)
        self.loop.run_until_complete(self._serve())

    async def _serve(self):
        server = await asyncio.start_server(self._connection, "127.0.0.1",
                                            X_TCP_BASE + self.display_number)
        self.ready.set()
        async with server:
            await server.serve_forever()

    async def _connection(self, client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1",
                                                                     self.server_port)
        for s in (client_writer, server_writer):
            s.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        client = ClientStream(self.counts)
        server = ServerStream(self.counts, client)

        def count_up(data):
            with self.lock:
                self.counts.to_server += len(data)
                client.feed(data)

        def count_down(data):
            with self.lock:
                self.counts.to_client += len(data)
                server.feed(data)

        await asyncio.gather(self._pipe(client_reader, server_writer, count_up),
                             self._pipe(server_reader, client_writer, count_down))

    async def _pipe(self, reader, writer, count):
        # Chunks keep their order and each is held for the delay after it arrived.
        queue = asyncio.Queue()

        async def deliver():
            while True:
                due, data = await queue.get()
                if data is None:
                    writer.close()
                    return
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()

        sender = asyncio.ensure_future(deliver())
        # Either side going away ends the relay of this connection.
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                count(data)
                await queue.put((time.monotonic() + self.delay, data))
            await queue.put((0, None))
            await sender
        except ConnectionError:
            sender.cancel()
            writer.close()
