"""Text in legacy encodings, read as Python strings.

textfilter reads plain text in single-byte code pages, 7-bit text,
Shift-JIS, GBK, Unified Hangul, Big5, EUC-JP, ISO-2022-JP, UTF-8, UTF-16 and
twelve EBCDIC code pages, settles the encoding when none is named, and gives
the text as ``str``::

    import textfilter

    text = textfilter.read_text("notes-sjis.txt")            # identify, convert
    text = textfilter.read_text(data, "windows-1255")        # bytes, encoding named

    with textfilter.open("huge.txt") as stream:              # a text file
        print(stream.encoding, stream.confidence, stream.reason)
        for line in stream:
            ...

A *source* is a path (``str`` or ``os.PathLike``), the bytes themselves
(``bytes``, ``bytearray``, ``memoryview`` or any contiguous buffer), or a
binary file object (anything with ``read``, such as ``open(p, "rb")``,
``io.BytesIO`` or ``sys.stdin.buffer``), read from where it stands.

Paths and bytes are converted with the GIL released, so threads convert files
in parallel; a file object is read in chunks, the GIL taken for each. The
options of one call (``buffer_kb``, ``formfeed_as_nul``) apply to that call
only, whatever other threads do at the same time.

Errors: ``OSError`` (``FileNotFoundError``, ``PermissionError``,
``IsADirectoryError``, ...) for input and output, ``TypeError`` for a source
of the wrong kind, and textfilter's own ``Error`` with its subclasses
``UnknownEncodingError``, ``EmptyFileError``, ``BinaryFileError`` and
``LowConfidenceError``, each also a ``ValueError``, and under
``errors="strict"`` ``DecodeError`` (a ``UnicodeError``).

``textfilter.dask`` converts whole corpora on a Dask cluster.
"""

import io as _io
import json as _json
import operator as _operator
from typing import Iterator, List, NamedTuple, Optional, Tuple

from . import _core
from ._core import (BinaryFileError, DecodeError, EmptyFileError, Error, LowConfidenceError,
                    UnknownEncodingError, __version__)

__all__ = [
    "BinaryFileError",
    "DecodeError",
    "Detection",
    "EmptyFileError",
    "Encoding",
    "Error",
    "LowConfidenceError",
    "TextReport",
    "TextStream",
    "UnknownEncodingError",
    "Candidate",
    "detect",
    "encodings",
    "events",
    "info",
    "open",
    "read_text",
]


class Detection(NamedTuple):
    """The encoding of a source, as identification settled it."""

    encoding: str
    """The encoding's canonical name, as ``encodings()`` lists it."""
    confidence: int
    """0 to 100: 100 is certain (a byte-order mark, a named encoding), 0 a fallback."""
    reason: str
    """Why, in a few words ("valid UTF-8")."""


class Candidate(NamedTuple):
    """One encoding that reads a source, as ``detect(..., all=True)`` lists it."""

    encoding: str
    confidence: int
    """0 to 100: the chance that this is the source's encoding."""
    language: Optional[str]
    """The language its reading looks like (ISO 639-1), where the evidence gives one."""


class Encoding(NamedTuple):
    """An encoding textfilter reads."""

    name: str
    aliases: Tuple[str, ...]
    label: str


class TextReport(NamedTuple):
    """A source's text with its damage (``read_text(..., report=True)``)."""

    text: str
    damage: int
    """U+FFFD written for bytes the encoding could not read (not those the text holds)."""
    first_damage: Optional[int]
    """The input offset of the first of them; None when there is none."""


_ERRORS = ("replace", "strict")
_EMPTY = ("text", "error")


def _strict_and_empty(errors, empty):
    if errors not in _ERRORS:
        raise ValueError(f"errors must be 'replace' or 'strict', not {errors!r}")
    if empty not in _EMPTY:
        raise ValueError(f"empty must be 'text' or 'error', not {empty!r}")
    return errors == "strict", empty == "error"


def _check_options(encoding, buffer_kb):
    if encoding is not None and not isinstance(encoding, str):
        raise TypeError(f"encoding must be a str or None, not {type(encoding).__name__}")
    if isinstance(buffer_kb, bool) or not isinstance(buffer_kb, int):
        raise TypeError(f"buffer_kb must be an int, not {type(buffer_kb).__name__}")


def _names(value):
    """A hint given as one name or as several."""
    return [value] if isinstance(value, str) else list(value)


def _identification(prefer, lang, min_confidence, fallback):
    """The keyword arguments of _core that steer identification."""
    if isinstance(min_confidence, bool) or not isinstance(min_confidence, int):
        raise TypeError(f"min_confidence must be an int, not {type(min_confidence).__name__}")
    if fallback is not None and not isinstance(fallback, str):
        raise TypeError(f"fallback must be a str or None, not {type(fallback).__name__}")
    return dict(prefer=_names(prefer), lang=_names(lang), min_confidence=min_confidence,
                fallback=fallback)


