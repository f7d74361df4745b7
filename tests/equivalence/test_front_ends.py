"""One input converts the same through every front end: the same text, status,
damage count, first damaged offset and identification from the command, from
each way the C interface converts (a path and bytes to memory, a reader over a
path, bytes and callbacks that cannot seek), from Python (read_text, and a
stream read by read(), by lines, by readline() and by read(1000)) and from the
server's /text and, where the build has it, the npm package.

The table is INPUTS x OPTIONS; each front end is a function in FRONT_ENDS that
runs one input under one set of options and gives an Outcome per way it
converts. Another front end joins by adding its function there. Where a row
differs today for a fault owned elsewhere, KNOWN_DIFFERENCES says so: remove
the entry once it is mended (the test then insists on it).
"""

import atexit
import collections
import json
import os
import re
import subprocess

import pytest

COMMAND = os.environ["TEXTFILTER_COMMAND"]
CAPI_DRIVER = os.environ["TEXTFILTER_CAPI_DRIVER"]
SAMPLES = os.environ["TEXTFILTER_SAMPLES"]
# The npm package, once scripts/test has built and installed it.
PACKAGE = os.environ.get("TEXTFILTER_PACKAGE")

# text: the bytes of UTF-8 handed over (None where a front end hands over none
# on a failure); status: "ok", "damaged", "binary", "low-confidence" or
# "failed"; damage and first: the count and the first offset (-1: none);
# encoding and confidence: what was decided (None where nothing is told).
Outcome = collections.namedtuple("Outcome", "text status damage first encoding confidence")

# One input: its bytes, the encoding it is in (for the named option), and
# where its damage truly is (count, first offset), when it has some.
Input = collections.namedtuple("Input", "name data encoding damage", defaults=(None,))


def sample_inputs():
    with open(os.path.join(SAMPLES, "MANIFEST")) as manifest:
        for line in manifest:
            name, encoding = line.split()
            with open(os.path.join(SAMPLES, name), "rb") as f:
                yield Input(name, f.read(), encoding)


def mixed_lines():
    lines = [f"Строка {i}: привет, мир\n" for i in range(40)]
    return b"".join(line.encode("utf-8" if i % 2 == 0 else "cp1251")
                    for i, line in enumerate(lines))


JAPANESE = "日本語のテキストです。\n" * 4
CHINESE = "中文文本\n" * 100
INPUTS = [
    *sample_inputs(),
    Input("utf8-damaged", b"good line\nsecond\nbad \xff here\nafter\n", "utf-8", (1, 21)),
    Input("utf8-standing-and-damaged", b"ok \xef\xbf\xbd stood\nbad \xff here\n", "utf-8",
          (1, 17)),
    Input("utf8-cut-at-end", b"ok line\n" * 15000 + b"\xe2\x82", "utf-8", (1, 120000)),
    Input("sjis-damaged", JAPANESE.encode("shift_jis") + b"ab\x81\x7fcd\n" +
          JAPANESE.encode("shift_jis"), "shift_jis", (1, len(JAPANESE.encode("shift_jis")) + 2)),
    Input("eucjp-lone-byte", JAPANESE.encode("euc_jp") + b"ab\xb0 cd\n", "euc-jp",
          (1, len(JAPANESE.encode("euc_jp")) + 2)),
    Input("gb18030-cut-at-end", CHINESE.encode("gb18030") + b"\x81", "gb18030",
          (1, len(CHINESE.encode("gb18030")))),
    Input("iso2022kr-damaged", b"\x1b$)C\x0e\x30\x21\nb\x80c\n", "iso-2022-kr", (1, 9)),
    Input("utf16-odd-end", b"\xff\xfe" + "hello\nworld\n".encode("utf-16-le") + b"x",
          "utf-16le", (1, 26)),
    Input("empty", b"", "utf-8"),
    Input("binary", b"\x7fELF\x02\x01\x01\0" + bytes(range(256)) * 16, "utf-8"),
    Input("mixed-utf8-windows-1251", mixed_lines(), "utf-8"),
    Input("long-line", ("Да, " * 100000).encode("koi8-r") + b"\n", "koi8-r"),
]

