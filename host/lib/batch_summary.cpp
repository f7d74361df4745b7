// The summary line of a batch.

#include "batch_summary.h"

#include <cstdio>

namespace tfhost {

std::string batchSummary(uint64_t files, uint64_t bytes, double seconds, uint64_t failed) {
    const double mebibyte = 1024.0 * 1024.0;
    double mib = static_cast<double>(bytes) / mebibyte;
    // Guards the division when no time has passed.
    double rate = seconds > 0 ? mib / seconds : 0;
    char line[160];
    // For 3 files, 10485760 bytes, 4 seconds and 1 failure: "3 files, 10.0 MiB in 4.0 s (2.5
    // MiB/s), 1 failed".
    std::snprintf(line, sizeof line, "%llu files, %.1f MiB in %.1f s (%.1f MiB/s), %llu failed",
                  static_cast<unsigned long long>(files), mib, seconds, rate,
                  static_cast<unsigned long long>(failed));
    return line;
}

}  // namespace tfhost
