// One row of the benchmark's table.

#ifndef BENCH_ROWS_H
#define BENCH_ROWS_H

#include <string>

struct Row {
    std::string name;
    double filter;  // MB/s
    std::string baseline;
    double baselineSpeed;  // MB/s
    double ratio;          // filter / baseline, the median of the turns' ratios
    double target;         // 0: none
};

#endif
