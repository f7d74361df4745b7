// The stand-in for the host utility library: a per-process table of global
// options and of file-type to character-set mappings, and beside it a table of
// each kind per thread whose entries win over the process-wide ones.

#include <cstring>
#include <map>

#include "pelmark.h"
#include "textfilter.h"

namespace {

struct OptionValue {
    uint32_t size;
    unsigned char bytes[PELMARK_OPTION_MAX];
};

using OptionTable = std::map<uint32_t, OptionValue>;
using MappingTable = std::map<uint32_t, uint32_t>;

// The file types whose character set the filter asks the host for.
const MappingTable kDefaultMapping = {
    {FILE_ID_EBCDIC_TEXT, CS_EBCDIC_37},
    {FILE_ID_UNICODE_TEXT, CS_UNICODE},
    {FILE_ID_UTF8_TEXT, CS_UTF8},
};

OptionTable &options() {
    static OptionTable table;
    return table;
}

MappingTable &mapping() {
    static MappingTable table = kDefaultMapping;
    return table;
}

// What the calling thread set for itself. A thread that never sets anything
// never touches these, so the filter's lookups cost one empty-map test there.
OptionTable &threadOptions() {
    thread_local OptionTable table;
    return table;
}

MappingTable &threadMapping() {
    thread_local MappingTable table;
    return table;
}

uint32_t fileTypeKey(uint32_t fileId) {
    return fileId & 0xFFFFu;
}

bool makeOption(const void *value, uint32_t size, OptionValue *stored) {
    if (size > PELMARK_OPTION_MAX || (value == nullptr && size != 0)) return false;
    *stored = OptionValue{};
    stored->size = size;
    if (size != 0) std::memcpy(stored->bytes, value, size);
    return true;
}

const OptionValue *findOption(uint32_t optionId) {
    const OptionTable &own = threadOptions();
    auto found = own.find(optionId);
    if (found != own.end()) return &found->second;
    found = options().find(optionId);
    return found == options().end() ? nullptr : &found->second;
}

}  // namespace

extern "C" {

int32_t UTGetGlobalOption(uint32_t optionId, void *value, uint32_t *size) {
    const OptionValue *found = findOption(optionId);
    if (found == nullptr || value == nullptr || size == nullptr) return 1;
    if (found->size > *size) return 2;
    std::memcpy(value, found->bytes, found->size);
    *size = found->size;
    return 0;
}

uint32_t UTCharSetFromFileID(uint32_t fileId) {
    uint32_t key = fileTypeKey(fileId);
    auto own = threadMapping().find(key);
    if (own != threadMapping().end()) return own->second;
    auto found = mapping().find(key);
    return found == mapping().end() ? 0 : found->second;
}

int32_t UTSetGlobalOption(uint32_t optionId, const void *value, uint32_t size) {
    OptionValue stored;
    if (!makeOption(value, size, &stored)) return 1;
    options()[optionId] = stored;
    return 0;
}

void UTClearGlobalOption(uint32_t optionId) {
    options().erase(optionId);
}

void UTSetCharSetForFileID(uint32_t fileId, uint32_t charset) {
    if (charset == 0)
        mapping().erase(fileTypeKey(fileId));
    else
        mapping()[fileTypeKey(fileId)] = charset;
}

int32_t UTSetThreadOption(uint32_t optionId, const void *value, uint32_t size) {
    OptionValue stored;
    if (!makeOption(value, size, &stored)) return 1;
    threadOptions()[optionId] = stored;
    return 0;
}

void UTClearThreadOption(uint32_t optionId) {
    threadOptions().erase(optionId);
}

void UTSetThreadCharSetForFileID(uint32_t fileId, uint32_t charset) {
    threadMapping()[fileTypeKey(fileId)] = charset;
}

void UTClearThreadCharSetForFileID(uint32_t fileId) {
    threadMapping().erase(fileTypeKey(fileId));
}

void UTResetHostServices(void) {
    options().clear();
    mapping() = kDefaultMapping;
    threadOptions().clear();
    threadMapping().clear();
}

}  // extern "C"
