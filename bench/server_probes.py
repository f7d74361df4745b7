"""Latency of a small request while other clients try to hold
textfilter-server, for bench/server_bench.sh: a /health probe while many
connections trickle their headers (from 127.0.0.2 and up, each address
within the per-address cap), and a 12-byte PUT /text while slow readers'
texts are unread behind every job. Prints Markdown table rows.
  server_probes.py SERVER [TRICKLERS]"""

import http.client
import json
import socket
import statistics
import subprocess
import sys
import threading
import time

SERVER = sys.argv[1]
TRICKLERS = int(sys.argv[2]) if len(sys.argv) > 2 else 500
PROBES = 20


def start(*options):
    p = subprocess.Popen([SERVER, "--listen", "127.0.0.1:0", *options],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    line = p.stderr.readline().decode()
    while "listening on" not in line:
        line = p.stderr.readline().decode()
    threading.Thread(target=lambda: [None for _ in p.stderr], daemon=True).start()
    return p, int(line.split("127.0.0.1:")[1].split()[0])


def timed(port, method, path, body=None):
    start = time.perf_counter()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request(method, path, body=body)
    r = c.getresponse()
    r.read()
    c.close()
    assert r.status == 200, r.status
    return (time.perf_counter() - start) * 1000


def row(what, times):
    print("| %s | %d | %.1f | %.1f |" % (what, len(times), statistics.median(times), max(times)))


def running(port):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request("GET", "/health")
    answer = json.loads(c.getresponse().read())
    c.close()
    return answer["running"]


def trickling():
    p, port = start("--header-timeout", "30")
    row("GET /health, alone", [timed(port, "GET", "/health") for _ in range(PROBES)])
    sockets, stop = [], threading.Event()
    for i in range(TRICKLERS):
        s = socket.create_connection(("127.0.0.1", port), timeout=30,
                                     source_address=("127.0.0.%d" % (2 + i // 25), 0))
        s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n")
        sockets.append(s)

    def trickle():
        while not stop.wait(1):
            for s in sockets:
                try:
                    s.sendall(b"X-A: b\r\n")
                except OSError:
                    pass

    t = threading.Thread(target=trickle, daemon=True)
    t.start()
    time.sleep(1)
    times = [timed(port, "GET", "/health") for _ in range(PROBES)]
    row("GET /health, %d connections trickling headers" % TRICKLERS, times)
    stop.set()
    t.join()
    for s in sockets:
        s.close()
    p.terminate()
    p.wait()


def slow_readers(body_mib=32):
    p, port = start("--jobs", "2", "--max-body", "1G", "--timeout", "300")
    body = "Grüße aus dem Süden, ein langer Text.\n".encode() * ((body_mib << 20) // 41)
    readers = []
    for _ in range(2):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        s.connect(("127.0.0.1", port))
        s.sendall(b"PUT /text HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        s.recv(65536)
        readers.append(s)
    # The conversions themselves take their jobs for a moment; what is timed
    # is the wait once they are done and only their readers are left.
    began = time.monotonic()
    while running(port) > 0 and time.monotonic() < began + 30:
        time.sleep(0.01)
    print("| (the two conversions ended %.0f ms after their texts began; jobs running: %d) | | | |"
          % ((time.monotonic() - began) * 1000, running(port)))
    times = [timed(port, "PUT", "/text", b"hello there\n") for _ in range(PROBES)]
    row("PUT /text of 12 bytes, 2 slow readers of %d MiB texts, --jobs 2" % body_mib, times)
    for s in readers:
        s.close()
    p.terminate()
    p.wait()


print("| request | probes | median ms | max ms |")
print("|---|---:|---:|---:|")
trickling()
slow_readers()