# Each set of options in the front ends' own terms is made from these keys:
# encoding (the input's own), strict, min_confidence and fallback.
OPTIONS = {
    "none": {},
    "named": {"encoding": True},
    "strict": {"strict": True},
    "named-strict": {"encoding": True, "strict": True},
    "fallback": {"min_confidence": 100, "fallback": "windows-1252"},
}

# (input, option, way) -> why it differs from the command today; "*" matches
# every option or way. "truth" as the way: the command's damage is not where
# the input's damage is.
KNOWN_DIFFERENCES = {
    **{("utf8-cut-at-end", option, "capi-reader-callbacks"):
       "confidence: callbacks that cannot seek are not read on past an ASCII start, as a "
       "path and a pipe are, so the cut sequence at the end is not seen"
       for option in ("none", "fallback")},
}
# The npm package: its WebAssembly build lacks some converters, and identifies
# by the host's own scoring alone, where the command also weighs uchardet.
for _option in ("none", "named", "strict", "named-strict"):
    KNOWN_DIFFERENCES[("gb18030-cut-at-end", _option, "js")] = "no GB18030 converter in WebAssembly"
for _name in ("japanese-sjis.txt", "chinese-gbk.txt", "chinese-big5.txt", "korean-uhc.txt",
              "russian-koi8r.txt"):
    KNOWN_DIFFERENCES[(_name, "fallback", "js")] = \
        "the scoring alone is certain (100) where the command's answer weighs uchardet's (96)"
for _option in ("none", "strict"):
    KNOWN_DIFFERENCES[("utf8-damaged", _option, "js")] = \
        "one byte beyond ASCII: uchardet's windows-1251 against the scoring's windows-1252"
for _name in ("sjis-damaged", "eucjp-lone-byte"):
    for _option in ("none", "strict"):
        KNOWN_DIFFERENCES[(_name, _option, "js")] = \
            "the scoring alone: a damaged byte rules the page out, where uchardet names it"


def known_difference(name, option, way):
    for key in ((name, option, way), (name, "*", way), (name, option, "*"), (name, "*", "*")):
        if key in KNOWN_DIFFERENCES:
            return KNOWN_DIFFERENCES[key]
    return None


# ---- The command ------------------------------------------------------------

def command_flags(options, encoding):
    flags = []
    if options.get("encoding"):
        flags += ["-e", encoding]
    if options.get("strict"):
        flags.append("--strict")
    if "min_confidence" in options:
        flags += ["--min-confidence", str(options["min_confidence"])]
    if "fallback" in options:
        flags += ["--fallback", options["fallback"]]
    return flags


EXIT_STATUSES = {0: "ok", 3: "damaged", 4: "low-confidence"}


def run_command(path, options, encoding):
    run = subprocess.run([COMMAND, "-v", *command_flags(options, encoding), path],
                         capture_output=True)
    err = run.stderr.decode("utf-8", "replace")
    status = EXIT_STATUSES.get(run.returncode, "failed")
    if status == "failed" and "Binary file" in err:
        status = "binary"
    damage, first = 0, -1
    found = re.search(r"damage: (\d+) U\+FFFD[^\n]*?(?:at byte (\d+))?\n", err)
    if found:
        damage, first = int(found.group(1)), int(found.group(2) or -1)
    found = re.search(r"Damaged input(?: at byte (\d+))?", err)
    if found:
        damage, first = 1, int(found.group(1) or -1)
    encoding_read = confidence = None
    found = re.search(r": (\S+) \(.*; confidence (\d+)(?:, runner-up [^)]*)?\), file type", err)
    if not found:
        found = re.search(r"minimum confidence \((\S+), confidence (\d+)\)", err)
    if found:
        encoding_read, confidence = found.group(1), int(found.group(2))
    return {"command": Outcome(run.stdout, status, damage, first, encoding_read, confidence)}


# ---- The C interface ----------------------------------------------------------

def capi_options(options, encoding):
    pairs = []
    if options.get("encoding"):
        pairs.append(f"encoding={encoding}")
    if options.get("strict"):
        pairs.append("strict=1")
    if "min_confidence" in options:
        pairs.append(f"min-confidence={options['min_confidence']}")
    if "fallback" in options:
        pairs.append(f"fallback={options['fallback']}")
    return pairs


CODES = {0: "ok", -17: "damaged", -11: "binary", -18: "low-confidence"}


