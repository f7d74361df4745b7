"""The real textfilter-server on an ephemeral loopback port, for the client
tests: started with the options a test gives, talked to over HTTP."""

import http.client
import json
import os
import signal
import socket
import subprocess
import threading
import time

SERVER = os.environ["TEXTFILTER_SERVER"]
COMMAND = os.environ["TEXTFILTER_COMMAND"]
SAMPLES = os.environ["TEXTFILTER_SAMPLES"]
SCRATCH = os.environ.get("TEXTFILTER_SCRATCH", "/tmp")


def sample_paths():
    names = sorted(n for n in os.listdir(SAMPLES)
                   if n.endswith(".txt") and os.path.isfile(os.path.join(SAMPLES, n)))
    return [os.path.join(SAMPLES, n) for n in names]


def command_text(path, *options):
    return subprocess.run([COMMAND, *options, path], check=True, capture_output=True).stdout


class Server:
    """One server process; its standard error is collected line by line."""

    def __init__(self, *options, env=None):
        self.process = subprocess.Popen(
            [SERVER, "--listen", "127.0.0.1:0", *options], env={**os.environ, **(env or {})},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.lines = []
        self._lock = threading.Lock()
        first = self.process.stderr.readline().decode()
        while "listening on" not in first:
            if not first:
                raise RuntimeError("the server did not start")
            self.lines.append(first)
            first = self.process.stderr.readline().decode()
        self.port = int(first.split("127.0.0.1:")[1].split()[0])
        self._reader = threading.Thread(target=self._collect, daemon=True)
        self._reader.start()

    def _collect(self):
        for line in self.process.stderr:
            with self._lock:
                self.lines.append(line.decode())

    def log(self):
        with self._lock:
            return list(self.lines)

    def connection(self, timeout=60):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None):
        """(status, headers as a dict of lower-case names, body bytes)."""
        c = self.connection()
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()

    def socket(self, timeout=30):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        return s

    def alive(self):
        status, _, body = self.request("GET", "/health")
        return status == 200 and json.loads(body)["status"] == "ok"

    def stop(self, timeout=60):
        """SIGTERM, and the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            self._reader.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def read_response(s):
    """Everything the server sends on a raw socket until it closes it (or
    resets it), as bytes."""
    data = b""
    try:
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            data += piece
    except (ConnectionResetError, socket.timeout):
        pass
    return data


def status_of(raw):
    line = raw.split(b"\r\n", 1)[0].split()
    return int(line[1]) if len(line) > 1 and line[0].startswith(b"HTTP/") else None


def wait_for(predicate, seconds=60):
    """Whether predicate holds within seconds (generous: a sanitized build on
    a loaded machine is slow, and a condition met returns at once)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return False
