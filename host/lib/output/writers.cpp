// Listeners that write a stream out: as UTF-8 text, or as one JSON object per
// call of the filter.

#include "output/writers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/replacement_count.h"

namespace tfhost {

namespace {

// Output collects in a buffer this large and is written when the next piece
// would not fit, in writes of at least kMinWriteBytes (a piece larger than
// what is left grows the buffer instead while it holds less).
const size_t kBufferBytes = 1 << 18;
const size_t kMinWriteBytes = 1 << 16;
const uint32_t kRightToLeftEmbedding = 0x202B;
const uint32_t kPopDirectional = 0x202C;

// Quoted because JSON has no hexadecimal numbers: 65 gives "0x00000041" with its quotes, 12
// characters and the ending null, which fit the 16.
std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%08X\"", v);
    return text;
}

const char *breakName(uint32_t kind) {
    switch (kind) {
        case BREAK_PARAGRAPH:
            return "paragraph";
        case BREAK_END_OF_INPUT:
            return "end";
        case BREAK_SPLIT:
            return "split";
        default:
            return "other";
    }
}

const char *specialName(uint32_t kind) {
    switch (kind) {
        case SPECIAL_TAB:
            return "tab";
        case SPECIAL_PAGE_BREAK:
            return "page";
        case SPECIAL_LINE_BREAK:
            return "line";
        default:
            return "other";
    }
}

}  // namespace

PendingOutput::PendingOutput(Sink &sink) : sink_(sink), buffer_(kBufferBytes) {}

// Reached from room() only when spare() is less than n. With 10000 bytes pending and n = 300000
// nothing is flushed, as 10000 is under kMinWriteBytes, and the buffer grows to max(524288,
// 310000) = 524288 bytes. Either path can make a pointer got from an earlier room() useless, so
// take room anew before each piece.
char *PendingOutput::makeRoom(size_t n) {
    if (buffer_.size() >= kMinWriteBytes) flush();
    buffer_.reserve(n);
    return buffer_.end();
}

void PendingOutput::append(const char *data, size_t size) {
    char *at = room(size);
    memcpy(at, data, size);
    advance(at + size);
}

bool PendingOutput::flush() {
    // The counter reads the bytes in place, so it must run before the clear below. It also runs
    // when the sink has failed, so the count covers text that was never written out.
    if (counter_ != nullptr) counter_->countPending(buffer_.data(), buffer_.size());
    if (buffer_.size() != 0 && !failed_) {
        if (sink_.write(buffer_.data(), buffer_.size()))
            written_ += buffer_.size();
        else {
            failed_ = true;
            // Read straight after the failed write, before another library call can change errno.
            // Later flushes skip the sink, so the first error stays.
            error_ = errno;
        }
    }
    // Cleared after a failure too: the bytes are dropped, and a writer that goes on does not pile
    // up output without end.
    buffer_.clear();
    return !failed_;
}

namespace {

// The length of the well-formed UTF-8 sequence at p (left bytes remain), or
// when there is none, how many bytes its longest ill-formed start takes (at
// least 1): the stretch one U+FFFD stands for.
size_t utf8Sequence(const unsigned char *p, size_t left, bool *wellFormed) {
    // Needs left to be at least 1, since the first byte is read unchecked.
    unsigned char b = p[0];
    *wellFormed = true;
    if (b < 0x80) return 1;
    size_t len = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; they fall to
    // len 0 and count as one ill-formed byte.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        // E0 with a second byte under A0 would be an overlong form of a character below U+0800; F0
        // with one under 90 is the same case below U+10000.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    *wellFormed = false;
    if (len == 0) return 1;
    for (size_t k = 1; k < len; ++k) {
        unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        // The end of the input is tested before p[k] is read. The byte that breaks the sequence is
        // not taken: E2 82 41 returns 2, so one U+FFFD stands for E2 82 and the 41 is read next as
        // "A".
        if (k >= left || p[k] < lo || p[k] > hi) return k;
    }
    *wellFormed = true;
    return len;
}

bool isValidUtf8(const std::string &text) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    bool wellFormed = true;
    for (size_t at = 0; at < text.size() && wellFormed;)
        at += utf8Sequence(p + at, text.size() - at, &wellFormed);
    return wellFormed;
}

}  // namespace

std::string jsonString(const std::string &text) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        unsigned char c = p[at];
        bool wellFormed = true;
        size_t n = utf8Sequence(p + at, text.size() - at, &wellFormed);
        if (!wellFormed) {
            out += "\\uFFFD";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out.append(text, at, n);
        }
        at += n;
    }
    return out + "\"";
}