def run_capi(path, options, encoding):
    run = subprocess.run([CAPI_DRIVER, path, *capi_options(options, encoding)],
                         capture_output=True, check=True)
    outcomes = {}
    for line in run.stdout.decode().splitlines():
        r = json.loads(line)
        text = bytes.fromhex(r["text"]) if r["text"] is not None else None
        outcomes["capi-" + r["mode"]] = Outcome(
            text, CODES.get(r["code"], "failed"), r["damage"], r["first"],
            r["encoding"] or None, r["confidence"])
    return outcomes


# ---- Python -------------------------------------------------------------------

# Each way of reading a stream to its end or its first error, what the calls
# returned put in given.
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


STREAM_WAYS = {"read": by_read, "lines": by_lines, "readline": by_readline, "read-n": by_read_n}


def python_options(options, encoding):
    kwargs = {}
    if options.get("encoding"):
        kwargs["encoding"] = encoding
    if options.get("strict"):
        kwargs["errors"] = "strict"
    for name in ("min_confidence", "fallback"):
        if name in options:
            kwargs[name] = options[name]
    return kwargs


def python_failure(error, text):
    """The outcome of a call that raised: under strict the text before the
    damage rides on the DecodeError."""
    import textfilter

    if isinstance(error, textfilter.DecodeError):
        first = -1 if error.offset is None else error.offset
        return Outcome(text + error.text.encode(), "damaged", 1, first, None, None)
    if isinstance(error, textfilter.BinaryFileError):
        return Outcome(None, "binary", 0, -1, None, None)
    if isinstance(error, textfilter.LowConfidenceError):
        return Outcome(None, "low-confidence", 0, -1, error.encoding, error.confidence)
    return Outcome(None, "failed", 0, -1, None, None)


def run_python(path, options, encoding):
    import textfilter

    kwargs = python_options(options, encoding)
    outcomes = {}
    try:
        r = textfilter.read_text(path, report=True, **kwargs)
        outcomes["python-read_text"] = Outcome(
            r.text.encode(), "ok", r.damage, -1 if r.first_damage is None else r.first_damage,
            None, None)
    except textfilter.Error as error:
        outcomes["python-read_text"] = python_failure(error, b"")
    for name, way in STREAM_WAYS.items():
        given = []
        try:
            stream = textfilter.open(path, **kwargs)
        except textfilter.Error as error:
            outcomes["python-open-" + name] = python_failure(error, b"")
            continue
        with stream:
            try:
                way(stream, given)
            except textfilter.Error as error:
                outcome = python_failure(error, "".join(given).encode())
            else:
                first = -1 if stream.first_damage is None else stream.first_damage
                outcome = Outcome("".join(given).encode(), "ok", stream.damage, first, None, None)
            outcomes["python-open-" + name] = outcome._replace(
                encoding=stream.encoding, confidence=stream.confidence)
    return outcomes


# ---- The npm package -------------------------------------------------------------

JS_DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "js_driver.mjs")


def js_options(options, encoding):
    o = {}
    if options.get("encoding"):
        o["encoding"] = encoding
    if options.get("strict"):
        o["strict"] = True
    if "min_confidence" in options:
        o["minConfidence"] = options["min_confidence"]
    if "fallback" in options:
        o["fallback"] = options["fallback"]
    return o


def run_js(path, options, encoding):
    run = subprocess.run(["node", JS_DRIVER, PACKAGE, path,
                          json.dumps(js_options(options, encoding))],
                         capture_output=True, check=True)
    r = json.loads(run.stdout)
    text = bytes.fromhex(r["text"]) if r["text"] is not None else None
    # Its confidence is the host's own scoring's alone (the package's tests
    # hold it to a native build that identifies so): not told here.
    return {"js": Outcome(text, r["status"], r["damage"], r["first"], r["encoding"], None)}


# ---- The server's /text ----------------------------------------------------------

SERVER = os.environ["TEXTFILTER_SERVER"]
_server = {}


