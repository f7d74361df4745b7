// byte_converter.h -- the bytes of one encoding to UTF-8 through a named
// converter: ICU's, glibc iconv's, or one of the host's own.

#ifndef TFHOST_BYTE_CONVERTER_H
#define TFHOST_BYTE_CONVERTER_H

#include <cstddef>
#include <memory>
#include <string>

namespace tfhost {

// Turns the bytes of one encoding into well-formed UTF-8, a piece at a time:
// a sequence cut between two pieces is held until the next. Malformed or
// unmappable bytes become U+FFFD.
class ByteConverter {
  public:
    virtual ~ByteConverter() = default;
    // Decode size bytes, appending to out; last: no bytes follow, so a held
    // sequence is complete or becomes U+FFFD, and the state returns to its start.
    virtual void convert(const char *bytes, size_t size, bool last, std::string &out) = 0;
    // A converter in exactly this one's state, to go on from where it stands.
    virtual std::unique_ptr<ByteConverter> clone() const = 0;
};

// The converter a name gives: "iconv:NAME" is glibc iconv's NAME (used for
// encodings without shift states, which ICU lacks or maps differently),
// "x-user-defined" the host's own (ASCII, and bytes 0x80..0xFF to
// U+F780..U+F7FF), "ISO-2022-KR" the host's own (through the EUC-KR table),
// "table:NAME" the Mac page NAME of mac_tables.h, "ebcdic:NAME" the EBCDIC
// page NAME (ICU's) with its controls read as the filter's EBCDIC reader
// reads them (tabs, form feed, NL or LF a line end, the rest dropped), any
// other name ICU's. Null when it cannot be opened.
std::unique_ptr<ByteConverter> openByteConverter(const std::string &name);

// A file of UTF-8 and legacy pieces: each valid UTF-8 sequence as it is,
// every other byte through legacy (which must read ASCII as ASCII). Null
// when legacy is.
std::unique_ptr<ByteConverter> openMixedConverter(std::unique_ptr<ByteConverter> legacy);

}  // namespace tfhost

#endif
