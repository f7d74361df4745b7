"""Python against the command over one table of inputs and options: the same
text, status, damage count, first damaged byte and identification, whichever
way the text is read (read_text, open().read(), iteration, readline, read(n)
joined)."""

import json
import re
import subprocess

import pytest

import textfilter
from conftest import COMMAND, SAMPLES

MIXED_LINE = "Утилита читает файлы.\n"

# name: (bytes, the encoding to name with -e)
INPUTS = {
    **{name: ((SAMPLES / name).read_bytes(), encoding) for name, encoding in
       (line.split() for line in (SAMPLES / "MANIFEST").read_text().splitlines() if line)},
    "utf8-damaged": (b"caf\xc3\xa9 first\nbad \xff here\nand \xfe after\n", "utf-8"),
    "utf8-cut-at-end": ("a line\n".encode() * 20 + b"caf\xc3", "utf-8"),
    "sjis-damaged": ("日本語の行です\n".encode("cp932") * 40 + b"ab\x85\x40cd\n" + "あと\n".encode("cp932"),
                     "shift_jis"),
    "eucjp-damaged": ("日本語の行\n".encode("euc_jp") * 10 + b"ab\xff\xfe cd\n", "euc-jp"),
    "gb18030-damaged-end": ("中文的行\n".encode("gb18030") * 50 + b"ab\x81", "gb18030"),
    "iso2022kr-damaged": (b"\x1b$)C\x0e\x30\x21\nb\x80c\n", "iso-2022-kr"),
    "utf16-odd-end": (b"\xff\xfe" + "odd end\n".encode("utf-16le") * 30 + b"\x41", "utf-16le"),
    "empty": (b"", "utf-8"),
    "binary": (bytes(range(256)) * 64, "windows-1252"),
    "mixed-utf8-1251": (b"".join(MIXED_LINE.encode(c) for c in ("utf-8", "cp1251") * 20), "utf-8"),
    "long-lines": (("長い行" * 400_000 + "\n" + "short\n" + "x" * 1_500_000).encode(), "utf-8"),
}

# name: (Python's keyword arguments, the command's flags); ENC stands for
# the input's encoding.
OPTIONS = {
    "none": ({}, []),
    "named": ({"encoding": "ENC"}, ["-e", "ENC"]),
    "strict": ({"errors": "strict"}, ["--strict"]),
    "fallback": ({"min_confidence": 95, "fallback": "windows-1251"},
                 ["--min-confidence", "95", "--fallback", "windows-1251"]),
}


def run(*args):
    return subprocess.run([COMMAND, *map(str, args)], capture_output=True)


class Command:
    """What the command says of one input under one set of flags."""

    def __init__(self, path, flags):
        converted = run(*flags, path)
        self.text, self.status = converted.stdout.decode("utf-8"), converted.returncode
        self.message = converted.stderr.decode("utf-8", "replace")
        *_, summary = run("--events", *flags, path).stdout.decode().splitlines() or ["{}"]
        summary = json.loads(summary).get("summary", {})
        self.damage, self.first_damage = summary.get("damage"), summary.get("first_damage")
        self.detected = json.loads(run("--detect", "--json", *flags, path).stdout or b"{}")


# The ways of reading a stream, each to the end or to its first error, what
# the calls returned put in given.
def by_read(stream, given):
    given.append(stream.read())


def by_lines(stream, given):
    for line in stream:
        given.append(line)


def by_readline(stream, given):
    while line := stream.readline():
        given.append(line)


def by_read_n(stream, given):
    while chunk := stream.read(1000):
        given.append(chunk)


WAYS = [by_read, by_lines, by_readline, by_read_n]


def read_stream(stream, way):
    """What the calls returned, and the error that ended them (None at a clean end)."""
    given = []
    try:
        way(stream, given)
    except textfilter.Error as error:
        return given, error
    return given, None


ERRORS = {1: (textfilter.BinaryFileError, "Binary file"), 3: (textfilter.DecodeError, "Damaged input"),
          4: (textfilter.LowConfidenceError, "minimum confidence")}


@pytest.mark.parametrize("option", OPTIONS)
@pytest.mark.parametrize("name", INPUTS)
def test_python_reads_as_the_command_writes(tmp_path, name, option):
    data, encoding = INPUTS[name]
    kwargs, flags = OPTIONS[option]
    kwargs = {k: encoding if v == "ENC" else v for k, v in kwargs.items()}
    flags = [encoding if f == "ENC" else f for f in flags]
    path = tmp_path / name
    path.write_bytes(data)
    command = Command(path, flags)

    if command.status in (1, 4):
        error, words = ERRORS[command.status]
        assert words in command.message
        for call in (textfilter.read_text, textfilter.open):
            with pytest.raises(error):
                call(path, **kwargs)
        return
    assert command.status in (0, 3), command.message

    strict = command.status == 3
    if strict:
        found = re.search(r"at byte (\d+)", command.message)
        offset = int(found.group(1)) if found else None
        assert offset == command.first_damage
        with pytest.raises(textfilter.DecodeError) as raised:
            textfilter.read_text(path, **kwargs)
        assert (raised.value.text, raised.value.offset) == (command.text, offset)
    else:
        report = textfilter.read_text(path, report=True, **kwargs)
        assert report == (command.text, command.damage, command.first_damage)

    for way in WAYS:
        with textfilter.open(path, **kwargs) as stream:
            if command.detected.get("type") == "text":
                assert (stream.encoding, stream.confidence) == (
                    command.detected["encoding"], command.detected["confidence"]), way.__name__
            given, error = read_stream(stream, way)
            if strict:
                assert isinstance(error, textfilter.DecodeError), way.__name__
                assert error.offset == command.first_damage
                assert "".join(given) + error.text == command.text, way.__name__
            else:
                assert error is None, (way.__name__, error)
                assert "".join(given) == command.text, way.__name__
                assert (stream.damage, stream.first_damage) == (command.damage, command.first_damage)
