// Identification over any bytes and any sample size: the first bytes choose
// how much of the rest the chain sees, whether it is the whole input, and
// the hints; the rest is the sample (also read as an input in memory,
// through the sampling a large file gets, and as a pipe whose first 64 KiB
// are ASCII, through the stream's read-ahead). The chain always settles on
// an encoding of the host's table, with a confidence from 0 to 100, a
// reason, a runner-up other than its answer, and candidates (the answer
// first, at most ten, none twice); a stream still gives the filter every
// byte it read ahead.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "fuzz_input.h"
#include "tfhost.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "identify_fuzzer: %s\n", what);
    std::abort();
}

void check(const tfhost::Detection &d, bool candidates) {
    if (d.encoding == nullptr) fail("no encoding");
    if (tfhost::findEncoding(d.encoding->name) != d.encoding) fail("an encoding not in the table");
    if (d.confidence < 0 || d.confidence > 100) fail("confidence out of range");
    if (d.reason.empty()) fail("no reason");
    if (d.runnerUp == d.encoding) fail("the runner-up is the answer");
    if (!candidates) return;
    if (d.candidates.empty() || d.candidates.size() > tfhost::kMaxCandidates)
        fail("no candidates, or too many");
    if (d.candidates[0].encoding != d.encoding) fail("the first candidate is not the answer");
    std::set<const tfhost::Encoding *> seen;
    for (const tfhost::Candidate &c : d.candidates) {
        if (c.confidence < 0 || c.confidence > 100) fail("a candidate's confidence out of range");
        if (!seen.insert(c.encoding).second) fail("a candidate listed twice");
    }
}

const char *const kPreferred[] = {"windows-1251", "koi8-r", "iso-8859-2", "shift_jis",
                                  "gbk",          "big5",   "ibm850",     "windows-1253"};
const char *const kLanguages[] = {"ru", "uk", "el", "ja", "zh", "ko", "de", "pl", "xx"};

tfhost::IdentifyOptions optionsFrom(uint8_t choice) {
    tfhost::IdentifyOptions options;
    options.candidates = (choice & 1) != 0;
    if (choice & 2)
        options.hints.prefer.push_back(tfhost::findEncoding(
            kPreferred[(choice >> 4) % (sizeof kPreferred / sizeof *kPreferred)]));
    if (choice & 4)
        options.hints.languages.push_back(
            kLanguages[(choice >> 4) % (sizeof kLanguages / sizeof *kLanguages)]);
    return options;
}

// The bytes through a pipe after 64 KiB of ASCII, so that the stream reads
// ahead to them (up to a bound the choice sets), then converted.
void throughAPipe(const std::string &rest, uint8_t choice) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string bytes = std::string(64 * 1024, 'a') + "\n" + rest;
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
    });
    tfhost::ConvertOptions options;
    options.identify = optionsFrom(choice);
    options.identify.streamReadAhead = (choice & 8) ? 64 * 1024 + rest.size() / 2 : 1 << 20;
    options.identify.streamPauseMs = 100;
    options.binary = true;
    tfhost::StringSink sink;
    tfhost::ConvertResult r =
        tfhost::convertFile(tfhost::Source::descriptor(fds[0]), options, sink);
    writer.join();
    close(fds[0]);
    if (r.status == tfhost::Status::Ok) {
        check(r.detection, options.identify.candidates);
        if (r.bytesIn != bytes.size()) fail("the filter did not get every byte of the stream");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    FuzzInput in(data, size);
    size_t limit = in.u16();
    uint8_t choice = in.byte();
    std::string rest = in.rest();
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(rest.data());
    size_t n = limit < rest.size() ? limit : rest.size();
    tfhost::IdentifyOptions options = optionsFrom(choice);
    check(tfhost::identify(bytes, n, (choice & 8) != 0, options), options.candidates);

    std::unique_ptr<tfhost::InputFile> input;
    if (tfhost::openInput(tfhost::Source::memory(bytes, rest.size()), &input) != tfhost::Status::Ok)
        fail("memory input did not open");
    check(tfhost::identifyInput(*input, options), options.candidates);
    tfhost::filterUnicodeRule(bytes, n);
    // The read-ahead of a stream, for a few inputs: a pipe costs a thread.
    if (limit % 16 == 0) throughAPipe(rest, choice);
    return 0;
}
