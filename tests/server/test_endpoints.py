"""Every endpoint and status code, as a client sees them (http.client and
curl), against the command's text and identification."""

import json
import os
import subprocess

import pytest

from server_support import (COMMAND, SAMPLES, Server, command_text, read_response, sample_paths,
                            wait_for)

MAX_BODY = 2 << 20


@pytest.fixture(scope="module")
def server():
    with Server("--jobs", "2", "--max-body", str(MAX_BODY)) as s:
        yield s


def command_detection(path, *options):
    """What --detect --json prints, but the file's name."""
    out = subprocess.run([COMMAND, "--detect", "--json", *options, path], capture_output=True)
    detection = json.loads(out.stdout)
    del detection["file"]
    return detection


def command_encoding(path):
    out = subprocess.run([COMMAND, "--detect", path], check=True, capture_output=True).stdout
    return out.decode().rsplit(": ", 1)[1].split(" (")[0]


@pytest.mark.parametrize("path", sample_paths(), ids=os.path.basename)
def test_text_and_decision_are_the_commands(server, path):
    body = open(path, "rb").read()
    status, headers, text = server.request("PUT", "/text", body)
    assert status == 200
    assert text == command_text(path)
    assert headers["content-type"] == "text/plain; charset=utf-8"
    assert headers["textfilter-encoding"] == command_encoding(path)
    assert 0 <= int(headers["textfilter-confidence"]) <= 100
    assert headers["textfilter-reason"]
    for query, options in [("", []), ("?candidates", ["--all"])]:
        status, _, answer = server.request("POST", "/detect" + query, body)
        assert status == 200
        detection = json.loads(answer)
        assert detection == command_detection(path, *options)
        assert detection["encoding"] == headers["textfilter-encoding"]
        assert detection["confidence"] == int(headers["textfilter-confidence"])
        assert detection["reason"] == headers["textfilter-reason"]


@pytest.mark.parametrize("query, sample, options", [
    ("encoding=shift_jis", "japanese-sjis.txt", ["-e", "shift_jis"]),
    ("encoding=cp1252", "japanese-sjis.txt", ["-e", "cp1252"]),
    ("bidi=1", "hebrew-1255.txt", ["--bidi"]),
    ("bidi=false", "hebrew-1255.txt", []),
    ("lang=ru", "russian-koi8r.txt", ["--lang", "ru"]),
    ("prefer=windows-1251", "russian-koi8r.txt", ["--prefer", "windows-1251"]),
    ("min-confidence=100&fallback=cp1252", "russian-koi8r.txt",
     ["--min-confidence", "100", "--fallback", "cp1252"]),
])
def test_query_options_are_the_commands(server, query, sample, options):
    path = os.path.join(SAMPLES, sample)
    status, headers, text = server.request("PUT", "/text?" + query, open(path, "rb").read())
    assert status == 200
    assert text == command_text(path, *options)
    if "encoding=" in query:
        assert headers["textfilter-reason"] == "named"


def test_below_min_confidence_without_a_fallback(server):
    path = os.path.join(SAMPLES, "russian-koi8r.txt")
    body = open(path, "rb").read()
    _, headers, _ = server.request("PUT", "/text", body)
    assert int(headers["textfilter-confidence"]) < 100
    status, _, answer = server.request("PUT", "/text?min-confidence=100", body)
    assert status == 422 and json.loads(answer)["status"] == 422


def test_binary_and_empty_input(server):
    body = b"\x7fELF\x02\x01\x01\x00" + bytes(range(256)) * 4
    status, _, answer = server.request("PUT", "/text", body)
    assert status == 415
    assert json.loads(answer)["status"] == 415
    status, _, _ = server.request("PUT", "/text?binary", body)
    assert status == 200
    for bytes_in, kind in [(body, "binary"), (b"", "empty")]:
        status, _, answer = server.request("PUT", "/detect", bytes_in)
        assert status == 200 and json.loads(answer) == {"type": kind}


