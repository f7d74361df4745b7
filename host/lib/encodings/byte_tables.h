// byte_tables.h -- the code points of every byte-table encoding (single-byte
// pages, EBCDIC, the double-byte sets and JIS X 0208 and 0212), generated at
// build time from the reference converters by byte_table_generator.cpp, so
// that decoding them needs no converter at run time.

#ifndef TFHOST_BYTE_TABLES_H
#define TFHOST_BYTE_TABLES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "encodings/byte_converter.h"

namespace tfhost {

// What the reference converter gives where it gives no single character:
// an unmapped byte or pair, a lone lead byte, or more than one code point.
const uint16_t kTableReplacement = 0xFFFD;

// The rows the generated data is made of: 256 code points each, shared
// between tables wherever two rows are the same.
const size_t kTableRowSize = 256;
// A pair table's rows are the lead bytes 0x80..0xFF.
const unsigned kFirstLeadByte = 0x80;
const size_t kLeadRows = 128;
// JIS X 0208 and JIS X 0212: 94 rows of 94 cells.
const size_t kJisCodes = 94 * 94;

// One encoding's table, as the generator wrote it.
struct ByteTableData {
    const char *converter;  // the converter name it was made from (Encoding::icuName)
    uint16_t singleRow;     // the row of single bytes
    // Whether pairs (lead, trail) were asked of the converter: then
    // pairRows[lead - 0x80] is the row of that lead's trails.
    bool hasPairs;
    uint16_t pairRows[kLeadRows];
};

class ByteTable {
  public:
    explicit ByteTable(const ByteTableData &data);
    const char *converter() const { return data_->converter; }
    // The code point the byte alone decodes to (U+FFFD where it decodes to
    // none or to more than one).
    uint32_t byte(uint8_t b) const;
    bool hasPairs() const { return data_->hasPairs; }
    // The code point the two bytes lead (0x80 or above), trail decode to,
    // U+FFFD where they do not make one character; U+FFFD without pairs.
    uint32_t pair(uint8_t lead, uint8_t trail) const;
    // A lead: a byte of 0x80 or above with no character of its own that
    // begins pairs (and EUC-JP's 0x8F); a trail: a byte that ends one.
    bool isLead(uint8_t b) const { return isLead_[b]; }
    bool isTrail(uint8_t b) const { return isTrail_[b]; }
    // EUC-JP: 0x8F and two bytes are JIS X 0212.
    bool threeByteJis() const { return threeByteJis_; }

  private:
    const ByteTableData *data_;
    bool isLead_[256] = {};
    bool isTrail_[256] = {};
    bool threeByteJis_ = false;
};

// What the bytes at a position begin, read through a table.
enum class SequenceKind {
    Character,  // codePoint, in length bytes
    Unmapped,   // length bytes the set maps to nothing (a byte, a pair)
    Malformed,  // a lead before a byte that is no trail: the lead alone
    Cut,        // the bytes end inside a sequence
};
struct Sequence {
    SequenceKind kind;
    uint32_t codePoint;
    size_t length;
};

// The sequence at p, with n > 0 bytes left, as the set's converter reads it
// where it is well formed.
Sequence sequenceAt(const ByteTable &table, const uint8_t *p, size_t n);

// The table made from the converter of that name (an Encoding's icuName);
// null when none was made for it.
const ByteTable *findByteTable(const std::string &converter);

// JIS X 0208 and JIS X 0212 by (row - 0x21) * 94 + (cell - 0x21), as the
// reference EUC-JP converter reads them (JIS X 0212 after the lead 0x8F).
uint32_t jisX0208(size_t index);
uint32_t jisX0212(size_t index);

// A converter over the table of that name, reading bytes as sequenceAt does:
// each sequence that is not a character becomes one U+FFFD. Null when there
// is no table.
std::unique_ptr<ByteConverter> openTableConverter(const std::string &converter);

namespace byte_table_data {
// The generated data (byte_tables_generated.cpp in the build folder).
extern const uint16_t kRows[][kTableRowSize];
extern const ByteTableData kTables[];
extern const size_t kTableCount;
extern const uint16_t kJisX0208[kJisCodes];
extern const uint16_t kJisX0212[kJisCodes];
}  // namespace byte_table_data

}  // namespace tfhost

#endif
