// Decoding the filter's information values.

#include "filter_info.h"

#include "textfilter.h"

namespace tfhost {

namespace {

std::string infoText(uint32_t id, size_t bytes) {
    std::string text(bytes, '\0');
    VwGetInfo(&text[0], id);
    return std::string(text.c_str());
}

}  // namespace

uint16_t filterInfo16(uint32_t id) {
    uint8_t bytes[2] = {0, 0};
    VwGetInfo(bytes, id);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t filterInfo32(uint32_t id) {
    uint8_t b[4] = {0, 0, 0, 0};
    VwGetInfo(b, id);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

std::string filterBuildStamp() {
    return infoText(VWINFO_BUILD_DATE, 12) + " " + infoText(VWINFO_BUILD_TIME, 9);
}

std::vector<uint16_t> filterFileTypes() {
    uint16_t count = filterInfo16(VWINFO_FILE_COUNT);
    uint8_t ids[2 * VWINFO_FILE_TYPES];
    VwGetInfo(ids, VWINFO_FILE_IDS);
    std::vector<uint16_t> types;
    for (uint16_t i = 0; i < count && i < VWINFO_FILE_TYPES; ++i)
        types.push_back(static_cast<uint16_t>(ids[2 * i] | ids[2 * i + 1] << 8));
    return types;
}

}  // namespace tfhost
