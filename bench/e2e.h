// The whole command beside the programs a user would otherwise run.

#ifndef BENCH_E2E_H
#define BENCH_E2E_H

#include <string>
#include <vector>

#include "rows.h"

// textfilter -e ENC -o /dev/null FILE against iconv and uconv converting the
// same file to UTF-8, on 64 MiB of web text in each of nine encodings; then
// textfilter -j N over a folder of 60 files of 8 MiB against -j 1 and against
// the same command run per file by xargs -P N (N the hardware threads). Every
// command is a process of its own, run by turns reps times after a warm-up.
// The files are made under dir and removed afterwards unless keep is set
// (to profile a command on them); only rows whose name holds `only` are
// measured. Each file is first read in process through the plain and the fast
// decoder, and whether their bytes agree is printed.
void endToEndRows(const std::string &dir, int reps, const std::string &only, bool keep,
                  std::vector<Row> *rows);

#endif
