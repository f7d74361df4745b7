// One whole conversion, as the command makes it: identification (or an
// encoding named by the first byte), transcoding where the filter has no
// reader, the filter, and the text writer. The text must be well-formed
// UTF-8, and the same bytes, with the same status, at every input buffer size.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "pelmark.h"
#include "tfhost.h"
#include "well_formed.h"

namespace {

const uint32_t kBufferKiB[] = {1, 2, 7, 64};

[[noreturn]] void fail(const char *what, const char *encoding) {
    std::fprintf(stderr, "conversion fuzzer: %s (%s)\n", what, encoding);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<tfhost::Encoding> &all = tfhost::encodings();
    FuzzInput in(data, size);
    uint8_t choice = in.byte();
    tfhost::ConvertOptions options;
    // Half the inputs are identified, the others read in a named encoding.
    if (choice & 1) options.encoding = &all[(choice >> 1) % all.size()];
    options.bidi = (in.byte() & 1) != 0;
    options.binary = true;
    std::string bytes = in.rest();
    const char *named = options.encoding ? options.encoding->name : "identified";

    std::string first;
    tfhost::Status firstStatus = tfhost::Status::Ok;
    for (uint32_t kib : kBufferKiB) {
        UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);
        tfhost::StringSink sink;
        tfhost::ConvertResult r =
            tfhost::convertFile(tfhost::Source::memory(bytes.data(), bytes.size()), options, sink);
        if (!isWellFormedUtf8(sink.text)) fail("the text is not well-formed UTF-8", named);
        if (kib == kBufferKiB[0]) {
            first = sink.text;
            firstStatus = r.status;
        } else if (sink.text != first || r.status != firstStatus) {
            fail("another buffer size gives other text", named);
        }
    }
    return 0;
}
