// byte_converter.h -- the bytes of one encoding to UTF-8 through a named
// converter: ICU's, glibc iconv's, or one of the host's own. The one door to
// them: nothing else in the host opens an ICU or iconv converter, or parses a
// converter's name.

#ifndef TFHOST_BYTE_CONVERTER_H
#define TFHOST_BYTE_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tfhost {

// What a converter has read since it was opened or reset. Offsets count the
// bytes given to convert, from the first.
struct ConverterReading {
    uint64_t bytes = 0;                // bytes given
    uint64_t unreadable = 0;           // U+FFFD written for bytes it could not read
    int64_t firstUnreadable = -1;      // the offset of the first of those bytes; -1: none
    uint64_t standing = 0;             // U+FFFD written for a U+FFFD that stood in the input
    uint64_t standingBeforeFirst = 0;  // of those, the ones before the first unreadable byte
};

// Turns the bytes of one encoding into well-formed UTF-8, a piece at a time:
// a sequence cut between two pieces is held until the next. Malformed or
// unmappable bytes become U+FFFD, each noted in reading().
class ByteConverter {
  public:
    virtual ~ByteConverter() = default;
    // Decode size bytes, appending to out; last: no bytes follow, so a held
    // sequence is complete or becomes U+FFFD, and the state returns to its start.
    void convert(const char *bytes, size_t size, bool last, std::string &out);
    // A converter in exactly this one's state, reading included, to go on
    // from where it stands.
    virtual std::unique_ptr<ByteConverter> clone() const = 0;
    // Back to the state it opened in, with nothing read.
    void reset();
    const ConverterReading &reading() const { return reading_; }
    // Bytes given and held as the start of a sequence cut by the end of a piece.
    virtual size_t pending() const = 0;

  protected:
    // One piece, for convert: the converter calls unreadable() for each
    // sequence it writes U+FFFD for.
    virtual void decode(const char *bytes, size_t size, bool last, std::string &out) = 0;
    virtual void restart() = 0;
    // The bytes from offset on (an offset of this converter's input, before
    // the piece being decoded or in it) could not be read: the U+FFFD for
    // them is written at out position at.
    void unreadable(int64_t offset, size_t at);
    // The offset of the piece being decoded.
    uint64_t pieceOffset() const { return reading_.bytes; }
    // For clone: go on with what other has read.
    void copyReading(const ByteConverter &other) { reading_ = other.reading_; }

  private:
    ConverterReading reading_;
    size_t firstAt_ = 0;  // the out position of the first unreadable's U+FFFD, in this piece
};

// The converter a name gives: "iconv:NAME" is glibc iconv's NAME (for the
// encodings ICU lacks or maps differently from iconv),
// "x-user-defined" the host's own (ASCII, and bytes 0x80..0xFF to
// U+F780..U+F7FF), "ISO-2022-KR" the host's own (through the EUC-KR table),
// "table:NAME" the Mac page NAME of mac_tables.h, "ebcdic:NAME" the EBCDIC
// page NAME (ICU's) with its controls read as the filter's EBCDIC reader
// reads them (tabs, form feed, NL or LF a line end, the rest dropped), any
// other name ICU's. Null when it cannot be opened.
std::unique_ptr<ByteConverter> openByteConverter(const std::string &name);

// Whether the converter name gives reads an EBCDIC page ("ebcdic:NAME").
bool readsEbcdicPage(const std::string &name);

// The converter whose code page name reads: for an EBCDIC page the host
// transcodes ("ebcdic:NAME"), ICU's NAME; any other name itself.
std::string pageConverterName(const std::string &name);

// The code page a name gives with its controls as the page maps them, for
// weighing a reading of a sample: for an EBCDIC page the host transcodes, the
// page itself (ICU's); for any other name, openByteConverter's.
std::unique_ptr<ByteConverter> openPageConverter(const std::string &name);

// A file of UTF-8 and legacy pieces: each valid UTF-8 sequence as it is,
// every other byte through legacy (which must read ASCII as ASCII). Null
// when legacy is.
std::unique_ptr<ByteConverter> openMixedConverter(std::unique_ptr<ByteConverter> legacy);

}  // namespace tfhost

#endif
