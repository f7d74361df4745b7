// Whole streams: the first bytes choose the file type, the host's character
// set, the filter options, the host's read size, its break answers, a save
// point and a host fault; the rest is the file. Every invariant is checked,
// and the host must receive exactly the calls the byte-at-a-time reference
// build of the filter makes.

#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "reference.h"
#include "scenario.h"
#include "stream_header.h"
#include "textfilter.h"

namespace {

using namespace stream_header;

// The value a byte chooses from a table.
template <size_t N>
uint32_t choose(uint8_t byte, const Choice (&table)[N]) {
    return table[byte % N].value;
}

[[noreturn]] void fail(const char *what, const std::string &problem) {
    std::fprintf(stderr, "%s: %s\n", what, problem.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    Scenario s;
    s.fileId = choose(in.byte(), kFileTypes);
    uint8_t charsetChoice = in.byte();
    uint32_t rawCharset = in.u32();
    s.fileCharset = charsetChoice < kRawCharset ? choose(charsetChoice, kCharsets) : rawCharset;
    s.bufferKb = choose(in.byte(), kBufferKb);
    uint8_t flags = in.byte();
    s.formfeedAsNul = (flags & 1) != 0;
    s.readChunk = choose(static_cast<uint8_t>(flags >> 1), kReadChunks);
    uint8_t answerBits = in.byte();
    uint8_t fault = in.byte();
    s.input = in.rest();

    const Api &reference = referenceApi(TEXTFILTER_REFERENCE_LIBRARY);
    if (reference.open == nullptr) fail("reference", "the reference build did not load");
    for (const Run &r :
         {Run{s.bufferKb ? s.bufferKb : 1, s.readChunk, false}, Run{1, s.readChunk, true}}) {
        if (transcript(linkedApi(), s.input, s.fileCharset, r) !=
            transcript(reference, s.input, s.fileCharset, r))
            fail("reference", "the bulk paths differ from the byte-at-a-time path");
    }

    std::string problem = checkInvariants(s, 2);
    if (!problem.empty()) fail("invariant", problem);

    HostScript script;
    for (int i = 0; i < 8; ++i)
        script.answers.push_back((answerBits >> i) & 1);
    script.saveEvery = (fault >> 4) & 3;
    if ((fault & 3) == 1) script.failingRead = 1 + ((fault >> 2) & 3);
    if ((fault & 3) == 2) script.failingSeek = 1 + ((fault >> 2) & 3);
    problem = runScripted(s, script);
    if (!problem.empty()) fail("scripted run", problem);
    return 0;
}
