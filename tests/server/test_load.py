"""Load as pipelines bring it: many clients at once through the queue, and
one large body, each text equal to the command's."""

import hashlib
import os
import subprocess
import threading

from server_support import COMMAND, SCRATCH, Server, command_text, sample_paths

CLIENTS = 64
LARGE_MIB = int(os.environ.get("TEXTFILTER_LARGE_MIB", "1024"))


def test_64_clients_are_all_answered_through_the_queue():
    samples = sample_paths()
    expected = {path: command_text(path) for path in samples}
    bodies = {path: open(path, "rb").read() for path in samples}
    results = [None] * CLIENTS
    with Server("--jobs", "2", "--queue", str(CLIENTS)) as server:
        start = threading.Barrier(CLIENTS)

        def client(i):
            path = samples[i % len(samples)]
            start.wait()
            status, _, text = server.request("PUT", "/text", bodies[path])
            results[i] = status == 200 and text == expected[path]

        threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        assert all(results)
        assert server.stop() == 0


def write_large_body(path, mib):
    """English, German and Japanese lines in UTF-8, mib MiB of them."""
    block = ("The quick brown fox jumps over the lazy dog.\n"
             "Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich.\n"
             "いろはにほへと ちりぬるを わかよたれそ つねならむ\n").encode() * 2000
    with open(path, "wb") as f:
        for _ in range((mib << 20) // len(block)):
            f.write(block)


def digest_of(command):
    h = hashlib.sha256()
    with subprocess.Popen(command, stdout=subprocess.PIPE) as p:
        for piece in iter(lambda: p.stdout.read(1 << 20), b""):
            h.update(piece)
    assert p.returncode == 0
    return h.hexdigest()


def test_large_body_completes_with_the_commands_text():
    path = os.path.join(SCRATCH, "server-large.txt")
    write_large_body(path, LARGE_MIB)
    try:
        with Server("--jobs", "2", "--max-body", "2G") as server:
            url = "http://127.0.0.1:%d/text" % server.port
            assert digest_of(["curl", "-sS", "--fail", "-T", path, url]) == digest_of(
                [COMMAND, path])
            assert server.alive()
    finally:
        os.remove(path)
