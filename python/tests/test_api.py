"""The module against the textfilter command: sources, options, streaming,
events, errors and threads."""

import io
import json
import os
import pathlib
import re
import signal
import subprocess
import threading

import pytest

import textfilter
from conftest import COMMAND, SAMPLES, run_command, sample_names

SJIS = SAMPLES / "japanese-sjis.txt"


@pytest.mark.parametrize("name", sample_names())
def test_samples_read_as_the_command_writes_them(name):
    path = SAMPLES / name
    expected = run_command(path).decode("utf-8")
    assert textfilter.read_text(path) == expected
    with textfilter.open(path) as stream:
        assert "".join(stream) == expected
        assert stream.encoding == textfilter.detect(path).encoding


@pytest.mark.parametrize(
    "options, flags",
    [
        (dict(bidi=True), ["--bidi"]),
        (dict(encoding="windows-1255", bidi=True), ["-e", "windows-1255", "--bidi"]),
        (dict(buffer_kb=1), ["--buffer-kb", "1"]),
        (dict(encoding="cp1252"), ["-e", "windows-1252"]),
    ],
)
def test_options_as_the_commands_flags(options, flags):
    path = SAMPLES / "hebrew-1255.txt"
    expected = run_command(*flags, path).decode("utf-8")
    assert textfilter.read_text(path, **options) == expected
    with textfilter.open(path, **options) as stream:
        assert "".join(stream) == expected


# A str holds one, two or four bytes a character, by its largest: a text that
# needs a wider str only after hundreds of kilobytes, from a path and from a
# stream of unknown size, must still compare equal (a str of the wrong width
# never does).
@pytest.mark.parametrize(
    "text",
    [
        "plain ASCII\n" * 30_000,
        "caf\u00e9\n" + "plain ASCII\n" * 30_000,
        "plain ASCII\n" * 30_000 + "\u65e5\u672c\n",
        "\u00e9\n" + "plain ASCII\n" * 30_000 + "\U0001f600 \u00ff\n",
    ],
    ids=["ascii", "latin-1", "two bytes late", "four bytes late"],
)
def test_text_of_each_width_reads_as_the_command_writes_it(tmp_path, text):
    path = tmp_path / "text.txt"
    path.write_bytes(text.encode("utf-8"))
    expected = run_command("-e", "utf-8", path).decode("utf-8")
    for source in (path, Unseekable(path.read_bytes(), 1 << 16)):
        assert textfilter.read_text(source, "utf-8") == expected


def test_binary_looking_text_is_read_when_asked(tmp_path):
    path = tmp_path / "log.bin"
    path.write_bytes(b"record\x00\x01\x02 caf\xe9\n" * 500)
    with pytest.raises(textfilter.BinaryFileError):
        textfilter.read_text(path, "windows-1252")
    expected = run_command("--binary", "-e", "windows-1252", path).decode("utf-8")
    assert textfilter.read_text(path, "windows-1252", binary=True) == expected
    with textfilter.open(path, "windows-1252", binary=True) as stream:
        assert "".join(stream) == expected


class Unseekable(io.RawIOBase):
    """A stream that gives a few bytes at a time and cannot seek."""

    def __init__(self, data, step):
        self._data, self._step, self._at = data, step, 0

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self._step, len(self._data) - self._at)
        buffer[:n] = self._data[self._at : self._at + n]
        self._at += n
        return n


class ReadOnly:
    """Only a read method, as duck-typed file objects have."""

    def __init__(self, data):
        self._file = io.BytesIO(data)

    def read(self, n):
        return self._file.read(n)


def pipe_reader(data):
    read_end, write_end = os.pipe()

    def feed():
        with os.fdopen(write_end, "wb") as out:
            out.write(data)

    threading.Thread(target=feed, daemon=True).start()
    return os.fdopen(read_end, "rb")


def sources(path, data):
    yield "str path", str(path)
    yield "pathlib path", pathlib.Path(path)
    yield "bytes", data
    yield "bytearray", bytearray(data)
    yield "memoryview", memoryview(data)
    yield "BytesIO", io.BytesIO(data)
    yield "open file", open(path, "rb")
    yield "pipe", pipe_reader(data)
    yield "read() only", ReadOnly(data)
    yield "7-byte reads", Unseekable(data, 7)