@pytest.mark.parametrize("method, path, body, status, says", [
    ("PUT", "/text?encoding=no-such", b"x", 400, "unknown encoding"),
    ("PUT", "/text?fallback=no-such", b"x", 400, "unknown encoding"),
    ("PUT", "/text?lang=russian", b"x", 400, "lang"),
    ("PUT", "/text?min-confidence=101", b"x", 400, "min-confidence"),
    ("PUT", "/text?encoding=utf-8%00junk", b"x", 400, "control byte"),
    ("PUT", "/text?strict=1%00x", b"x", 400, "control byte"),
    ("PUT", "/text?bidi=1%0D%0AX-Evil:%201", b"x", 400, "control byte"),
    ("GET", "/health%00x", None, 404, "no such endpoint"),
    ("PUT", "/text?bidi=maybe", b"x", 400, "bidi"),
    ("PUT", "/text?colour=red", b"x", 400, "unknown option"),
    ("PUT", "/text?path=/etc/passwd", b"x", 400, "unknown option"),
    ("PUT", "/text?bidi&bidi=0", b"x", 400, "twice"),
    ("PUT", "/text?strict=2", b"x", 400, "strict"),
    ("PUT", "/detect?candidates=all", b"x", 400, "candidates"),
    ("GET", "/text", None, 405, "PUT"),
    ("DELETE", "/detect", None, 405, "PUT"),
    ("PUT", "/health", b"x", 405, "GET"),
    ("GET", "/etc/passwd", None, 404, "no such endpoint"),
    ("GET", "/text/../health", None, 404, "no such endpoint"),
])
def test_errors_are_json_with_their_status(server, method, path, body, status, says):
    got, headers, answer = server.request(method, path, body)
    assert got == status
    assert headers["content-type"] == "application/json"
    error = json.loads(answer)
    assert error["status"] == status and says in error["error"]
    assert server.alive()


def test_an_empty_body_is_empty_text(server):
    status, headers, text = server.request("PUT", "/text", b"")
    assert (status, text, headers["content-length"]) == (200, b"", "0")


DAMAGED = b"caf\xc3\xa9 \xff\xfe bad\n"


@pytest.mark.parametrize("query, status, damage, first", [
    ("encoding=utf-8", 200, "2", "6"),
    ("encoding=utf-8&strict", 422, None, None),
    ("encoding=cp1252&strict", 200, "0", None),
])
def test_damage_in_the_headers_and_strict(server, tmp_path, query, status, damage, first):
    got, headers, body = server.request("PUT", "/text?" + query, DAMAGED)
    assert got == status
    assert headers.get("textfilter-damage") == damage
    assert headers.get("textfilter-first-damage") == first
    path = tmp_path / "damaged.txt"
    path.write_bytes(DAMAGED)
    options = ["-e", query.split("=")[1].split("&")[0]] + (["--strict"] if "strict" in query else [])
    if status == 200:
        assert body == command_text(str(path), *options)
    else:
        assert "byte 6" in json.loads(body)["error"]


def test_damage_of_a_streamed_text_in_its_trailer(server):
    # Longer than the text held before the headers go: sent chunked as it comes.
    body = b"a" * (1 << 20) + b"\xff"
    s = server.socket()
    s.sendall(b"PUT /text?encoding=utf-8 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
              b"Content-Length: %d\r\n\r\n" % len(body) + body)
    reply = read_response(s)
    head, _, rest = reply.partition(b"\r\n\r\n")
    assert b"Transfer-Encoding: chunked" in head
    assert b"Trailer: Textfilter-Damage, Textfilter-First-Damage" in head
    assert rest.endswith(b"\r\n0\r\nTextfilter-Damage: 1\r\n"
                         b"Textfilter-First-Damage: 1048576\r\n\r\n")


def test_a_body_at_the_limit_is_taken(server):
    status, _, text = server.request("PUT", "/text", b"a" * MAX_BODY)
    assert status == 200 and text == b"a" * MAX_BODY


def test_a_body_the_spool_cannot_hold(tmp_path):
    with Server(env={"TMPDIR": str(tmp_path / "missing")}) as s:
        # Past what is held in memory, the body needs a file, which cannot be made.
        status, _, body = s.request("PUT", "/text", b"a" * (1 << 20))
        assert status == 507 and "cannot hold the body" in json.loads(body)["error"]
        assert s.request("PUT", "/text", b"small")[0] == 200
        # Under strict the text is spooled to a file of its own first.
        status, _, body = s.request("PUT", "/text?strict", b"small")
        assert status == 507 and "cannot hold the text" in json.loads(body)["error"]


def test_get_endpoints(server):
    status, _, body = server.request("GET", "/encodings")
    assert status == 200
    names = {e["name"]: e for e in json.loads(body)}
    assert "shift_jis" in names and names["shift_jis"]["label"]
    assert all(isinstance(e["aliases"], list) for e in names.values())
    status, _, body = server.request("GET", "/version")
    version = subprocess.run([COMMAND, "--version"], capture_output=True).stdout.decode()
    assert status == 200 and json.loads(body)["version"] in version
    status, _, body = server.request("GET", "/health")
    health = json.loads(body)
    assert status == 200 and health["status"] == "ok" and health["jobs"] == 2