def read_text(
    source,
    encoding: Optional[str] = None,
    *,
    bidi: bool = False,
    formfeed_as_nul: bool = False,
    buffer_kb: int = 64,
    binary: bool = False,
    errors: str = "replace",
    empty: str = "text",
    prefer=(),
    lang=(),
    min_confidence: int = 0,
    fallback: Optional[str] = None,
    report: bool = False,
):
    """Return the whole text of *source* as a str.

    *encoding* names the encoding (any name or alias ``encodings()`` lists,
    Python's codec names among them, ignoring case, ``-``, ``_`` and
    spaces); without it the encoding is identified from the first 64 KiB.
    The text is exactly what the ``textfilter`` command writes: paragraph and line ends become ``"\\n"``,
    tabs ``"\\t"``, page breaks ``"\\f"``, bytes the encoding cannot map
    U+FFFD. With *bidi* the paragraphs of right-to-left text come between
    U+202B and U+202C. With *formfeed_as_nul* a form feed becomes U+0000
    rather than a page break. *buffer_kb* is the filter's input buffer
    (1 to 1048576 KiB). A source that looks binary (NUL and control bytes)
    raises BinaryFileError unless *binary* is true.

    *errors* is ``"replace"`` (bytes the encoding cannot read become U+FFFD)
    or ``"strict"`` (they raise DecodeError, whose ``.offset`` is the first
    one's byte offset). An empty source gives ``""``; with
    ``empty="error"`` it raises EmptyFileError. With *report* the result is
    a TextReport: the text, its damage (the U+FFFD written for bytes that
    could not be read) and the offset of the first damaged byte. Under
    strict, the DecodeError's ``.text`` is the text before the damaged byte.

    *prefer* (encoding names) and *lang* (ISO 639-1 codes) are hints for
    identification, as in ``detect``. An encoding identified with a
    confidence below *min_confidence* (0 to 100) raises LowConfidenceError,
    or with *fallback* (an encoding name) the text is read in *fallback*
    instead; *fallback* needs *min_confidence*. A named *encoding* is read
    as named, whatever these say.
    """
    _check_options(encoding, buffer_kb)
    strict, empty_fails = _strict_and_empty(errors, empty)
    result = _core.read_text(
        source, encoding, bool(bidi), bool(formfeed_as_nul), buffer_kb, bool(binary),
        strict=strict, empty_fails=empty_fails, report=bool(report),
        **_identification(prefer, lang, min_confidence, fallback),
    )
    return TextReport(*result) if report else result


class TextStream(_io.TextIOBase):
    """An open source, read as a text file (see ``textfilter.open``).

    It is an ``io.TextIOBase``, so it goes where a file from
    ``open(path, encoding=...)`` went: ``read(n)``, ``readline()``,
    ``readlines()`` and iteration by lines, each line with its ``"\\n"``,
    ``close()`` and ``with``. ``pieces()`` gives the rest of the text
    paragraph by paragraph instead, with a paragraph longer than 1 MiB in
    pieces of about 1 MiB, so memory stays flat however long its lines;
    ``"".join(stream.pieces())`` is what ``read_text`` returns. One thread
    at a time may read it. As with Python's files, a stream that only a loop
    holds (``for line in textfilter.open(p)``) stays open while the loop runs
    and is closed when collected; one read to its end lets its input go.
    """

    def __init__(self, core, errors: str = "replace"):
        self._core = core
        self._errors = errors

    @property
    def encoding(self) -> str:
        """The encoding being read (named, or identified)."""
        return self._core.encoding

    @property
    def confidence(self) -> int:
        """How sure identification was, 0 to 100 (100 when the encoding was named)."""
        return self._core.confidence

    @property
    def reason(self) -> str:
        """Why this encoding ("named", "valid UTF-8", ...)."""
        return self._core.reason

    @property
    def errors(self) -> str:
        """What becomes of bytes the encoding cannot read: "replace" (U+FFFD) or
        "strict" (DecodeError)."""
        return self._errors

    @property
    def damage(self) -> Optional[int]:
        """Once read to the end: U+FFFD written for bytes that could not be read
        (not those the text holds); None before."""
        return self._core.damage

    @property
    def first_damage(self) -> Optional[int]:
        """Once read to the end: the input offset of the first damaged byte
        (None when there is none, and before)."""
        return self._core.first_damage

    @property
    def closed(self) -> bool:
        return self._core.closed

    def readable(self) -> bool:
        self._checkClosed()
        return True

    def close(self) -> None:
        """Stop reading and let the source go. Closing twice is harmless."""
        if not self.closed:
            super().close()
            self._core.close()

    def read(self, size: Optional[int] = -1) -> str:
        """Up to *size* characters (all that is left when *size* is negative
        or None); "" at the end."""
        self._checkClosed()
        return self._core.read(-1 if size is None else _operator.index(size))

    def readline(self, size: Optional[int] = -1) -> str:
        """The next line with its "\\n" (up to *size* characters of it);
        "" at the end."""
        self._checkClosed()
        return self._core.readline(-1 if size is None else _operator.index(size))

    def __iter__(self) -> Iterator[str]:
        self._checkClosed()
        return self._core.lines(self)  # the lines straight from the engine

    def pieces(self) -> Iterator[str]:
        """The rest of the text, paragraph by paragraph, in flat memory."""
        self._checkClosed()
        return self._core.pieces(self)

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<textfilter.TextStream {state} encoding={self.encoding!r}>"