@pytest.mark.parametrize("size", [500, 300_000])
def test_every_kind_of_source_gives_the_same_text(tmp_path, size):
    # Larger than the look-ahead kept from a file object, with long lines.
    line = SJIS.read_bytes().splitlines(keepends=True)[0]
    data = (line * (size // len(line) + 1))[:size]
    path = tmp_path / "input.txt"
    path.write_bytes(data)
    expected = run_command(path).decode("utf-8")
    for kind, source in sources(path, data):
        assert textfilter.read_text(source) == expected, kind
    for kind, source in sources(path, data):
        with textfilter.open(source) as stream:
            assert "".join(stream) == expected, kind


def test_a_file_object_is_read_from_where_it_stands_and_detect_puts_it_back():
    text = "Die Größe der Straße ist schön.\n" * 20
    data = b"\xff\xfeskipped\n" + text.encode("cp1252")
    f = io.BytesIO(data)
    f.seek(10)
    assert textfilter.detect(f) == textfilter.detect(data[10:])
    assert f.tell() == 10
    assert textfilter.read_text(f, "cp1252") == text


def test_options_of_one_thread_never_reach_another():
    data = b"page one\fpage two\n" * 2000
    cases = [
        (dict(formfeed_as_nul=True, buffer_kb=1), "page one\0page two\n" * 2000),
        (dict(formfeed_as_nul=False, buffer_kb=64), "page one\fpage two\n" * 2000),
    ]
    wrong = []

    def work(options, expected):
        for _ in range(40):
            if textfilter.read_text(data, "ascii", **options) != expected:
                wrong.append(options)
            with textfilter.open(data, "ascii", **options) as stream:
                if "".join(stream) != expected:
                    wrong.append(options)

    threads = [threading.Thread(target=work, args=case) for case in cases * 3]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


def test_a_large_file_streams_paragraph_by_paragraph(tmp_path):
    # 12 MiB: short paragraphs, then one of 3.5 MiB that must come in pieces.
    line = "行番号 {:07d} の本文です。\n"
    lines = 300_000
    long_paragraph = "長" * (1_200_000)
    path = tmp_path / "large.txt"
    with open(path, "w", encoding="shift_jis", newline="") as out:
        for i in range(lines):
            out.write(line.format(i))
        out.write(long_paragraph)
    with textfilter.open(path, "shift_jis") as stream:
        for i in range(lines):
            assert next(stream) == line.format(i)
        pieces = list(stream.pieces())
    assert "".join(pieces) == long_paragraph
    assert len(pieces) >= 3
    assert max(len(p.encode("utf-8")) for p in pieces) < textfilter._core.PIECE_BYTES + 65536


# The stream against io.StringIO of the same text: the same answers to the
# same calls, over lines short and long (one spans pieces of the engine) and
# the end of the text.
TEXT_FILE_CALLS = [
    [("read", 5), ("readline",), ("readline", 3), ("readline", 0), ("readline",), ("read", 0),
     ("read", 700_000), ("readline",), ("readline", None), ("read", 10), ("read",), ("read", 1),
     ("readline",)],
    [("readline",)] * 8,
    [("read", 1_500_000), ("readline", 1_000_000), ("read", None)],
    [("readlines",)],
]


@pytest.mark.parametrize("calls", TEXT_FILE_CALLS)
def test_a_stream_answers_as_a_python_text_file(calls):
    text = "first line\n\n" + "x" * 2_500_000 + "\nshort\n\fafter a page break\nno line end"
    data = text.encode("ascii")
    expected = io.StringIO(textfilter.read_text(data, "ascii"))
    with textfilter.open(data, "ascii") as stream:
        assert isinstance(stream, io.TextIOBase) and stream.readable()
        for name, *args in calls:
            assert getattr(stream, name)(*args) == getattr(expected, name)(*args), (name, args)
    assert stream.closed


def test_a_stream_iterates_by_lines_or_by_pieces_and_refuses_what_files_refuse():
    path = SAMPLES / "japanese-sjis.txt"
    expected = run_command(path).decode("utf-8")
    with textfilter.open(path) as stream:
        assert list(stream) == io.StringIO(expected).readlines()
    with textfilter.open(path) as stream:
        first = stream.readline() + stream.read(3)
        assert first + "".join(stream.pieces()) == expected
        with pytest.raises(io.UnsupportedOperation):
            stream.write("x")
        with pytest.raises(io.UnsupportedOperation):
            stream.seek(0)
    for call in (lambda: stream.read(), lambda: stream.readline(), lambda: next(stream), stream.pieces):
        with pytest.raises(ValueError):
            call()
    stream.close()  # again: harmless


def test_events_have_the_commands_fields():
    path = SAMPLES / "utf8-crlf.txt"
    # The command makes every paragraph a read of its own with --bidi, as
    # events() always does.
    listing = run_command("--events", "--bidi", path).decode("utf-8").splitlines()
    # Each file's opening line names it in the command's listing only; the
    # summary of its damage ends both.
    expected = [e for e in map(json.loads, listing) if "file" not in e]
    assert expected[-1] == {"summary": {"damage": 0, "first_damage": None}}
    assert list(textfilter.events(path)) == expected
    assert list(textfilter.events(path.read_bytes(), "utf-8")) == expected


def test_events_of_a_long_paragraph_come_a_bounded_read_at_a_time():
    paragraph = "a long line " * 40_000
    *calls, summary = textfilter.events(paragraph.encode("ascii"), "ascii")
    assert "summary" in summary
    text = "".join(c["text"] for c in calls if c["call"] == "SOTextRun")
    assert text == paragraph
    splits = [c["answer"] for c in calls if c["call"] == "SOBreak" and c["name"] == "split"]
    assert 0 in splits and 1 in splits  # most splits go on; some end a read


class FailingReader(io.RawIOBase):
    def __init__(self, good):
        self._good = good

    def readable(self):
        return True

    def readinto(self, buffer):
        if self._good <= 0:
            raise OSError(5, "device gone")
        n = min(len(buffer), self._good)
        buffer[:n] = b"a" * n
        self._good -= n
        return n


class GivesText:
    def read(self, n):
        return "text"


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda tmp: textfilter.read_text(tmp / "missing.txt"), FileNotFoundError),
        (lambda tmp: textfilter.read_text(tmp), IsADirectoryError),
        (lambda tmp: textfilter.open(tmp / "missing.txt"), FileNotFoundError),
        (lambda tmp: textfilter.detect(tmp / "missing.txt"), FileNotFoundError),
        (lambda tmp: textfilter.read_text(bytes(range(256)) * 64), textfilter.BinaryFileError),
        (lambda tmp: textfilter.open(bytes(range(256)) * 64), textfilter.BinaryFileError),
        (lambda tmp: textfilter.read_text(b"x", "klingon"), textfilter.UnknownEncodingError),
        (lambda tmp: textfilter.read_text(b"x", "klingon"), ValueError),
        (lambda tmp: textfilter.events(b"x", "klingon"), textfilter.UnknownEncodingError),
        (lambda tmp: textfilter.read_text(b"x", buffer_kb=0), ValueError),
        (lambda tmp: textfilter.read_text(b"x", buffer_kb=2**20 + 1), ValueError),
        (lambda tmp: textfilter.read_text(b"x", 932), TypeError),
        (lambda tmp: textfilter.read_text(42), TypeError),
        (lambda tmp: textfilter.read_text(None), TypeError),
        (lambda tmp: textfilter.read_text(io.StringIO("text")), TypeError),
        (lambda tmp: textfilter.read_text(GivesText()), TypeError),
        (lambda tmp: textfilter.read_text(memoryview(b"abcd")[::2]), TypeError),
        (lambda tmp: textfilter.read_text(FailingReader(200_000)), OSError),
    ],
)
def test_errors(tmp_path, call, error):
    with pytest.raises(error):
        call(tmp_path)


