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
#include "textfilter.h"

namespace {

const uint32_t kFileIds[] = {4000, 4003, 4004, 4009, 4014, 4022, 4023, 4025, 1184, 4026, 1170, 0};

// Every character set the filter classifies or tests, and a few it does not.
const uint32_t kCharsets[] = {
    0,           CS_UTF8,     CS_UNICODE,  CS_UTF16BE,  CS_UTF16LE,    CS_SHIFTJIS,
    CS_GBK,      CS_UHC,      CS_BIG5,     CS_EUCJP,    CS_DBCS_OTHER, CS_JIS,
    CS_KATAKANA, 0x40250100u, 0x41110100u, 0x44020100u, 0x41F40100u,   0x000C0101u,
    0x10000100u, 0x00080106u, 0x14E70100u, 0x14E80100u, 0x800A0100u,   0x14E40100u,
};

const uint32_t kBufferKb[] = {0, 1, 2, 3, 64};
const uint32_t kReadChunks[] = {0, 1, 2, 3, 7, 100};

[[noreturn]] void fail(const char *what, const std::string &problem) {
    std::fprintf(stderr, "%s: %s\n", what, problem.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    Scenario s;
    s.fileId = in.pick(kFileIds);
    uint8_t charsetChoice = in.byte();
    uint32_t rawCharset = in.u32();
    s.fileCharset =
        charsetChoice < 200 ? kCharsets[charsetChoice % (sizeof kCharsets / 4)] : rawCharset;
    s.bufferKb = in.pick(kBufferKb);
    uint8_t flags = in.byte();
    s.formfeedAsNul = (flags & 1) != 0;
    s.readChunk = kReadChunks[(flags >> 1) % 6];
    uint8_t answerBits = in.byte();
    uint8_t fault = in.byte();
    s.input = in.rest();

    const Api &reference = referenceApi(TEXTFILTER_REFERENCE_LIBRARY);
    if (reference.open == nullptr) fail("reference", "the reference build did not load");
    for (const Run &r : {Run{s.bufferKb ? s.bufferKb : 1, s.readChunk, false},
                         Run{1, s.readChunk, true}}) {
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
