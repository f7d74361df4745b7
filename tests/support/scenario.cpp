#include "scenario.h"

#include <array>
#include <memory>
#include <sstream>

#include "memory_file.h"
#include "pelmark.h"
#include "stream.h"
#include "stream_driver.h"

namespace {

// A read may not break more often than this many times per input byte, plus
// a few for the end of input.
const size_t kBreaksPerByte = 2;
const size_t kSpareBreaks = 8;

void applyOptions(const Scenario &s) {
    UTResetHostServices();
    if (s.bufferKb != 0) UTSetGlobalOption(OPT_BUFFER_KB, &s.bufferKb, sizeof s.bufferKb);
    if (s.formfeedAsNul) {
        uint32_t flags = TF_FORMFEED_AS_NUL;
        UTSetGlobalOption(OPT_TEXT_FLAGS, &flags, sizeof flags);
    }
}

size_t breakBudget(const Scenario &s) {
    return s.input.size() * kBreaksPerByte + kSpareBreaks;
}

struct Opened {
    std::unique_ptr<Stream> stream;
    explicit Opened(const Scenario &s) {
        applyOptions(s);
        stream = std::make_unique<Stream>(s.input, s.fileCharset, s.fileId);
        stream->file.readChunk = s.readChunk;
        stream->file.logging = false;
        stream->rec.showReadSetup = false;
    }
};

bool endsWithEnd(const std::string &events) {
    return events.size() >= 1 && events.back() == 'E' &&
           (events.size() == 1 || events[events.size() - 2] == ' ');
}

// Read one chunk per read until the end of input; bounded is false when the
// budget ran out first.
std::vector<std::string> chunkByChunk(Stream &s, size_t budget, bool *bounded) {
    std::vector<std::string> chunks = s.readChunks(budget + 1);
    *bounded = !chunks.empty() && endsWithEnd(chunks.back());
    return chunks;
}

std::string join(const std::vector<std::string> &parts) {
    std::string all;
    for (const std::string &p : parts)
        all += (all.empty() || p.empty() ? "" : " ") + p;
    return all;
}

// Drop the right-to-left attribute: it is decided per read, so reads split
// differently may carry it differently.
std::string withoutReadAttributes(const std::string &events) {
    std::string out;
    std::istringstream words(events);
    std::string w;
    while (words >> w)
        if (w != "rtl") out += (out.empty() ? "" : " ") + w;
    return out;
}

// True when the stream's reader flags choose the EBCDIC reader, as the save
// record shows them.
bool readsEbcdic(VwProc *p) {
    std::array<uint8_t, VW_SAVE_DATA_SIZE> image = {};
    VwGetData(image.data(), p);
    uint16_t readerFlags = static_cast<uint16_t>(image[16] | image[17] << 8);
    return (readerFlags & RF_EBCDIC) != 0 && (readerFlags & RF_UTF16) == 0;
}

// Whether a call other than a run is one a reader may make: the three break
// kinds, the three special characters, the plain section calls, the plain
// read setup, the right-to-left attribute, any character set switch.
bool isExpectedCall(const RecordedCall &c) {
    const uint32_t *a = c.args;
    switch (c.kind) {
        case RecordedCall::Kind::Break:
            return (a[0] == BREAK_PARAGRAPH || a[0] == BREAK_END_OF_INPUT || a[0] == BREAK_SPLIT) &&
                   a[1] == 0;
        case RecordedCall::Kind::SpecialChar:
            return a[0] == SPECIAL_TAB || a[0] == SPECIAL_PAGE_BREAK || a[0] == SPECIAL_LINE_BREAK;
        case RecordedCall::Kind::SectionType:
            return a[0] == 0 && a[1] == 0 && a[2] == 0;
        case RecordedCall::Kind::SectionFlags:
            return a[0] == SECTION_FLAGS_VALUE;
        case RecordedCall::Kind::ReadSetup:
            return a[0] == 1 && a[1] == 0;
        case RecordedCall::Kind::ParaAttr:
            return a[0] == PARA_ATTR_RIGHT_TO_LEFT && a[1] == 1 && a[2] == 0 && a[3] == 0;
        case RecordedCall::Kind::CharsetSwitch:
            return true;
        default:
            return false;
    }
}

// The shape of every call: run sizes and character sets (the stream's own or
// the katakana set), break kinds and the other calls' arguments.
std::string checkEvents(const std::vector<RecordedCall> &calls, uint32_t streamCharset,
                        bool ebcdic) {
    uint32_t maxUnits = ebcdic ? 1023 : 2048;
    for (const RecordedCall &c : calls) {
        if (c.kind == RecordedCall::Kind::BadUser) return "a routine got the wrong user values";
        if (c.kind != RecordedCall::Kind::TextRun) {
            if (!isExpectedCall(c))
                return "an unexpected call of kind " + std::to_string(static_cast<int>(c.kind));
            continue;
        }
        if (c.count == 0 || c.count > maxUnits)
            return "a run of " + std::to_string(c.count) + " units";
        if (c.charset != streamCharset && c.charset != CS_KATAKANA)
            return "a run with an unexpected character set: " + std::to_string(c.charset);
    }
    return "";
}

}  // namespace

