// encodings.h -- the encodings the host knows: names, the file type a host
// identifies for each, the character set it passes to the filter, and the
// converter for its bytes.

#ifndef TFHOST_ENCODINGS_H
#define TFHOST_ENCODINGS_H

#include <cstdint>
#include <string>
#include <vector>

namespace tfhost {

// How the units of a run in an encoding become characters.
enum class Family {
    Unicode,     // UTF-8 or UTF-16: runs arrive as UTF-16 units
    SingleByte,  // one unit per byte
    DoubleByte,  // a unit is a byte or a lead/trail pair
    SevenBit,    // printable ASCII only
    Ebcdic,      // one unit per EBCDIC byte
    Jis,         // ISO-2022-JP: ASCII bytes and JIS X 0208 codes
    Transcoded,  // no reader fits: the host converts the bytes to UTF-8 (TranscodingFile)
                 // and the filter reads that, so runs arrive as UTF-16 units
};

struct Encoding {
    const char *name;     // canonical name, as --help lists it
    const char *aliases;  // other accepted names, separated by spaces
    uint16_t fileId;      // the file type a host identifies for it
    uint32_t charsetId;   // the CharsetId the host passes to the filter
    // The converter for its bytes (null for Unicode): ICU's name, or
    // "iconv:NAME" for glibc iconv's where ICU lacks the encoding or maps it
    // differently from iconv (see openByteConverter).
    const char *icuName;
    Family family;
    const char *label;  // what it is, for people
};

// Every encoding the host accepts, in the order -l lists them.
const std::vector<Encoding> &encodings();

// By name or alias, ignoring case and the characters '-', '_' and ' '; null when unknown.
const Encoding *findEncoding(const std::string &name);

// What a reading names: one encoding ("windows-1251"), or mixed text
// ("utf-8,windows-1251": each valid UTF-8 sequence read as UTF-8, every other
// byte in the second, a single- or double-byte encoding).
enum class ReadingError {
    None,
    UnknownEncoding,  // a name that is no encoding's (*unknown says which)
    BadMixed,         // a pair that is not utf-8 and a single- or double-byte encoding
};
ReadingError findReading(const std::string &text, const Encoding **encoding,
                         const Encoding **mixedWith, std::string *unknown = nullptr);

// A name as findEncoding compares it: lower case, without '-', '_' and ' '
// ("Shift_JIS" and "shift-jis" are one name).
std::string foldedName(const std::string &name);

// Whether e's bytes are EBCDIC: the pages the filter reads, and those the
// host transcodes ("ebcdic:" converters).
bool isEbcdic(const Encoding &e);

// The encoding whose runs carry charsetId; null when none does.
const Encoding *findEncodingByCharset(uint32_t charsetId);

// Whether byte b starts no character of e although e's converter reads it
// alone as one (a C1 control, a vendor's private-use character): the host
// reads it as U+FFFD, damage. No character of e holds such a byte.
bool startsNoCharacter(const Encoding &e, uint8_t b);

}  // namespace tfhost

#endif