def open(
    source,
    encoding: Optional[str] = None,
    *,
    bidi: bool = False,
    formfeed_as_nul: bool = False,
    buffer_kb: int = 64,
    binary: bool = False,
    errors: str = "replace",
    empty: str = "text",
    prefer=(),
    lang=(),
    min_confidence: int = 0,
    fallback: Optional[str] = None,
) -> TextStream:
    """Open *source* as a text file, read in flat memory.

    The arguments are those of ``read_text``; the stream is an
    ``io.TextIOBase`` (see ``TextStream``). With ``errors="strict"`` the call
    that reaches the first damaged byte raises DecodeError and returns
    nothing: what it would have returned, the text before that byte, is the
    error's ``.text``, and no line is ever handed out cut (``readline()``,
    iteration and ``pieces()`` give whole lines before it; a line the damage
    cuts is on the error). Once read to the end, ``.damage`` and
    ``.first_damage`` say what was replaced.
    The encoding is settled (and the filter has opened the input) when this
    returns, so its errors are raised here; ``.encoding``, ``.confidence``
    and ``.reason`` say what was chosen::

        with textfilter.open("corpus.txt") as stream:
            for line in stream:
                index(line)
    """
    _check_options(encoding, buffer_kb)
    strict, empty_fails = _strict_and_empty(errors, empty)
    return TextStream(
        _core.open_stream(
            source, encoding, bool(bidi), bool(formfeed_as_nul), buffer_kb, bool(binary), False,
            strict, empty_fails, **_identification(prefer, lang, min_confidence, fallback),
        ),
        errors,
    )


def detect(source, *, all=False, prefer=(), lang=()):
    """Identify the encoding of *source* from its first 64 KiB.

    With *all*, a list of the candidates, best first: the answer, the
    runner-up, then the other encodings that read the bytes cleanly into
    other text (at most ten), each a ``Candidate``. *prefer* (encoding names)
    and *lang* (ISO 639-1 codes, such as ``"ru"``) are hints, obeyed as the
    command's ``--prefer`` and ``--lang`` are: a preferred encoding that
    reads the bytes cleanly wins unless its reading is far worse than the
    best, and with a language named the answer is an encoding of that
    language whenever one reads the bytes cleanly. They never override a
    byte-order mark, valid UTF-8 or what the bytes rule out.

    A seekable file object is put back where it was; any other is left
    after what was read.
    """
    position = None
    if not isinstance(source, (str, bytes, bytearray, memoryview)) and hasattr(source, "read"):
        try:
            if source.seekable():
                position = source.tell()
        except (AttributeError, OSError):
            position = None
    try:
        found = _core.detect(source, bool(all), _names(prefer), _names(lang))
        return [Candidate(*c) for c in found] if all else Detection(*found)
    finally:
        if position is not None:
            source.seek(position)


def _event_dicts(core) -> Iterator[dict]:
    try:
        for chunk in core:
            # JSON escapes every line end it holds, so "\n" splits exactly
            # (str.splitlines would also split at U+2028 inside a string).
            for line in chunk.split("\n"):
                if line:
                    yield _json.loads(line)
    finally:
        core.close()


def events(
    source,
    encoding: Optional[str] = None,
    *,
    bidi: bool = False,
    formfeed_as_nul: bool = False,
    buffer_kb: int = 64,
    binary: bool = False,
) -> Iterator[dict]:
    """Iterate over every call the filter makes while reading *source*.

    Each call is a dict with the fields of the ``textfilter --events``
    listing, for instance ``{"call": "SOTextRun", "count": 5, "charset":
    "0x13A40000", "units": [...], "text": "..."}`` or ``{"call": "SOBreak",
    "kind": 1, "name": "paragraph", "answer": 1}``; the last is the
    ``{"summary": {"damage": ..., "first_damage": ...}}`` that ends the
    command's listing of a file. Every paragraph is a read
    of its own, and a read ends at a split once it has listed about 1 MiB,
    so memory stays flat. The arguments are those of ``read_text``; errors
    are raised by this call, before iterating.
    """
    _check_options(encoding, buffer_kb)
    core = _core.open_stream(source, encoding, bool(bidi), bool(formfeed_as_nul), buffer_kb, bool(binary), True)
    return _event_dicts(core)


def encodings() -> List[Encoding]:
    """Every encoding textfilter reads, in the order ``textfilter --help`` lists them."""
    return [Encoding(name, aliases, label) for name, aliases, label in _core.encodings()]


def info() -> dict:
    """What the filter reports about itself: the package version, when the
    filter was built, the size of its save record and the file types it reads."""
    details = {"version": __version__}
    details.update(_core.info())
    return details