Transcript readWhole(const Scenario &s) {
    Opened o(s);
    Stream &st = *o.stream;
    Transcript t;
    t.openResult = st.openResult;
    if (st.openResult != 0) return t;
    t.ebcdic = readsEbcdic(st.proc);
    t.outputCharset = st.info.outputCharset;
    st.rec.continueUntilEnd = true;
    size_t budget = breakBudget(s);
    while (st.rec.breaks() <= static_cast<int>(budget)) {
        VwStreamRead(nullptr, st.proc);
        t.calls.insert(t.calls.end(), st.rec.calls().begin(), st.rec.calls().end());
        t.reads.push_back(st.rec.take());
        if (endsWithEnd(t.reads.back())) break;
    }
    return t;
}

std::string checkInvariants(const Scenario &s, unsigned savePoints) {
    Transcript whole = readWhole(s);
    if (whole.openResult != 0) return "";
    std::string all = join(whole.reads);
    if (whole.reads.empty() || !endsWithEnd(whole.reads.back()))
        return "the stream did not reach its end within the break budget";
    std::string problem = checkEvents(whole.calls, whole.outputCharset, whole.ebcdic);
    if (!problem.empty()) return problem;

    // Other buffer sizes and host read sizes give the same output.
    const uint32_t sizes[][2] = {{1, 0}, {1, 1}, {3, 7}, {64, 0}, {1024, 1}};
    for (const auto &v : sizes) {
        if (s.input.size() > 4096 && v[1] == 1) continue;
        Scenario other = s;
        other.bufferKb = v[0];
        other.readChunk = v[1];
        if (join(readWhole(other).reads) != all)
            return "the output changed with a " + std::to_string(v[0]) +
                   " KiB buffer and reads of " + std::to_string(v[1]) + " bytes";
    }

    // Stopping at every break gives the same output.
    Opened stepwise(s);
    bool bounded = true;
    std::vector<std::string> chunks = chunkByChunk(*stepwise.stream, breakBudget(s), &bounded);
    if (!bounded) return "reading break by break did not end";
    if (withoutReadAttributes(join(chunks)) != withoutReadAttributes(all))
        return "stopping at every break changed the output";

    // Save at some breaks, read on, return: the same continuation.
    for (unsigned k = 0; k < savePoints && k < chunks.size(); ++k) {
        size_t at = (k == 0) ? 0 : (chunks.size() - 1) * k / (savePoints > 1 ? savePoints - 1 : 1);
        Opened o(s);
        Stream &st = *o.stream;
        for (size_t i = 0; i < at; ++i) {
            st.rec.answers.assign(1, STOP_ANSWER);
            st.read();
        }
        auto mark = st.save();
        std::vector<std::string> first = chunkByChunk(st, breakBudget(s), &bounded);
        st.restore(mark);
        std::vector<std::string> again = chunkByChunk(st, breakBudget(s), &bounded);
        std::vector<std::string> expected(chunks.begin() + static_cast<long>(at), chunks.end());
        if (first != expected || again != expected)
            return "returning to break " + std::to_string(at) + " changed the continuation";
    }
    return "";
}

std::string runScripted(const Scenario &s, const HostScript &script) {
    applyOptions(s);
    MemoryFile file(s.input);
    file.readChunk = s.readChunk;
    file.logging = false;
    file.failReadFrom = script.failingRead;
    if (script.failingSeek != 0) file.failingSeeks = {script.failingSeek};
    Recorder rec;
    rec.showReadSetup = false;
    tfhost::StreamDriver driver(&file.ops, {s.fileId, s.fileCharset}, rec);
    VwProc *p = driver.record();
    if (p == nullptr) return "no record";
    int32_t result = driver.openResult();
    if (result != 0 && result != ERR_EMPTY_FILE) return "open gave " + std::to_string(result);
    if (result != 0) return "";
    rec.defaultCharset = driver.outputCharset();
    bool ebcdic = readsEbcdic(p);
    size_t next = 0;
    bool returned = false;
    std::array<uint8_t, VW_SAVE_DATA_SIZE> mark = {};
    bool haveMark = false;
    rec.onBreak = [&](uint32_t kind) {
        if (script.saveEvery != 0 && !haveMark &&
            rec.breaks() % static_cast<int>(script.saveEvery) == 0) {
            VwStreamTell(nullptr, p);
            VwGetData(mark.data(), p);
            haveMark = true;
        }
        // The end of input always stops, so a reader that repeats it ends.
        uint32_t answer =
            script.answers.empty() ? STOP_ANSWER : script.answers[next++ % script.answers.size()];
        rec.answers.assign(1, kind == BREAK_END_OF_INPUT ? STOP_ANSWER : answer);
    };
    size_t budget = 2 * (breakBudget(s) + 4);
    int reads = 0;
    while (static_cast<size_t>(rec.breaks()) <= budget) {
        ++reads;
        if (driver.readOnce()) continue;
        if (!haveMark || returned) break;
        VwSetData(mark.data(), p);
        VwStreamSeek(nullptr, p);
        returned = true;
        rec.clearEnd();
    }
    if (!driver.ended()) return "the stream did not end after " + std::to_string(reads) + " reads";
    return checkEvents(rec.calls(), rec.defaultCharset, ebcdic);
}
