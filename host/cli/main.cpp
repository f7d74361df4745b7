// textfilter: the reference host command.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "textfilter.h"

namespace {

uint16_t infoU16(uint32_t id) {
    uint8_t bytes[2] = {0, 0};
    VwGetInfo(bytes, id);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t infoU32(uint32_t id) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    VwGetInfo(bytes, id);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::string infoText(uint32_t id, size_t bytes) {
    std::string text(bytes, '\0');
    VwGetInfo(&text[0], id);
    return std::string(text.c_str());
}

int printInfo() {
    std::printf("save record size (id 1): %u bytes\n", infoU16(VWINFO_SAVE_SIZE));
    for (uint32_t id : {2u, 3u, 4u, 5u, 10u, 11u})
        std::printf("info id %u: %u\n", id, infoU16(id));
    std::printf("info id 12: 0x%08X\n", infoU32(12));
    std::printf("info id 13: 0x%08X\n", infoU32(13));
    uint16_t count = infoU16(VWINFO_FILE_COUNT);
    std::printf("file types (id 6, id 7): %u\n", count);
    uint8_t ids[2 * VWINFO_FILE_TYPES];
    VwGetInfo(ids, VWINFO_FILE_IDS);
    for (uint16_t i = 0; i < count && i < VWINFO_FILE_TYPES; ++i) {
        std::printf("%s%5u", i % 10 == 0 ? "  " : " ", ids[2 * i] | ids[2 * i + 1] << 8);
        if (i % 10 == 9 || i + 1 == count) std::printf("\n");
    }
    std::printf("built (id 8, id 9): %s %s\n", infoText(VWINFO_BUILD_DATE, 12).c_str(),
                infoText(VWINFO_BUILD_TIME, 9).c_str());
    return 0;
}

void printUsage(std::FILE *to) {
    std::fprintf(to,
                 "usage: textfilter --info\n"
                 "  --info   print what the filter reports about itself\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--info") == 0) return printInfo();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        printUsage(stdout);
        return 0;
    }
    printUsage(stderr);
    return 2;
}
