"""The corpus's reference converters: glibc's iconv, and for the pages iconv
lacks (or carries in another table than the vendor's) Python's codec of the
vendor's mapping. make-corpus writes with them and accuracy reads with them.
"""

import glibc_iconv

# iconv-style name -> Python's codec, for the pages glibc's iconv lacks.
PYTHON_CODECS = {"MAC-GREEK": "mac_greek", "MAC-TURKISH": "mac_turkish",
                 "MAC-ARABIC": "mac_arabic", "MAC-CROATIAN": "mac_croatian",
                 "MAC-ROMANIAN": "mac_romanian", "MAC-ICELAND": "mac_iceland"}


def encode(text, encoding):
    """text in encoding, or None where it cannot carry the text."""
    if encoding in PYTHON_CODECS:
        try:
            return text.encode(PYTHON_CODECS[encoding])
        except UnicodeEncodeError:
            return None
    return glibc_iconv.encode(text, encoding)


def decode(data, encoding):
    """data's text in encoding, U+FFFD where it cannot be read."""
    if encoding in PYTHON_CODECS:
        return data.decode(PYTHON_CODECS[encoding], errors="replace")
    return glibc_iconv.decode(data, encoding)
