// Identification over any bytes and any sample size: the first two bytes
// choose how much of the rest the chain sees, the rest is the sample (also
// read as an input in memory, through the sampling a large file gets). The
// chain always settles on an encoding of the host's table, with a confidence
// from 0 to 100, a reason, and a runner-up other than its answer.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tfhost.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "identify_fuzzer: %s\n", what);
    std::abort();
}

void check(const tfhost::Detection &d) {
    if (d.encoding == nullptr) fail("no encoding");
    if (tfhost::findEncoding(d.encoding->name) != d.encoding) fail("an encoding not in the table");
    if (d.confidence < 0 || d.confidence > 100) fail("confidence out of range");
    if (d.reason.empty()) fail("no reason");
    if (d.runnerUp == d.encoding) fail("the runner-up is the answer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    size_t limit = static_cast<size_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    size_t n = limit < size ? limit : size;
    check(tfhost::identify(data, n));

    std::unique_ptr<tfhost::InputFile> input;
    if (tfhost::openInput(tfhost::Source::memory(data, size), &input) != tfhost::Status::Ok)
        fail("memory input did not open");
    check(tfhost::identifyInput(*input));
    tfhost::filterUnicodeRule(data, n);
    return 0;
}