def test_errors_share_a_base_and_a_failing_file_object_raises_while_streaming():
    for error in textfilter.UnknownEncodingError, textfilter.EmptyFileError, textfilter.BinaryFileError:
        assert issubclass(error, textfilter.Error) and issubclass(error, ValueError)
    stream = textfilter.open(FailingReader(500_000), "ascii")
    with pytest.raises(OSError, match="device gone"):
        list(stream)
    stream.close()
    with pytest.raises(ValueError):
        next(stream)


def test_a_signal_handler_stops_a_long_conversion(tmp_path):
    # Its exception ends the conversion: the output is never written.
    data = SJIS.read_bytes() * 20_000
    target = tmp_path / "out.txt"

    def interrupt(*_):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.001)
        with pytest.raises(KeyboardInterrupt):
            textfilter._core.convert_path(data, target, "shift_jis", False, False, 64, False)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert os.listdir(tmp_path) == []


def test_the_stub_names_what_the_package_exports():
    stub = (pathlib.Path(textfilter.__file__).parent / "__init__.pyi").read_text()
    for name in textfilter.__all__ + ["__version__"]:
        assert re.search(rf"^(def |class )?{name}\b", stub, re.M), name


@pytest.mark.parametrize(
    "text",
    ["plain ascii, more than eight\n", "Größe\n", "x" * 13 + "€uro\n", "日本語\n",
     "wide 😀 and ascii after it\n", "ÿ" * 9 + "\n", "Съешь же ещё этих мягких булок, да выпей чаю.\n"],
)
def test_characters_of_every_width_reach_the_str(text):
    # A str holds one, two or four bytes a character, by its widest.
    assert textfilter.read_text(b"\xff\xfe" + text.encode("utf-16le")) == text