def server_port():
    """The port of one server for the whole run, started at its first use."""
    if "port" not in _server:
        process = subprocess.Popen([SERVER, "--listen", "127.0.0.1:0"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        line = process.stderr.readline().decode()
        while "listening on" not in line:
            if not line:
                raise RuntimeError("the server did not start")
            line = process.stderr.readline().decode()
        atexit.register(process.terminate)
        _server["port"] = int(line.split("127.0.0.1:")[1].split()[0])
    return _server["port"]


def server_query(options, encoding):
    pairs = capi_options(options, encoding)  # the same names, by the one table of options
    return "&".join(p.replace("=1", "") if p == "strict=1" else p for p in pairs)


def run_server(path, options, encoding):
    url = f"http://127.0.0.1:{server_port()}/text?{server_query(options, encoding)}"
    run = subprocess.run(["curl", "-sS", "-D", "-", "-o", path + ".out", "-T", path, url],
                         capture_output=True, check=True)
    # The headers, then (for a text sent chunked) the trailer: the damage.
    fields = {}
    status = None
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("HTTP/"):
            status = int(line.split()[1])
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name.strip().lower()] = value.strip()
    with open(path + ".out", "rb") as f:
        body = f.read()
    text, damage, first = None, int(fields.get("textfilter-damage", 0)), -1
    if status == 200:
        state, text = "ok", body
        first = int(fields.get("textfilter-first-damage", -1))
    else:
        message = json.loads(body)["error"]
        state = {415: "binary"}.get(status, "failed")
        found = re.search(r"Damaged input(?: at byte (\d+))?", message)
        if status == 422 and found:
            state, damage, first = "damaged", 1, int(found.group(1) or -1)
        elif status == 422 and "minimum confidence" in message:
            state = "low-confidence"
    confidence = fields.get("textfilter-confidence")
    return {"server": Outcome(text, state, damage, first, fields.get("textfilter-encoding"),
                              int(confidence) if confidence is not None else None)}


FRONT_ENDS = [run_command, run_capi, run_server] + ([run_js] if PACKAGE else [])
# The Python package is built beside the command unless the build leaves it
# out (a sanitizer build, whose module no plain interpreter could load).
if os.environ.get("TEXTFILTER_PYTHON") == "1":
    FRONT_ENDS.append(run_python)


# ---- The tests ------------------------------------------------------------------

def write_input(tmp_path, row):
    path = tmp_path / row.name
    path.write_bytes(row.data)
    return str(path)


def differences(reference, outcome):
    """The fields where outcome differs from the command's."""
    fields = []
    for field in Outcome._fields:
        mine, theirs = getattr(outcome, field), getattr(reference, field)
        if field == "text" and mine is None:
            continue  # no text handed over on a failure
        if field in ("encoding", "confidence") and (mine is None or theirs is None):
            continue  # not told by one of them
        if mine != theirs:
            fields.append(field)
    return fields


CASES = [(row, option) for row in INPUTS for option in OPTIONS]


@pytest.mark.parametrize("row, option", CASES, ids=[f"{r.name}-{o}" for r, o in CASES])
def test_every_front_end_converts_as_the_command(tmp_path, row, option):
    path = write_input(tmp_path, row)
    outcomes = {}
    for front_end in FRONT_ENDS:
        outcomes.update(front_end(path, OPTIONS[option], row.encoding))
    reference = outcomes.pop("command")
    assert reference.status in ("ok", "damaged", "binary", "low-confidence"), reference
    unexpected = {}
    for way, outcome in outcomes.items():
        fields = differences(reference, outcome)
        reason = known_difference(row.name, option, way)
        if fields and reason is None:
            unexpected[way] = {f: (getattr(outcome, f), getattr(reference, f)) for f in fields
                               if f != "text"} or "text"
        elif not fields and reason is not None:
            unexpected[way] = f"mended, remove its known difference ({reason})"
    assert not unexpected, unexpected


DAMAGED = [(row, option) for row in INPUTS if row.damage for option in ("named", "named-strict")]


@pytest.mark.parametrize("row, option", DAMAGED, ids=[f"{r.name}-{o}" for r, o in DAMAGED])
def test_damage_is_counted_where_it_is(tmp_path, row, option):
    path = write_input(tmp_path, row)
    outcome = run_command(path, OPTIONS[option], row.encoding)["command"]
    strict = OPTIONS[option].get("strict", False)
    expected = (1, row.damage[1]) if strict else row.damage
    reason = known_difference(row.name, option, "truth")
    if reason is not None:
        assert (outcome.damage, outcome.first) != expected, f"mended: remove ({reason})"
        pytest.xfail(reason)
    assert (outcome.damage, outcome.first) == expected
    assert outcome.status == ("damaged" if strict else "ok")
