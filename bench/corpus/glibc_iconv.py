"""glibc's iconv, called in-process: encode, and decode with U+FFFD.

The corpus and the accuracy table take their reference text from the C
library's converters (the same ones the iconv command uses), and need what
the command cannot give: a decode that puts U+FFFD where the bytes are
invalid and goes on.
"""

import ctypes
import errno

_libc = ctypes.CDLL(None, use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv_close.argtypes = [ctypes.c_void_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p,
                        ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t),
                        ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
_FAILED = ctypes.c_size_t(-1).value


class Unknown(Exception):
    pass


def known(name):
    cd = _libc.iconv_open(b"UTF-8", name.encode())
    if cd is None or cd == _FAILED:
        return False
    _libc.iconv_close(cd)
    return True


def _unit(name):
    """Bytes a damaged unit of name is skipped by."""
    name = name.upper().replace("_", "-")
    return 4 if name.startswith("UTF-32") else 2 if name.startswith("UTF-16") else 1


def _convert(data, source, target, replace):
    """(converted bytes, clean): clean is False when some input was invalid.

    With replace, each invalid byte becomes U+FFFD (the target is UTF-8);
    without, the conversion stops at the first one."""
    cd = _libc.iconv_open(target.encode(), source.encode())
    if cd is None or cd == _FAILED:
        raise Unknown(source if target == "UTF-8" else target)
    try:
        src = ctypes.create_string_buffer(data, len(data))
        inptr = ctypes.c_void_p(ctypes.addressof(src))
        inleft = ctypes.c_size_t(len(data))
        cap = 4 * len(data) + 64
        dst = ctypes.create_string_buffer(cap)
        out = bytearray()
        clean = True
        finishing = False
        while True:
            outptr = ctypes.c_void_p(ctypes.addressof(dst))
            outleft = ctypes.c_size_t(cap)
            if finishing:  # the closing shift sequence of a stateful encoding
                _libc.iconv(cd, None, None, ctypes.byref(outptr), ctypes.byref(outleft))
                out += dst.raw[:cap - outleft.value]
                return bytes(out), clean
            r = _libc.iconv(cd, ctypes.byref(inptr), ctypes.byref(inleft),
                            ctypes.byref(outptr), ctypes.byref(outleft))
            err = ctypes.get_errno() if r == _FAILED else 0
            out += dst.raw[:cap - outleft.value]
            if r != _FAILED or err == errno.E2BIG:
                finishing = inleft.value == 0
                continue
            clean = False
            if not replace:
                return bytes(out), clean
            out += "\ufffd".encode()
            step = _unit(source)
            if err == errno.EINVAL or inleft.value <= step:  # cut short by the end
                return bytes(out), clean
            inptr.value += step
            inleft.value -= step
    finally:
        _libc.iconv_close(cd)


def decode(data, name):
    """The text of data under name, U+FFFD for each byte it cannot read."""
    return _convert(data, name, "UTF-8", True)[0].decode("utf-8", "replace")


def decodes_cleanly(data, name):
    return _convert(data, name, "UTF-8", False)[1]


def encode(text, name):
    """Bytes of text in name, or None when some character has no code there."""
    out, ok = _convert(text.encode("utf-8"), "UTF-8", name, False)
    return out if ok else None
