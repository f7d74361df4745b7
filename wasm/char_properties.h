// char_properties.h -- the character properties of the basic plane that
// identification asks for, generated at build time from ICU by
// char_property_generator.cpp, for the WebAssembly build (which has no ICU).

#ifndef TFWASM_CHAR_PROPERTIES_H
#define TFWASM_CHAR_PROPERTIES_H

#include <cstddef>
#include <cstdint>

namespace tfwasm {

const uint8_t kAlphabetic = 1;
const uint8_t kUppercase = 2;
const uint8_t kLowercase = 4;
const uint8_t kControl = 8;
const uint8_t kNoScript = 255;

struct CharProperties {
    uint8_t flags;       // kAlphabetic, kUppercase, kLowercase, kControl
    uint8_t script;      // ICU's script code, kNoScript where it gives none
    int32_t lowerDelta;  // the lowercase form less the code point
};

// The plane in blocks of 256: kBlockOf[c >> 8] is the row of c's block.
const size_t kBlockSize = 256;
const size_t kBlocks = 256;
extern const uint16_t kBlockOf[kBlocks];
extern const CharProperties kBlockProperties[][kBlockSize];

// The properties of c; those of U+FFFF beyond the basic plane.
inline const CharProperties &propertiesOf(int32_t c) {
    uint32_t u = c >= 0 && c <= 0xFFFF ? static_cast<uint32_t>(c) : 0xFFFF;
    return kBlockProperties[kBlockOf[u >> 8]][u & 0xFF];
}

}  // namespace tfwasm

#endif