# A file object is the caller's code: what read() gives may be any buffer, and
# what readinto() is handed it may keep. Each case runs in a child, since the
# faults these guard against corrupt the heap.
HOSTILE_READERS = r'''
import sys, textfilter

data = b"".join(b"line %05d of the text\n" % i for i in range(6000))

class Strided:
    def __init__(self, step):
        self.at, self.step = 0, step
    def read(self, n):
        # Every step-th byte of a wider chunk, which must come out as one
        # contiguous run (a negative step starts from its end).
        chunk = data[self.at : self.at + min(n, 1000)]
        self.at += len(chunk)
        wide = bytes(b for c in chunk for b in [c] * abs(self.step))
        return memoryview(wide[::-1] if self.step < 0 else wide)[:: self.step]

class Keeper:
    """Keeps every buffer it is handed (and a slice of it) and scribbles on
    them at each later call, once it has filled the new one; at the end it
    raises, keeping that buffer too, or gives 0."""
    def __init__(self, fail_at_end):
        self.at, self.kept, self.fail_at_end = 0, [], fail_at_end
    def read(self, n):
        raise AssertionError("readinto is there")
    def readinto(self, buffer):
        if self.at == len(data) and self.fail_at_end:
            self.kept.append(buffer)
            raise OSError(5, "gone")
        n = min(len(buffer), 1000, len(data) - self.at)
        buffer[:n] = data[self.at : self.at + n]
        self.at += n
        scribble(self.kept)
        self.kept += [buffer, buffer[1:]]
        return n

def scribble(views):
    for view in views:
        try:
            view[:] = b"#" * len(view)
        except ValueError:  # released
            pass

case = sys.argv[1]
if case == "keeper":
    reader = Keeper(True)
    try:
        textfilter.read_text(reader, "ascii")
    except OSError:
        pass
    scribble(reader.kept)
    with textfilter.open(Keeper(False), "ascii") as stream:
        text = "".join(stream)
else:
    text = textfilter.read_text(Strided(int(case)), "ascii")
sys.stdout.write(text)
'''


@pytest.mark.parametrize("case", ["2", "-1", "-3", "keeper"])
def test_a_file_objects_buffers_are_read_as_python_sees_them(case):
    import subprocess
    import sys

    child = subprocess.run(
        [sys.executable, "-c", HOSTILE_READERS, case], capture_output=True, timeout=120
    )
    assert child.returncode == 0, child.stderr.decode()[-2000:]
    data = b"".join(b"line %05d of the text\n" % i for i in range(6000))
    assert child.stdout == data


FIFO_READER = r'''
import signal, sys, textfilter
path, call, *alarm = sys.argv[1:]
signal.signal(signal.SIGINT, signal.default_int_handler)  # even if started ignoring it
if alarm:  # a signal every 20 ms whose handler returns
    signal.signal(signal.SIGALRM, lambda *_: None)
    signal.setitimer(signal.ITIMER_REAL, 0.02, 0.02)
print("ready", flush=True)
try:
    if call == "read_text":
        textfilter.read_text(path)
    elif call == "open":
        with textfilter.open(path) as stream:
            "".join(stream)
    else:
        textfilter.detect(path)
except BaseException as e:
    print(type(e).__name__)
else:
    print("returned")
'''


