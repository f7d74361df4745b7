// frequency_tables.h -- what identification knows of each language's text:
// the encodings it is stored in, how often its characters beyond ASCII occur
// and, for alphabets, which pairs of letters occur. The tables are generated
// from the development part of the corpus (frequency_tables.cpp).

#ifndef TFHOST_IDENTIFY_FREQUENCY_TABLES_H
#define TFHOST_IDENTIFY_FREQUENCY_TABLES_H

#include <cstddef>
#include <cstdint>

namespace tfhost {
namespace identify_steps {

struct LanguageTable {
    const char *name;            // the corpus's name for it ("pt_BR")
    const char *code;            // ISO 639-1 ("pt")
    const char16_t *characters;  // sorted; small letters for alphabets
    const uint8_t *costs;        // each character's: twice the bits of its share
    size_t characterCount;
    uint8_t unseenCost;     // a character not in the table
    const char16_t *pairs;  // two code units each, sorted; null for ideographs
    size_t pairCount;
    const char *const *encodings;  // the host's names, null-ended
};

extern const LanguageTable kLanguageTables[];
extern const size_t kLanguageTableCount;

}  // namespace identify_steps
}  // namespace tfhost

#endif
