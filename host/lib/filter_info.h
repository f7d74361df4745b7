// filter_info.h -- what the filter reports about itself (VwGetInfo), decoded.

#ifndef TFHOST_FILTER_INFO_H
#define TFHOST_FILTER_INFO_H

#include <cstdint>
#include <string>
#include <vector>

namespace tfhost {

// A 16-bit or 32-bit information value (stored little-endian by the filter).
uint16_t filterInfo16(uint32_t id);
uint32_t filterInfo32(uint32_t id);

// "Mmm dd yyyy hh:mm:ss": when the filter was built.
std::string filterBuildStamp();

// The file types the filter reads, in the order it lists them.
std::vector<uint16_t> filterFileTypes();

// What a file type stands for, for people ("Japanese (ShiftJIS)"); null for
// a number that is none of the filter's.
const char *fileTypeName(uint16_t id);

// "Japanese (ShiftJIS) [4009]", or "[N]" alone for a number of no file type:
// the name, with the number a host passes to the filter.
std::string fileTypeLabel(uint16_t id);

}  // namespace tfhost

#endif
