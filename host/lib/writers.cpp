// Listeners that write a stream out: as UTF-8 text, or as one JSON object per
// call of the filter.

#include "writers.h"

#include <cerrno>
#include <cstdio>

namespace tfhost {

namespace {

// Output collects up to this much before it is written.
const size_t kFlushBytes = 1 << 16;
// TextWriter puts the first before a right-to-left paragraph's content and the second after it,
// ahead of the newline.
const uint32_t kRightToLeftEmbedding = 0x202B;
const uint32_t kPopDirectional = 0x202C;

// JSON has no hexadecimal numbers, so the value is written as a string: 255 gives "0x000000FF"
// with its quotes. That is 12 characters and the terminator, within the 16 bytes.
std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%08X\"", v);
    return text;
}

// Kinds without a name share "other"; the event line carries the number as well, so they can still
// be told apart.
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

// The size is checked after text has been added, so the buffer can pass the limit by the length of
// the last addition. Below the limit the result still reports an earlier failure.
bool PendingOutput::flushWhenFull() {
    return pending_.size() < kFlushBytes ? !failed_ : flush();
}

// After the first failed write nothing more goes to the sink, and pending text is dropped so it
// can't pile up. written_ counts only the bytes of writes that succeeded.
bool PendingOutput::flush() {
    if (!pending_.empty() && !failed_) {
        if (sink_.write(pending_.data(), pending_.size()))
            written_ += pending_.size();
        else {
            failed_ = true;
            // Copied at once, before another library call can change errno.
            error_ = errno;
        }
    }
    pending_.clear();
    return !failed_;
}

std::string jsonString(const std::string &utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04X", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

TextWriter::TextWriter(Sink &sink, bool bidi) : out_(sink), bidi_(bidi) {}

TextWriter::~TextWriter() {
    flush();
}

// The mark waits for the paragraph's first content, since the direction arrives in a separate
// call. A paragraph without content therefore gets no mark, and later runs of the same paragraph
// don't repeat it.
void TextWriter::openParagraph() {
    if (rightToLeft_ && !inParagraph_) appendUtf8(kRightToLeftEmbedding, out_.text());
    inParagraph_ = true;
}

void TextWriter::textRun(const uint16_t *units, uint32_t count, uint32_t charset) {
    openParagraph();
    // finish() is not called here, so a surrogate pair split across two runs is still joined by
    // the decoder.
    decoder_.appendRun(units, count, charset, out_.text());
    out_.flushWhenFull();
}

void TextWriter::specialChar(uint32_t kind) {
    openParagraph();
    // A half character still held must come out, as U+FFFD, before the tab or break that follows
    // it.
    decoder_.finish(out_.text());
    if (kind == SPECIAL_TAB) out_.text() += '\t';
    if (kind == SPECIAL_PAGE_BREAK) out_.text() += '\f';
    if (kind == SPECIAL_LINE_BREAK) out_.text() += '\n';
}

uint32_t TextWriter::breakChunk(uint32_t kind) {
    if (out_.failed()) return STOP_ANSWER;
    // A split falls inside a paragraph, so the decoder keeps what it holds and the paragraph stays
    // open.
    if (kind == BREAK_SPLIT) return 0;
    decoder_.finish(out_.text());
    if (rightToLeft_ && inParagraph_) appendUtf8(kPopDirectional, out_.text());
    inParagraph_ = false;
    if (kind == BREAK_PARAGRAPH) out_.text() += '\n';
    out_.flushWhenFull();
    // With bidi every paragraph is its own read, so each gets its own direction.
    if (kind == BREAK_END_OF_INPUT || (bidi_ && kind == BREAK_PARAGRAPH)) return STOP_ANSWER;
    return 0;
}

// paraAttr only ever turns the direction on, so it has to be reset here or one right-to-left
// paragraph would mark those after it.
void TextWriter::readSetup(uint32_t, uint32_t) {
    rightToLeft_ = false;
}

void TextWriter::paraAttr(uint32_t attr, uint32_t, uint32_t, uint32_t) {
    if (bidi_ && attr == PARA_ATTR_RIGHT_TO_LEFT) rightToLeft_ = true;
}

EventWriter::EventWriter(Sink &sink, bool stopAtParagraphs)
    : out_(sink), stopAtParagraphs_(stopAtParagraphs) {}

EventWriter::~EventWriter() {
    flush();
}

// The size check follows the newline, so a flush from here hands the sink whole lines.
void EventWriter::line(const std::string &json) {
    out_.text() += json;
    out_.text() += '\n';
    out_.flushWhenFull();
}

void EventWriter::textRun(const uint16_t *units, uint32_t count, uint32_t charset) {
    std::string text;
    decoder_.appendRun(units, count, charset, text);
    // Each event stands alone, unlike in TextWriter, so nothing is held for the next run. A pair
    // split as 0xD83D and 0xDE00 over two Unicode runs shows U+FFFD in both texts, while the units
    // keep the real values.
    decoder_.finish(text);
    std::string list;
    for (uint32_t i = 0; i < count; ++i)
        list += (i ? "," : "") + std::to_string(units[i]);
    line("{\"call\":\"SOTextRun\",\"count\":" + std::to_string(count) + ",\"charset\":" +
         hex32(charset) + ",\"units\":[" + list + "],\"text\":" + jsonString(text) + "}");
}

void EventWriter::specialChar(uint32_t kind) {
    line("{\"call\":\"SOSpecialChar\",\"kind\":" + std::to_string(kind) + ",\"name\":\"" +
         specialName(kind) + "\"}");
}

uint32_t EventWriter::breakChunk(uint32_t kind) {
    // Settled before the line is written so that the event records the very answer returned. If
    // writing this line fails, the next break is the first to answer with a stop for it.
    uint32_t answer = (kind == BREAK_END_OF_INPUT || out_.failed() ||
                       (stopAtParagraphs_ && kind == BREAK_PARAGRAPH))
                          ? STOP_ANSWER
                          : 0;
    line("{\"call\":\"SOBreak\",\"kind\":" + std::to_string(kind) + ",\"name\":\"" +
         breakName(kind) + "\",\"answer\":" + std::to_string(answer) + "}");
    return answer;
}

void EventWriter::readSetup(uint32_t a, uint32_t b) {
    line("{\"call\":\"SOReadSetup\",\"args\":[" + std::to_string(a) + "," + std::to_string(b) +
         "]}");
}

void EventWriter::paraAttr(uint32_t attr, uint32_t a, uint32_t b, uint32_t c) {
    line("{\"call\":\"SOParaAttr\",\"args\":[" + std::to_string(attr) + "," + std::to_string(a) +
         "," + std::to_string(b) + "," + std::to_string(c) + "]}");
}

// Written in the same hexadecimal form as the charset of a text run, so the two can be matched by
// plain text search.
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
