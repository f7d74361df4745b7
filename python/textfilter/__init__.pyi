import io
import os
from typing import (IO, Any, Iterator, List, Literal, NamedTuple, Optional, Sequence, Tuple,
                    Union, overload)

# A path, the bytes themselves (any contiguous buffer), or a binary file object.
Source = Union[str, os.PathLike[str], os.PathLike[bytes], bytes, bytearray, memoryview, IO[bytes]]

__version__: str

class Error(Exception): ...
class UnknownEncodingError(Error, ValueError): ...
class EmptyFileError(Error, ValueError): ...
class BinaryFileError(Error, ValueError): ...
class LowConfidenceError(Error, ValueError):
    encoding: str
    confidence: int
class DecodeError(Error, UnicodeError):
    offset: Optional[int]
    text: str

class TextReport(NamedTuple):
    text: str
    damage: int
    first_damage: Optional[int]

class Detection(NamedTuple):
    encoding: str
    confidence: int
    reason: str

class Candidate(NamedTuple):
    encoding: str
    confidence: int
    language: Optional[str]

class Encoding(NamedTuple):
    name: str
    aliases: Tuple[str, ...]
    label: str

class TextStream(io.TextIOBase):
    @property
    def encoding(self) -> str: ...
    @property
    def confidence(self) -> int: ...
    @property
    def reason(self) -> str: ...
    @property
    def errors(self) -> str: ...
    @property
    def damage(self) -> Optional[int]: ...
    @property
    def first_damage(self) -> Optional[int]: ...
    @property
    def closed(self) -> bool: ...
    def readable(self) -> bool: ...
    def close(self) -> None: ...
    def read(self, size: Optional[int] = -1) -> str: ...
    def readline(self, size: Optional[int] = -1) -> str: ...
    def pieces(self) -> Iterator[str]: ...
    def __iter__(self) -> Iterator[str]: ...
    def __next__(self) -> str: ...
    def __enter__(self) -> TextStream: ...

@overload
def read_text(
    source: Source,
    encoding: Optional[str] = None,
    *,
    bidi: bool = False,
    formfeed_as_nul: bool = False,
    buffer_kb: int = 64,
    binary: bool = False,
    errors: Literal["replace", "strict"] = "replace",
    empty: Literal["text", "error"] = "text",
    prefer: Union[str, Sequence[str]] = (),
    lang: Union[str, Sequence[str]] = (),
    min_confidence: int = 0,
    fallback: Optional[str] = None,
    report: Literal[False] = False,
) -> str: ...
@overload
def read_text(
    source: Source,
    encoding: Optional[str] = None,
    *,
    bidi: bool = False,
    formfeed_as_nul: bool = False,
    buffer_kb: int = 64,
    binary: bool = False,
    errors: Literal["replace", "strict"] = "replace",
    empty: Literal["text", "error"] = "text",
    prefer: Union[str, Sequence[str]] = (),
    lang: Union[str, Sequence[str]] = (),
    min_confidence: int = 0,
    fallback: Optional[str] = None,
    report: Literal[True],
) -> TextReport: ...
def open(
    source: Source,
    encoding: Optional[str] = None,
    *,
    bidi: bool = False,
    formfeed_as_nul: bool = False,
    buffer_kb: int = 64,
    binary: bool = False,
    errors: Literal["replace", "strict"] = "replace",
    empty: Literal["text", "error"] = "text",
    prefer: Union[str, Sequence[str]] = (),
    lang: Union[str, Sequence[str]] = (),
    min_confidence: int = 0,
    fallback: Optional[str] = None,
) -> TextStream: ...
@overload
def detect(
    source: Source,
    *,
    all: Literal[False] = False,
    prefer: Union[str, Sequence[str]] = (),
    lang: Union[str, Sequence[str]] = (),
) -> Detection: ...
@overload
def detect(
    source: Source,
    *,
    all: Literal[True],
    prefer: Union[str, Sequence[str]] = (),
    lang: Union[str, Sequence[str]] = (),
) -> List[Candidate]: ...
def events(
    source: Source,
    encoding: Optional[str] = None,
    *,
    bidi: bool = False,
    formfeed_as_nul: bool = False,
    buffer_kb: int = 64,
    binary: bool = False,
) -> Iterator[dict[str, Any]]: ...
def encodings() -> List[Encoding]: ...
def info() -> dict[str, Any]: ...
