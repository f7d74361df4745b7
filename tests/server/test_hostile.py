"""Clients that try to hold the server: headers and bodies trickled a byte
at a time, many connections from one address, bodies framed two ways. Every
client here is bounded and stops itself; the trickling ones connect from
addresses of their own (127.0.0.2 and up), so the per-address cap is tried
as it works."""

import json
import os
import socket
import threading
import time

import pytest

from server_support import Server, command_text, status_of, wait_for

# However long a trickling client goes on if nothing stops it.
TRICKLE_LIMIT = 60


def connect(server, source="127.0.0.1", timeout=30):
    return socket.create_connection(("127.0.0.1", server.port), timeout=timeout,
                                    source_address=(source, 0))


def until_closed(s, seconds=30):
    """(what the server sent, whether it closed the connection in time)."""
    s.settimeout(seconds)
    data = b""
    try:
        while True:
            piece = s.recv(65536)
            if not piece:
                return data, True
            data += piece
    except ConnectionResetError:
        return data, True
    except socket.timeout:
        return data, False


class Trickler:
    """Sends a piece to each socket every interval until the server closes
    it, stop() is called or TRICKLE_LIMIT passes."""

    def __init__(self, sockets, piece, interval=0.5):
        self.sockets = list(sockets)
        self.piece, self.interval = piece, interval
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        end = time.monotonic() + TRICKLE_LIMIT
        live = list(self.sockets)
        while live and not self.stopping.wait(self.interval) and time.monotonic() < end:
            for s in list(live):
                try:
                    s.sendall(self.piece)
                except OSError:
                    live.remove(s)

    def stop(self):
        self.stopping.set()
        self.thread.join(10)
        for s in self.sockets:
            s.close()


def health(server):
    with connect(server) as s:
        s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        data, _ = until_closed(s)
        return status_of(data)


def test_trickled_headers_hold_no_probe_and_meet_their_deadline():
    # With a job and a place in the queue the server once took 68
    # connections in all: 100 trickling ones shut every probe out.
    with Server("--jobs", "1", "--queue", "1", "--header-timeout", "2") as server:
        sockets = []
        for i in range(100):
            s = connect(server, "127.0.0.%d" % (2 + i % 4))
            s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n")
            sockets.append(s)
        trickler = Trickler(sockets, b"X-More: a\r\n")
        try:
            assert [health(server) for _ in range(5)] == [200] * 5
            ends = [until_closed(s) for s in sockets]
            assert all(closed for _, closed in ends)
            assert {status_of(data) for data, _ in ends} <= {408, None}
        finally:
            trickler.stop()
        assert server.alive()


def test_a_trickled_body_meets_its_deadline():
    with Server("--header-timeout", "1") as server:
        s = connect(server, "127.0.0.8")
        s.sendall(b"PUT /text HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n")
        trickler = Trickler([s], b"x", interval=0.2)
        try:
            data, closed = until_closed(s)
            assert closed and status_of(data) in {408, None}
        finally:
            trickler.stop()
        assert server.alive()


def test_connections_from_one_address_are_capped():
    with Server("--max-per-client", "4", "--header-timeout", "60") as server:
        held = [connect(server, "127.0.0.9") for _ in range(4)]
        for s in held:
            s.sendall(b"GET /health HTTP/1.1\r\n")
        assert wait_for(lambda: server.request("GET", "/health")[0] == 200)
        past = connect(server, "127.0.0.9")
        data, closed = until_closed(past, 10)
        assert closed and data == b""
        past.close()
        # Another address is served, and this one again once it lets go.
        with connect(server, "127.0.0.10") as other:
            other.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            assert status_of(until_closed(other)[0]) == 200
        for s in held:
            s.close()
        assert wait_for(lambda: health_from(server, "127.0.0.9") == 200)


def health_from(server, source):
    try:
        with connect(server, source) as s:
            s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            return status_of(until_closed(s, 10)[0])
    except OSError:
        return None


PUT = b"PUT /text HTTP/1.1\r\nHost: x\r\n"


@pytest.mark.parametrize("request_bytes", [
    PUT + b"Content-Length: 3\r\nContent-Length: 5\r\n\r\nhello",
    PUT + b"Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
    PUT + b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
    PUT + b"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
    PUT + b"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
], ids=["two lengths", "the same length twice", "length and chunked", "chunked and length",
        "chunked twice"])
def test_ambiguous_framing_is_refused_and_closed(request_bytes):
    with Server() as server:
        with connect(server) as s:
            s.sendall(request_bytes + PUT + b"Content-Length: 2\r\n\r\nhi")
            data, closed = until_closed(s)
        head = data.split(b"\r\n\r\n", 1)[0].lower()
        # One answer, the 400, and the connection closed after it: the
        # request behind it is never read.
        assert status_of(data) == 400 and closed
        assert b"connection: close" in head and data.count(b"HTTP/1.1") == 1
        assert server.alive()


def resident_kib(server):
    for line in open("/proc/%d/status" % server.process.pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError("no VmRSS")


def test_soak_keeps_memory_flat():
    body = "Grüße aus dem Süden.\n".encode() * 200
    # A sanitized build keeps freed memory aside for a while: not here.
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
    with Server("--jobs", "2", env={"ASAN_OPTIONS": asan}) as server:
        c = server.connection()

        def run(n):
            for i in range(n):
                path = ("/text", "/detect", "/text?encoding=utf-8")[i % 3]
                c.request("PUT", path, body=body)
                r = c.getresponse()
                r.read()
                assert r.status == 200

        run(300)
        before = resident_kib(server)
        run(3000)
        after = resident_kib(server)
        c.close()
        print("resident memory: %d KiB before, %d KiB after 3000 more requests" % (before, after))
        assert after < before + 16 * 1024


def test_slow_readers_hold_no_job(tmp_path):
    # Each text is far more than the sockets' buffers hold; its readers take
    # a little, then stop reading.
    path = tmp_path / "slow.txt"
    path.write_bytes("Grüße aus dem Süden, ein langer Text.\n".encode() * (400 << 10))  # 16 MiB
    expected = command_text(str(path))
    body = path.read_bytes()
    # (Silence would close them only after --timeout: the request once waited that long.)
    with Server("--jobs", "2", "--max-body", "64M", "--timeout", "120") as server:
        readers = []
        for i in range(2):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
            s.settimeout(60)
            s.connect(("127.0.0.1", server.port))
            s.sendall(b"PUT /text HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(body) + body)
            readers.append((s, s.recv(65536)))
        # With both jobs' texts unread, a small request is still answered.
        status, _, text = server.request("PUT", "/text", b"hello there\n")
        assert (status, text) == (200, b"hello there\n")
        assert wait_for(lambda: json.loads(server.request("GET", "/health")[2])["running"] == 0)
        for s, start in readers:
            reply = start + until_closed(s, 60)[0]
            s.close()
            head, chunked = reply.split(b"\r\n\r\n", 1)
            assert status_of(head) == 200 and dechunk(chunked) == expected


def dechunk(data):
    text, at = b"", 0
    while True:
        end = data.index(b"\r\n", at)
        size = int(data[at:end].split(b";")[0], 16)
        if size == 0:
            return text
        text += data[end + 2:end + 2 + size]
        at = end + 2 + size + 2