std::string fileEventLine(const std::string &path) {
    std::string line = "{\"file\":" + jsonString(path);
    if (!isValidUtf8(path)) {
        static const char digits[] = "0123456789abcdef";
        line += ",\"file_bytes\":\"";
        // The unsigned type matters: a plain char may be negative, and c >> 4 would then index
        // before digits. Byte 0xE9 adds "e9".
        for (unsigned char c : path) {
            line += digits[c >> 4];
            line += digits[c & 15];
        }
        line += "\"";
    }
    return line + "}\n";
}

void ReplacementCounter::countPending(const char *data, size_t size) {
    if (pendingMayHold_) {
        uint64_t found = countReplacements(data, size);
        written_ += found;
        pendingMayHold_ = false;
        if (found != 0) locate();
    }
    // Comes after the count above, so a buffer in which a U+FFFD was just found no longer moves
    // the reading; it stays where the last clean write left it.
    if (written_ == 0 && inputRead_) cleanWhileRead_ = inputRead_();
}

void ReplacementCounter::locate() {
    if (locator_ == nullptr) return;
    // The number is not used; the call is made so that the check looks at the input read so far.
    // Once it has found the damage it is dropped and not asked again.
    locator_->standingSoFar();
    if (locator_->foundDamage()) locator_ = nullptr;
}

// Returns the end of what is kept. With 2 written before, 3 found here and 4 standing in the
// input, 5 exceeds 4: keep is 2, written_ becomes 4, and the text is cut where the third U+FFFD of
// this stretch begins. After that, each call returns start, so nothing more is kept.
char *ReplacementCounter::count(char *start, char *end) {
    if (damaged_) return start;
    size_t size = static_cast<size_t>(end - start);
    uint64_t found = countReplacements(start, size);
    if (found == 0) return end;
    locate();
    uint64_t before = written_;
    written_ += found;
    if (check_ == nullptr) return end;
    uint64_t standing = check_->standingSoFar();
    if (written_ <= standing) return end;
    // The first that did not stand in the input, and nothing after it.
    damaged_ = true;
    // The comparison keeps the unsigned subtraction from wrapping when fewer stand in the input
    // than were written before.
    uint64_t keep = standing > before ? standing - before : 0;
    written_ = before + keep;
    return start + findReplacement(start, size, static_cast<size_t>(keep));
}

TextWriter::TextWriter(Sink &sink, bool bidi) : out_(sink), bidi_(bidi), replacements_(true) {
    out_.countWith(&replacements_);
}

TextWriter::~TextWriter() {
    // Runs while the counter, which out_ points to, is still alive. The result is lost here, so a
    // caller who must know of a failed write calls flush() first.
    flush();
}

void TextWriter::openRightToLeft() {
    out_.advance(putUtf8(kRightToLeftEmbedding, out_.room(TextDecoder::maxBytes(0))));
}

void TextWriter::textRun(const uint16_t *units, uint32_t count, uint32_t charset) {
    if (replacements_.damaged()) return;
    openParagraph();
    // Taken after openParagraph(), which may write a mark and so move the end or the buffer
    // itself.
    char *start = out_.room(TextDecoder::maxBytes(count));
    // The run is decoded in place, and advance() goes to the end note() returns, so on damage the
    // bytes from the first bad U+FFFD on are left out.
    out_.advance(
        replacements_.note(start, decoder_.decodeRun(units, count, charset, start), count));
}

void TextWriter::specialChar(uint32_t kind) {
    if (replacements_.damaged()) return;
    openParagraph();
    // What the decoder holds belongs to the text before this character, so it goes out first.
    char *p = finishDecoder(out_.room(TextDecoder::maxBytes(0)));
    if (replacements_.damaged()) return out_.advance(p);
    if (kind == SPECIAL_TAB) *p++ = '\t';
    if (kind == SPECIAL_PAGE_BREAK) *p++ = '\f';
    if (kind == SPECIAL_LINE_BREAK) *p++ = '\n';
    out_.advance(p);
}

uint32_t TextWriter::breakChunk(uint32_t kind) {
    if (failed()) return STOP_ANSWER;
    // A split is no end of text: the decoder keeps what it holds, so a character cut in two by it
    // can still be joined, and the paragraph stays open.
    if (kind == BREAK_SPLIT) return 0;
    char *p = finishDecoder(out_.room(TextDecoder::maxBytes(0)));
    if (replacements_.damaged()) {
        out_.advance(p);
        return STOP_ANSWER;
    }
    // A paragraph without text or special characters gets no closing mark. The mark goes before
    // the newline, which so lies outside the embedding.
    if (rightToLeft_ && inParagraph_) p = putUtf8(kPopDirectional, p);
    inParagraph_ = false;
    if (kind == BREAK_PARAGRAPH) *p++ = '\n';
    out_.advance(p);
    // With bidi every paragraph is its own read, so each gets its own direction.
    if (kind == BREAK_END_OF_INPUT || (bidi_ && kind == BREAK_PARAGRAPH)) return STOP_ANSWER;
    return 0;
}

