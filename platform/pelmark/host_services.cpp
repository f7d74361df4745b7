// The stand-in for the host utility library: a per-process table of global
// options and of file-type to character-set mappings.

#include "pelmark.h"

#include <cstring>
#include <map>

namespace {

struct OptionValue {
    uint32_t size;
    unsigned char bytes[PELMARK_OPTION_MAX];
};

// The file types whose character set the filter asks the host for.
const std::map<uint32_t, uint32_t> kDefaultMapping = {
    {1184, 0x40250100u},  // generic EBCDIC text: EBCDIC 37
    {4003, 0x14B00000u},  // Unicode text: UTF-16
    {4025, 0x000B000Bu},  // UTF-8 text
};

std::map<uint32_t, OptionValue> &options() {
    static std::map<uint32_t, OptionValue> table;
    return table;
}

std::map<uint32_t, uint32_t> &mapping() {
    static std::map<uint32_t, uint32_t> table = kDefaultMapping;
    return table;
}

}  // namespace

extern "C" {

int32_t UTGetGlobalOption(uint32_t optionId, void *value, uint32_t *size) {
    auto found = options().find(optionId);
    if (found == options().end() || value == nullptr || size == nullptr) return 1;
    if (found->second.size > *size) return 2;
    std::memcpy(value, found->second.bytes, found->second.size);
    *size = found->second.size;
    return 0;
}

uint32_t UTCharSetFromFileID(uint32_t fileId) {
    auto found = mapping().find(fileId & 0xFFFFu);
    return found == mapping().end() ? 0 : found->second;
}

int32_t UTSetGlobalOption(uint32_t optionId, const void *value, uint32_t size) {
    if (size > PELMARK_OPTION_MAX || (value == nullptr && size != 0)) return 1;
    OptionValue stored{};
    stored.size = size;
    if (size != 0) std::memcpy(stored.bytes, value, size);
    options()[optionId] = stored;
    return 0;
}

void UTClearGlobalOption(uint32_t optionId) { options().erase(optionId); }

void UTSetCharSetForFileID(uint32_t fileId, uint32_t charset) {
    if (charset == 0)
        mapping().erase(fileId & 0xFFFFu);
    else
        mapping()[fileId & 0xFFFFu] = charset;
}

void UTResetHostServices(void) {
    options().clear();
    mapping() = kDefaultMapping;
}

}  // extern "C"
