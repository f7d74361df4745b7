"""Connections as they go wrong: clients that leave, stall or send nonsense,
a server that is busy or shutting down. The server answers or closes, and
goes on serving the others."""

import json
import os
import time

import pytest

from server_support import (SAMPLES, SCRATCH, Server, command_text, read_response, status_of,
                            wait_for)


def start_upload(server, path="/text", length=100, sent=b"partial "):
    """A raw connection that sent the headers and part of a body."""
    s = server.socket()
    s.sendall(b"PUT %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: %d\r\n\r\n"
              % (path.encode(), length)
              + sent)
    return s


def admitted(server):
    return json.loads(server.request("GET", "/health")[2])["admitted"]


def test_busy_server_answers_429_then_serves():
    with Server("--jobs", "1", "--queue", "0") as server:
        holder = start_upload(server)
        assert wait_for(lambda: admitted(server) == 1)
        status, headers, body = server.request("PUT", "/text", b"more text")
        assert status == 429 and headers["retry-after"] == "1"
        assert json.loads(body)["status"] == 429
        holder.sendall(b"x" * 92)
        assert status_of(read_response(holder)) == 200
        holder.close()
        assert server.request("PUT", "/text", b"more text")[0] == 200


def test_sigterm_drains_running_requests():
    server = Server("--jobs", "2")
    running = start_upload(server)
    assert wait_for(lambda: admitted(server) == 1)
    server.process.send_signal(15)
    assert wait_for(lambda: server.request("GET", "/health")[0] == 503)
    status, _, body = server.request("PUT", "/text", b"late")
    assert status == 503 and json.loads(body)["error"] == "shutting down"
    running.sendall(b"y" * 92)
    reply = read_response(running)
    assert status_of(reply) == 200 and reply.endswith(b"partial " + b"y" * 92)
    assert server.process.wait(30) == 0
    server.stop()


def test_client_leaving_mid_upload():
    with Server("--jobs", "1", "--queue", "0") as server:
        for _ in range(3):
            upload = start_upload(server, length=1 << 20)
            assert wait_for(lambda: admitted(server) == 1)
            upload.close()
            # It left its place: the one job is free again.
            assert wait_for(lambda: admitted(server) == 0)
        path = os.path.join(SAMPLES, "chinese-gbk.txt")
        status, _, text = server.request("PUT", "/text", open(path, "rb").read())
        assert status == 200 and text == command_text(path)
        assert wait_for(lambda: sum(" aborted" in line for line in server.log()) == 3)


def test_client_leaving_mid_download():
    big = os.path.join(SCRATCH, "server-download.txt")
    with open(big, "wb") as f:
        f.write("Grüße aus dem Süden, ein langer Text.\n".encode() * (1 << 20))  # 40 MiB
    try:
        with Server("--jobs", "1", "--queue", "0", "--max-body", "1G") as server:
            for _ in range(2):
                c = server.connection()
                with open(big, "rb") as body:
                    c.request("PUT", "/text", body=body)
                r = c.getresponse()
                assert r.status == 200 and r.read(1000)
                c.sock.close()
                c.close()
                # The conversion stopped, and gave its job back.
                assert wait_for(lambda: admitted(server) == 0, 30)
            path = os.path.join(SAMPLES, "russian-koi8r.txt")
            status, _, text = server.request("PUT", "/text", open(path, "rb").read())
            assert status == 200 and text == command_text(path)
    finally:
        os.remove(big)


def test_silent_client_is_cut_off_by_the_timeout():
    with Server("--timeout", "1") as server:
        stalled = start_upload(server)
        start = time.monotonic()
        assert read_response(stalled) == b""
        assert time.monotonic() - start < 10
        idle = server.socket()
        assert read_response(idle) == b""
        assert server.alive()


HUGE = b"X-Filler: " + b"a" * (2 << 20) + b"\r\n"


@pytest.mark.parametrize("request_bytes, statuses", [
    (b"PUT /text HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
     {400}),
    (b"PUT /text HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcdefgh\r\n",
     {400, None}),
    (b"PUT /text HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\nabc", {400}),
    (b"PUT /text HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n",
     {400, 413}),
    (b"GET /health HTTP/1.1\r\nHost: x\r\n" + HUGE + b"\r\n", {413, 431, None}),
    (b"GET /" + b"a" * (2 << 20) + b" HTTP/1.1\r\nHost: x\r\n\r\n", {414, 413, 431, None}),
    (b"\x00\x01\x02 nonsense\r\n\r\n", {400, None}),
    (b"GET /health HTTP/9.9\r\nHost: x\r\n\r\n", {505, 400}),
    (b"PUT /text?encoding=%zz HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", {400}),
    (b"PUT /text?encoding=%E3%81%82 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", {400}),
], ids=["bad chunk size", "chunk longer than said", "negative length", "length past 64 bits",
        "huge header", "huge path", "binary request line", "unknown version",
        "bad percent escape", "non-ASCII option value"])
def test_malformed_requests_are_answered(request_bytes, statuses):
    with Server("--timeout", "2") as server:
        s = server.socket()
        try:
            s.sendall(request_bytes)
        except (BrokenPipeError, ConnectionResetError):
            pass
        assert status_of(read_response(s)) in statuses
        s.close()
        assert server.alive()
        assert server.stop() == 0
