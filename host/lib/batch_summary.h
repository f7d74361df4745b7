// batch_summary.h -- the line that ends a batch of conversions, the same from
// every front end that converts many files (the command, the Dask converter).

#ifndef TFHOST_BATCH_SUMMARY_H
#define TFHOST_BATCH_SUMMARY_H

#include <cstdint>
#include <string>

namespace tfhost {

// "N files, X MiB in S s (R MiB/s), F failed": files converted or tried,
// the bytes read from them (MiB to one decimal), the seconds the batch took,
// and how many of the files failed. The rate is 0 for a batch that took no
// measurable time.
std::string batchSummary(uint64_t files, uint64_t bytes, double seconds, uint64_t failed);

}  // namespace tfhost

#endif
