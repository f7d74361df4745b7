import os
from typing import IO, Any, Iterator, List, NamedTuple, Optional, Tuple, Union

# A path, the bytes themselves (any contiguous buffer), or a binary file object.
Source = Union[str, os.PathLike[str], os.PathLike[bytes], bytes, bytearray, memoryview, IO[bytes]]

__version__: str

class Error(Exception): ...
class UnknownEncodingError(Error, ValueError): ...
class EmptyFileError(Error): ...
class BinaryFileError(Error): ...

class Detection(NamedTuple):
    encoding: str
    confidence: int
    reason: str

class Encoding(NamedTuple):
    name: str
    aliases: Tuple[str, ...]
    label: str

class TextStream:
    @property
    def encoding(self) -> str: ...
    @property
    def confidence(self) -> int: ...
    @property
    def reason(self) -> str: ...
    @property
    def closed(self) -> bool: ...
    def close(self) -> None: ...
    def __iter__(self) -> Iterator[str]: ...
    def __next__(self) -> str: ...
    def __enter__(self) -> TextStream: ...
    def __exit__(self, *exc: Any) -> None: ...

def read_text(
    source: Source,
    encoding: Optional[str] = None,
    *,
    bidi: bool = False,
    formfeed_as_nul: bool = False,
    buffer_kb: int = 64,
    binary: bool = False,
) -> str: ...
def open(
    source: Source,
    encoding: Optional[str] = None,
    *,
    bidi: bool = False,
    formfeed_as_nul: bool = False,
    buffer_kb: int = 64,
    binary: bool = False,
) -> TextStream: ...
def detect(source: Source) -> Detection: ...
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