# A read blocked on a FIFO: opening it with no writer, sampling a few bytes,
# or reading on after the sample, with the writer stalled.
@pytest.mark.parametrize(
    "call, written",
    [("read_text", None), ("read_text", 10), ("read_text", 100_000), ("open", None),
     ("open", 10), ("open", 100_000), ("detect", None), ("detect", 10)],
)
def test_ctrl_c_stops_a_read_blocked_on_a_fifo(tmp_path, call, written):
    import subprocess
    import sys
    import time

    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    child = subprocess.Popen(
        [sys.executable, "-c", FIFO_READER, str(fifo), call], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    writer = None
    try:
        assert child.stdout.readline() == "ready\n"
        if written is not None:
            writer = open_fifo_writer(fifo)
            os.write(writer, b"some text\n"[:written] if written < 10 else b"x" * written)
        time.sleep(0.3)  # the child blocks
        for _ in range(20):
            child.send_signal(signal.SIGINT)
            try:
                out, err = child.communicate(timeout=0.5)
                break
            except subprocess.TimeoutExpired:
                pass
        else:
            out = "still blocked"
    finally:
        child.kill()
        child.wait()
        if writer is not None:
            os.close(writer)
    assert out == "KeyboardInterrupt\n", err


def test_a_signal_whose_handler_returns_lets_a_blocked_read_go_on(tmp_path):
    import subprocess
    import sys
    import time

    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    child = subprocess.Popen(
        [sys.executable, "-c", FIFO_READER, str(fifo), "read_text", "alarm"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )
    try:
        assert child.stdout.readline() == "ready\n"
        writer = open_fifo_writer(fifo)
        os.write(writer, b"first, ")
        time.sleep(0.3)  # the child blocks, and is interrupted again and again
        os.write(writer, b"then the rest\n")
        os.close(writer)
        out, err = child.communicate(timeout=20)
    finally:
        child.kill()
        child.wait()
    assert out == "returned\n", err


def open_fifo_writer(fifo):
    import time

    deadline = time.monotonic() + 10
    while True:  # ENXIO until the reader has opened it
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            assert time.monotonic() < deadline
            time.sleep(0.01)


# Python's codecs whose text the package reads otherwise under the same name
# (doc/encodings.md says how): there the package's meaning holds.
READ_OTHERWISE = {
    "big5", "cp950", "euc_kr", "iso2022_jp", "mac-cyrillic", "shift_jis",
    "euc_jis_2004", "euc_jisx0213", "shift_jis_2004", "shift_jisx0213",
}

CODEC_TEXT = (
    "Plain ASCII: The quick brown fox, 0123456789 !#$%&()*+,-./:;<=>?@[]^_{|}~\n"
    "日本語のテキスト、カタカナ ｶﾀｶﾅ ①② ～ ∥ － ￢\n한국어 텍스트 똠방각하\n简体中文 繁體中文\n"
    "Größe café Ærø Łódź Ťěšč ΑΒΓ αβγ Кириллица Ґґ Єє אבג ابت ไทย Việt ½ € © ™ “” • … ¥ ¢\n"
)


def test_pythons_codec_names_read_what_pythons_codecs_write():
    import codecs
    import encodings.aliases

    names = set(encodings.aliases.aliases) | set(encodings.aliases.aliases.values())
    names |= {"utf_8_sig", "cp720", "cp874", "koi8_u", "UTF-8-SIG", "Latin-1", "CP65001"}
    wrong = []
    for name in sorted(names):
        try:
            textfilter.read_text(b"x", name)
        except textfilter.UnknownEncodingError:
            continue  # an encoding the package does not read
        try:
            codec = codecs.lookup(name).name
        except LookupError:
            continue  # mbcs: Windows only
        if codec in READ_OTHERWISE:
            continue
        text = "".join(c for c in CODEC_TEXT if encodes(c, codec))
        if textfilter.read_text(text.encode(codec), name) != text:
            wrong.append(name)
    assert wrong == []
    # Unmarked UTF-16 and UTF-32 are big-endian, whatever name says so.
    for name in "utf-16", "utf_16", "u16", "utf_32", "U32":
        data = "text".encode("utf-32-be" if "32" in name else "utf-16-be")
        assert textfilter.read_text(data, name) == "text"
    assert textfilter.read_text(b"\x81\x91", "shift_jis") == "\uffe0"  # CP932's, not Python's


def encodes(char, codec):
    try:
        return char.encode(codec).decode(codec) == char
    except UnicodeError:
        return False


def test_pythons_names_are_listed_and_never_shadow_the_packages():
    listed = {alias: e.name for e in textfilter.encodings() for alias in e.aliases}
    assert listed["utf_8_sig"] == listed["cp65001"] == "utf-8"
    assert listed["ms949"] == "windows-949"
    # A name the package knows keeps the package's meaning.
    for e in textfilter.encodings():
        for alias in e.aliases:
            assert textfilter._core.encoding_name(alias) == e.name, alias


def test_detect_lists_candidates_and_weighs_hints():
    chinese = "\u4e2d\u6587\u6d4b\u8bd5\u4e00\u4e0b\n".encode("gbk")
    candidates = textfilter.detect(chinese, all=True)
    assert candidates[0] == (textfilter.detect(chinese).encoding, candidates[0].confidence, "zh")
    assert candidates[0].encoding == "gbk"
    assert 1 <= len(candidates) <= 10
    assert all(isinstance(c, textfilter.Candidate) and 0 <= c.confidence <= 100 for c in candidates)

    # One letter beyond ASCII reads the same in many pages: a hint decides
    # among them, by encoding or by language, but never over a mark or
    # valid UTF-8.
    vague = b"caf\xe9\n"
    assert textfilter.detect(vague).encoding == "windows-1252"
    assert textfilter.detect(vague, prefer="iso-8859-2").encoding == "iso-8859-2"
    assert textfilter.detect(vague, lang=["cs"]).encoding in ("windows-1250", "iso-8859-2", "ibm852")
    assert textfilter.detect("caf\u00e9\n".encode(), prefer="koi8-r").encoding == "utf-8"
    assert textfilter.detect(b"\xef\xbb\xbfcaf\xc3\xa9", lang="ru").encoding == "utf-8"
    with pytest.raises(textfilter.UnknownEncodingError):
        textfilter.detect(vague, prefer="no-such-page")


class RandomReader:
    """A file object giving the data in random amounts and random kinds of
    buffer: bytes, bytearray, memoryview, strided views, or readinto with
    short counts."""

    def __init__(self, data, rng, readinto):
        self._data, self._rng, self._at = data, rng, 0
        if readinto:
            self.readinto = self._readinto

    def _next(self, n):
        n = min(n, self._rng.choice([1, 7, 4096, 70_000, n]), len(self._data) - self._at)
        chunk = self._data[self._at : self._at + n]
        self._at += n
        return chunk

    def read(self, n):
        chunk = self._next(n)
        kind = self._rng.randrange(5)
        if kind == 1:
            return bytearray(chunk)
        if kind == 2:
            return memoryview(chunk)
        if kind == 3:
            return memoryview(bytes(chunk[::-1]))[::-1]
        if kind == 4:
            return memoryview(bytes(b for c in chunk for b in (c, 0)))[::2]
        return chunk

    def _readinto(self, buffer):
        chunk = self._next(len(buffer))
        buffer[: len(chunk)] = chunk
        return len(chunk)


def test_file_objects_and_streams_under_random_reads():
    import random

    rng = random.Random(20261225)
    line = "行番号の本文です。 mixed with ASCII\n"
    for trial in range(12):
        text = "".join(line[: rng.randrange(len(line))] + "\n" for _ in range(rng.randrange(1, 4000)))
        data = text.encode("cp932")
        expected = textfilter.read_text(data, "shift_jis")
        buffer_kb = rng.choice([1, 3, 64])
        source = RandomReader(data, rng, readinto=trial % 2 == 1)
        assert textfilter.read_text(source, "shift_jis", buffer_kb=buffer_kb) == expected, trial
        # The stream against io.StringIO under a random mix of calls.
        mine = textfilter.open(RandomReader(data, rng, readinto=trial % 2 == 0), "shift_jis")
        theirs = io.StringIO(expected)
        while True:
            name, size = rng.choice(["read", "readline"]), rng.choice([-1, 0, 1, 5, 100, 10_000])
            if rng.random() < 0.05:
                name, size = "read", -1
            got = getattr(mine, name)(size)
            assert got == getattr(theirs, name)(size), (trial, name, size)
            if name == "read" and size == -1:
                break
        mine.close()


DAMAGED = "café crème \ufffd brûlée \ufffd\n".encode().replace("\ufffd".encode(), b"\xff", 1)


@pytest.mark.parametrize(
    "source, encoding, damage, first",
    [
        (b"plain text\n", None, 0, None),
        # The U+FFFD written for 0xFF counts, not the one the text holds.
        (DAMAGED, "utf-8", 1, 13),
        (b"caf\xe9 \x81\n", "us-ascii", 2, 3),
    ],
)
def test_damage_is_reported_by_read_text_and_by_the_stream(source, encoding, damage, first):
    report = textfilter.read_text(source, encoding, report=True)
    assert (report.damage, report.first_damage) == (damage, first)
    assert report.text == textfilter.read_text(source, encoding)
    with textfilter.open(io.BytesIO(source), encoding) as stream:
        assert stream.damage is None  # not known before the end
        assert "".join(stream) == report.text
        assert (stream.damage, stream.first_damage) == (damage, first)


def test_strict_raises_decode_error_with_the_offset():
    with pytest.raises(textfilter.DecodeError) as raised:
        textfilter.read_text(DAMAGED, "utf-8", errors="strict")
    assert raised.value.offset == 13
    assert isinstance(raised.value, UnicodeError) and isinstance(raised.value, ValueError)
    assert "at byte 13" in str(raised.value)
    # The stream gives the text before the damage, then raises.
    pieces = []
    with pytest.raises(textfilter.DecodeError) as raised:
        with textfilter.open(io.BytesIO(b"line one\n" + DAMAGED), "utf-8", errors="strict") as stream:
            assert stream.errors == "strict"
            assert stream.readline() == "line one\n"
            for piece in stream.pieces():
                pieces.append(piece)
    assert "".join(pieces) + raised.value.text == "café crème "
    assert textfilter.read_text(b"clean\n", errors="strict") == "clean\n"
    with pytest.raises(ValueError):
        textfilter.read_text(b"x", errors="ignore")


# Damaged inputs under errors="strict": the text before the damage (the
# command's standard output under --strict) and the damaged byte's offset.
STRICT_INPUTS = [
    pytest.param(b"good line\nsecond\nbad \xff here\nafter\n", "utf-8", 21, id="mid-line"),
    pytest.param("日本語の行です\n".encode("cp932") * 40 + b"ab\x85\x40cd\n" + "あと\n".encode("cp932"),
                 "shift_jis", 602, id="shift-jis"),
    pytest.param(b"no line end \xff", "utf-8", 12, id="last-line"),
    pytest.param(b"\xff at the start\n", "utf-8", 0, id="first-byte"),
    pytest.param(b"whole line\n\xff\n", "utf-8", 11, id="after-line-end"),
]

# Each way of reading a stream, as one call: what it hands out, "" or
# StopIteration at the end; and whether it gives whole lines only.
STRICT_READS = {
    "read()": (lambda s: s.read(), False),
    "read(-1)": (lambda s: s.read(-1), False),
    "read(1000)": (lambda s: s.read(1000), False),
    "read(7)": (lambda s: s.read(7), False),
    "readline()": (lambda s: s.readline(), True),
    "readline(5)": (lambda s: s.readline(5), False),
    "iteration": (lambda s: next(s), True),
    "pieces()": (None, True),
}


@pytest.mark.parametrize("data, encoding, offset", STRICT_INPUTS)
@pytest.mark.parametrize("how", STRICT_READS)
def test_the_call_that_reaches_damage_raises_with_the_text_before_it(data, encoding, offset, how):
    strict = subprocess.run([COMMAND, "-e", encoding, "--strict"], input=data, capture_output=True)
    assert strict.returncode == 3
    before = strict.stdout.decode("utf-8")
    read, whole_lines = STRICT_READS[how]
    stream = textfilter.open(data, encoding, errors="strict")
    if read is None:
        pieces = stream.pieces()
        read = lambda s: next(pieces)
    given = []
    with pytest.raises(textfilter.DecodeError) as raised:
        while True:
            text = read(stream)
            assert text != "", "the end came without the damage"
            given.append(text)
    assert raised.value.offset == offset
    assert "".join(given) + raised.value.text == before
    if whole_lines:
        assert all(text.endswith("\n") for text in given), given
    if how.startswith("read(") and how != "read(7)":
        assert given == []  # one call reaches the damage: it returns nothing
    if how == "read(7)":
        assert all(len(text) == 7 for text in given)
    # Every later call raises again, with no more text.
    with pytest.raises(textfilter.DecodeError) as again:
        stream.read()
    assert again.value.text == "" and again.value.offset == offset
    stream.close()


@pytest.mark.parametrize("data, encoding, offset", STRICT_INPUTS[:2])
def test_read_text_raises_with_the_text_before_the_damage(data, encoding, offset):
    before = subprocess.run([COMMAND, "-e", encoding, "--strict"], input=data, capture_output=True).stdout
    with pytest.raises(textfilter.DecodeError) as raised:
        textfilter.read_text(data, encoding, errors="strict")
    assert (raised.value.offset, raised.value.text) == (offset, before.decode("utf-8"))


def open_files():
    return len(os.listdir("/proc/self/fd"))


def test_a_stream_stays_open_while_iterated_and_closes_when_let_go(tmp_path):
    lines = io.StringIO(run_command(SJIS).decode("utf-8")).readlines()
    # Nothing holds the stream but the loop, as with Python's own open().
    assert [line for line in textfilter.open(SJIS)] == lines
    assert sum(1 for _ in textfilter.open(SJIS)) == len(lines)
    assert "".join(textfilter.open(SJIS).pieces()) == "".join(lines)
    assert next(iter(textfilter.open(SJIS))) == lines[0]
    # Longer than one batch of text, so that the input stays open after the
    # first line.
    path = tmp_path / "long.txt"
    path.write_text("a line of text\n" * 50_000)
    at_start = open_files()
    lines_left = iter(textfilter.open(path))
    next(lines_left)
    assert open_files() == at_start + 1
    del lines_left  # collected: closed, the file let go
    assert open_files() == at_start
    # A stream still held lets its input go once read to its end.
    stream = textfilter.open(path)
    assert stream.readline() == "a line of text\n" and open_files() == at_start + 1
    assert len(stream.read()) == 15 * 49_999
    assert open_files() == at_start and not stream.closed
    assert stream.read() == stream.readline() == ""
    stream.close()


# "café" alone: windows-1252 at confidence 88, which hints and a minimum move.
VAGUE = b"caf\xe9 au lait\n"


@pytest.mark.parametrize(
    "options, flags",
    [
        (dict(prefer="iso-8859-2"), ["--prefer", "iso-8859-2"]),
        (dict(prefer=["koi8-r", "latin_2"]), ["--prefer", "koi8-r,iso-8859-2"]),
        (dict(lang="cs"), ["--lang", "cs"]),
        (dict(lang=["ru", "uk"]), ["--lang", "ru,uk"]),
        (dict(min_confidence=50), ["--min-confidence", "50"]),
        (dict(min_confidence=95, fallback="koi8-r"), ["--min-confidence", "95", "--fallback", "koi8-r"]),
        (dict(encoding="windows-1252", min_confidence=95, fallback="koi8-r"),
         ["-e", "windows-1252", "--min-confidence", "95", "--fallback", "koi8-r"]),
    ],
)
def test_hints_and_confidence_as_the_commands_flags(tmp_path, options, flags):
    path = tmp_path / "vague.txt"
    path.write_bytes(VAGUE)
    expected = run_command(*flags, path).decode("utf-8")
    detected = run_command("--detect", *flags, path).decode("utf-8")
    assert textfilter.read_text(path, **options) == expected
    with textfilter.open(path, **options) as stream:
        assert stream.read() == expected
        line = detected.split(": ", 1)[1]
        assert line.startswith(f"{stream.encoding} (") and f"confidence {stream.confidence}" in line


def test_a_guess_below_the_minimum_fails_unless_there_is_a_fallback():
    for call in (textfilter.read_text, textfilter.open):
        with pytest.raises(textfilter.LowConfidenceError) as raised:
            call(VAGUE, min_confidence=95)
        assert (raised.value.encoding, raised.value.confidence) == ("windows-1252", 88)
        assert isinstance(raised.value, ValueError) and "confidence 88" in str(raised.value)
    stream = textfilter.open(VAGUE, min_confidence=95, fallback="koi8-r")
    assert stream.encoding == "koi8-r" and "windows-1252" in stream.reason
    stream.close()
    for options, error in [
        (dict(fallback="koi8-r"), "min_confidence"),  # a fallback alone would do nothing
        (dict(min_confidence=101), "0 to 100"),
        (dict(lang="russian"), "ISO 639-1"),
    ]:
        with pytest.raises(ValueError, match=error):
            textfilter.read_text(VAGUE, **options)
    with pytest.raises(textfilter.UnknownEncodingError):
        textfilter.open(VAGUE, prefer="no-such-page")
    with pytest.raises(textfilter.UnknownEncodingError):
        textfilter.read_text(VAGUE, min_confidence=95, fallback="no-such-page")


def test_an_empty_source_is_empty_text_unless_asked():
    assert textfilter.read_text(b"") == ""
    with textfilter.open(io.BytesIO()) as stream:
        assert list(stream) == []
    with pytest.raises(textfilter.EmptyFileError):
        textfilter.read_text(b"", empty="error")
    with pytest.raises(textfilter.EmptyFileError):
        textfilter.open(io.BytesIO(), empty="error")


def test_the_str_decoders_vector_loops_match_their_plain_twin():
    from textfilter import _core

    cyrillic = "\u0423\u0442\u0438\u043b\u0438\u0442\u0430 \u0447\u0438\u0442\u0430\u0435\u0442 \u0444\u0430\u0439\u043b.\n"
    # Blocks of sixteen bytes meeting a lead at every place, Latin-1 and
    # narrow text, a three-byte character amid two-byte ones.
    texts = [cyrillic * 9, "x" + cyrillic * 9, "xy" * 7 + "\u0416" * 20, "\u00e9t\u00e9 " * 30,
             ("\u03b1\u03b2 " * 10 + "\u2014") * 5, "\u05d0" * 3]
    for shift in range(17):
        texts.append("a" * shift + cyrillic * 3)
    for text in texts:
        data = text.encode()
        assert _core._str_from_utf8(data, False) == text
        assert _core._str_from_utf8(data, True) == text
    # Damage at every place in a block: a lone trail, a lead without one, an
    # overlong form, a truncated end; both forms refuse each as Python does.
    base = ("\u0436" * 40).encode()
    for at in range(0, 40):
        for bad in (b"\x80", b"\xd0", b"\xc1\x81", b"\xd0a"):
            data = base[:at] + bad + base[at:]
            for plain in (False, True):
                with pytest.raises(UnicodeDecodeError):
                    _core._str_from_utf8(data, plain)


def test_mixed_utf8_and_a_legacy_page_read_as_both():
    text = "\u0423\u0442\u0438\u043b\u0438\u0442\u0430 \u0447\u0438\u0442\u0430\u0435\u0442 \u0444\u0430\u0439\u043b\u044b.\n" * 40
    data = text.encode() + text.encode("cp1251")
    assert textfilter.read_text(data) == text + text