def curl(server, *arguments):
    """curl as a user runs it: (status, body)."""
    out = subprocess.run(["curl", "-sS", "-w", "\n%{http_code}", *arguments], check=True,
                         capture_output=True).stdout
    body, _, code = out.rpartition(b"\n")
    return int(code), body


def test_curl_upload_and_limits(server, tmp_path):
    url = "http://127.0.0.1:%d" % server.port
    path = os.path.join(SAMPLES, "korean-uhc.txt")
    assert curl(server, "-T", path, url + "/text") == (200, command_text(path))
    # A declared length is refused before the body is sent; a chunked body has
    # none, and is refused as it passes the limit.
    big = tmp_path / "big.txt"
    big.write_bytes(b"a" * (MAX_BODY * 3))
    for upload in [["-T", str(big)], ["-H", "Transfer-Encoding: chunked", "-T", str(big)]]:
        assert curl(server, *upload, url + "/text")[0] == 413
    assert server.alive()


def test_the_log_has_a_line_per_request(server):
    # Lines come as requests end, after their replies and in no set order,
    # so earlier tests' may still arrive: these two are told by a body size
    # and a path no other test sends, and both are waited for.
    server.request("PUT", "/text?encoding=utf-8", b"log line")
    server.request("GET", "/nowhere-for-the-log")

    def lines_of(what):
        return [line for line in server.log() if what in line]

    assert wait_for(lambda: lines_of(" PUT /text 200 8 8 ")
                    and lines_of(" GET /nowhere-for-the-log "))
    [text] = lines_of(" PUT /text 200 8 8 ")
    assert " 127.0.0.1 PUT /text 200 8 8 " in text and text.rstrip().endswith("utf-8")
    [missing] = lines_of(" GET /nowhere-for-the-log ")
    assert " 404 " in missing and missing.rstrip().endswith("error: no such endpoint")


def test_token_and_json_log(tmp_path):
    token_file = tmp_path / "token"
    token_file.write_text("s3cret-token\n")
    with Server("--token-file", str(token_file), "--log", "json") as s:
        for headers, status in [({}, 401),
                                ({"Authorization": "Bearer wrong"}, 401),
                                ({"Authorization": "Bearer s3cret-tokenX"}, 401),
                                ({"Authorization": "Basic s3cret-token"}, 401),
                                ({"Authorization": "Bearer s3cret-token"}, 200),
                                ({"Authorization": "bearer  s3cret-token"}, 200)]:
            got, reply_headers, _ = s.request("PUT", "/text", b"text", headers)
            assert got == status, headers
            got, _, _ = s.request("GET", "/health", None, headers)
            assert got == status, headers
        assert s.stop() == 0
        records = [json.loads(line) for line in s.log() if '"note"' not in line]
        assert [r["status"] for r in records[:2]] == [401, 401]
        assert {"time", "client", "method", "path", "status", "bytes_in", "bytes_out", "ms",
                "encoding", "error", "aborted"} <= set(records[-1])
        assert records[-1]["client"] == "127.0.0.1"


@pytest.mark.parametrize("arguments, status, says", [
    (["--help"], 0, "usage: textfilter-server"),
    (["--jobs", "0"], 2, "--jobs"),
    (["--listen", "localhost"], 2, "--listen"),
    (["--max-body", "12Q"], 2, "--max-body"),
    (["--token-file", "/nonexistent/token"], 2, "/nonexistent/token"),
    (["serve"], 2, "unknown argument"),
])
def test_command_line(arguments, status, says):
    from server_support import SERVER
    r = subprocess.run([SERVER, *arguments], capture_output=True, timeout=30)
    assert r.returncode == status
    assert says in (r.stdout + r.stderr).decode()


def test_connections_are_kept_alive(server):
    c = server.connection()
    try:
        for method, path, body in [("GET", "/health", None), ("PUT", "/text", b"x\n"),
                                   ("GET", "/version", None), ("PUT", "/detect", b"x\n")]:
            c.request(method, path, body=body)
            r = c.getresponse()
            r.read()
            assert r.status == 200 and r.getheader("connection") != "close", path
            sock = c.sock
        assert c.sock is sock
    finally:
        c.close()