void TextWriter::readSetup(uint32_t, uint32_t) {
    rightToLeft_ = false;
}

void TextWriter::paraAttr(uint32_t attr, uint32_t, uint32_t, uint32_t) {
    // Set only with bidi, so without it no direction marks are written. Nothing here sets it back;
    // readSetup does.
    if (bidi_ && attr == PARA_ATTR_RIGHT_TO_LEFT) rightToLeft_ = true;
}

// The counter is not deferred and not given to out_: each run's text is counted once, before it
// becomes JSON.
EventWriter::EventWriter(Sink &sink, bool stopAtParagraphs, size_t splitAfterBytes)
    : out_(sink), stopAtParagraphs_(stopAtParagraphs), splitAfterBytes_(splitAfterBytes) {}

EventWriter::~EventWriter() {
    flush();
}

void EventWriter::line(const std::string &json) {
    out_.append(json.data(), json.size());
    out_.append("\n", 1);
    listedInRead_ += json.size() + 1;
}

void EventWriter::textRun(const uint16_t *units, uint32_t count, uint32_t charset) {
    if (replacements_.damaged()) return;
    std::string text;
    decoder_.appendRun(units, count, charset, text);
    // Finished after each run, so nothing held carries over into the next run's object.
    decoder_.finish(text);
    if (!text.empty()) {
        char *start = &text[0];
        replacements_.note(start, start + text.size(), count);
        if (replacements_.damaged()) return;  // the listing stops before this run
    }
    std::string list;
    for (uint32_t i = 0; i < count; ++i)
        list += (i ? "," : "") + std::to_string(units[i]);
    line("{\"call\":\"SOTextRun\",\"count\":" + std::to_string(count) + ",\"charset\":" +
         hex32(charset) + ",\"units\":[" + list + "],\"text\":" + jsonString(text) + "}");
}

void EventWriter::specialChar(uint32_t kind) {
    if (replacements_.damaged()) return;
    line("{\"call\":\"SOSpecialChar\",\"kind\":" + std::to_string(kind) + ",\"name\":\"" +
         specialName(kind) + "\"}");
}

uint32_t EventWriter::breakChunk(uint32_t kind) {
    // Measured before this break's own line is added: with a limit of 1000 and 990 listed, this
    // split does not end the read, but the next one does. A limit of 0 turns this off.
    bool longRead = splitAfterBytes_ != 0 && listedInRead_ >= splitAfterBytes_;
    if (replacements_.damaged()) return STOP_ANSWER;
    uint32_t answer =
        (kind == BREAK_END_OF_INPUT || out_.failed() ||
         (stopAtParagraphs_ && kind == BREAK_PARAGRAPH) || (longRead && kind == BREAK_SPLIT))
            ? STOP_ANSWER
            : 0;
    line("{\"call\":\"SOBreak\",\"kind\":" + std::to_string(kind) + ",\"name\":\"" +
         breakName(kind) + "\",\"answer\":" + std::to_string(answer) + "}");
    // Reset after the line above is counted, so the next read starts from zero and its setup line
    // counts towards it.
    if (answer == STOP_ANSWER) listedInRead_ = 0;
    return answer;
}

void EventWriter::summary(uint64_t damage, int64_t firstDamage) {
    std::string line = "{\"summary\":{\"damage\":" + std::to_string(damage);
    // Any negative position means none was found and gives null; 0 is a real position and is
    // written as a number.
    line += ",\"first_damage\":" + (firstDamage < 0 ? "null" : std::to_string(firstDamage));
    line += "}}";
    out_.append(line.data(), line.size());
    out_.append("\n", 1);
}

void EventWriter::readSetup(uint32_t a, uint32_t b) {
    line("{\"call\":\"SOReadSetup\",\"args\":[" + std::to_string(a) + "," + std::to_string(b) +
         "]}");
}

void EventWriter::paraAttr(uint32_t attr, uint32_t a, uint32_t b, uint32_t c) {
    line("{\"call\":\"SOParaAttr\",\"args\":[" + std::to_string(attr) + "," + std::to_string(a) +
         "," + std::to_string(b) + "," + std::to_string(c) + "]}");
}

// Only lists the call. The decoder is not told, since textRun gets the charset with each run.
void EventWriter::charsetSwitch(uint32_t charset) {
    line("{\"call\":\"SOCharsetSwitch\",\"charset\":" + hex32(charset) + "}");
}

void EventWriter::sectionType(uint32_t a, uint32_t b, uint32_t c) {
    line("{\"call\":\"SOSectionType\",\"args\":[" + std::to_string(a) + "," + std::to_string(b) +
         "," + std::to_string(c) + "]}");
}

void EventWriter::sectionFlags(uint32_t flags) {
    line("{\"call\":\"SOSectionFlags\",\"flags\":" + hex32(flags) + "}");
}

}  // namespace tfhost
