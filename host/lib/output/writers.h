// writers.h -- Listeners that write a stream to a Sink: as UTF-8 text, or as
// one JSON object per call of the filter.

#ifndef TFHOST_WRITERS_H
#define TFHOST_WRITERS_H

#include <cstdint>
#include <functional>
#include <string>

#include "output/listener.h"
#include "output/sink.h"
#include "output/text_decoder.h"
#include "output/utf8_output.h"
#include "textfilter.h"

namespace tfhost {

class ReplacementCounter;

// Output collected before it goes to the sink, which takes it in pieces of
// at least 64 KiB (all but the last). The writers fill its room in place.
class PendingOutput {
  public:
    explicit PendingOutput(Sink &sink);
    // Room for n more bytes at the end of what is pending (writing that out
    // first when they would not fit); advance() takes what was written there.
    char *room(size_t n) { return buffer_.spare() >= n ? buffer_.end() : makeRoom(n); }
    void advance(char *end) { buffer_.advance(end); }
    void append(const char *data, size_t size);
    // Write what is pending; false once the sink has failed.
    bool flush();
    // Let counter count the U+FFFD in what is pending before it is written.
    void countWith(ReplacementCounter *counter) { counter_ = counter; }
    uint64_t bytesWritten() const { return written_; }
    bool failed() const { return failed_; }
    // The errno of the sink's failure; 0 while it has not failed.
    int error() const { return error_; }

  private:
    char *makeRoom(size_t n);
    Sink &sink_;
    ReplacementCounter *counter_ = nullptr;
    int error_ = 0;
    OutputBuffer buffer_;
    uint64_t written_ = 0;
    bool failed_ = false;
};

// Asked by a writer that stops at damaged input, or that has the damage
// located: how many U+FFFD stood in the input the filter has read so far
// before its first byte that cannot be read (see InputScan).
class ReplacementCheck {
  public:
    virtual ~ReplacementCheck() = default;
    virtual uint64_t standingSoFar() = 0;
    // Whether that first byte has been found.
    virtual bool foundDamage() = 0;
};

// The U+FFFD a writer writes, and, when it stops at damaged input, where.
// Each run is looked at, or with deferred (the TextWriter's) only marked
// when it may hold one, and what is pending counted as a whole once before
// it is written (fewer, longer scans).
class ReplacementCounter {
  public:
    explicit ReplacementCounter(bool deferred = false) : deferred_(deferred) {}
    // Take note of the UTF-8 written at [start, end) for units units; the end
    // of what is kept: end, or with a check where the first U+FFFD that did
    // not stand in the input begins.
    char *note(char *start, char *end, size_t units) {
        // Only a character of more than one byte can be U+FFFD, so as many
        // bytes as units (ASCII) hold none.
        if (static_cast<size_t>(end - start) == units) return end;
        if (deferred_ && check_ == nullptr) {
            pendingMayHold_ = true;
            return end;
        }
        return count(start, end);
    }
    // What is pending is about to be written (see PendingOutput::countWith).
    void countPending(const char *data, size_t size);
    // With inputRead (how far the filter has read its input), the reading of
    // it at the last write of pending output while no U+FFFD had been
    // written: the text of everything before that, less what the filter
    // reads ahead, was clean (see InputScan::skipTo).
    void watchInput(std::function<uint64_t()> inputRead) { inputRead_ = std::move(inputRead); }
    uint64_t cleanWhileRead() const { return cleanWhileRead_; }
    // Every U+FFFD written (of a deferred counter: once the writer has flushed).
    uint64_t written() const { return written_; }
    // Stop at the first U+FFFD that does not stand in the input (null: never).
    void stopAtDamage(ReplacementCheck *check) { check_ = check; }
    // Without stopping, ask check as U+FFFD are written (a deferred counter:
    // as it counts what is pending) until it has found the first damage: it
    // looks while the bytes are at hand (a stream keeps only its latest).
    void locateDamage(ReplacementCheck *check) { locator_ = check; }
    bool damaged() const { return damaged_; }

  private:
    char *count(char *start, char *end);
    void locate();  // U+FFFD were written: let the locator look
    uint64_t written_ = 0;
    ReplacementCheck *check_ = nullptr;
    ReplacementCheck *locator_ = nullptr;
    bool damaged_ = false;
    bool deferred_;
    bool pendingMayHold_ = false;
    std::function<uint64_t()> inputRead_;
    uint64_t cleanWhileRead_ = 0;
};

// Writes the text of a stream as UTF-8: paragraph and line breaks as "\n",
// tabs as "\t", page breaks as "\f"; with bidi, the paragraphs of a
// right-to-left read between U+202B and U+202C, and every paragraph a read of
// its own (so each gets its own direction).
class TextWriter : public Listener {
  public:
    TextWriter(Sink &sink, bool bidi);
    ~TextWriter() override;
    void textRun(const uint16_t *units, uint32_t count, uint32_t charset) override;
    void specialChar(uint32_t kind) override;
    uint32_t breakChunk(uint32_t kind) override;
    void readSetup(uint32_t, uint32_t) override;
    void paraAttr(uint32_t attr, uint32_t, uint32_t, uint32_t) override;
    // Write what is pending; false when the output failed.
    bool flush() { return out_.flush(); }
    uint64_t bytesWritten() const { return out_.bytesWritten(); }
    // The sink has failed, or the writer stopped at damage: it answers
    // STOP_ANSWER to every break.
    bool failed() const { return out_.failed() || replacements_.damaged(); }
    int writeError() const { return out_.error(); }
    ReplacementCounter &replacements() { return replacements_; }

  private:
    void openParagraph() {
        if (rightToLeft_ && !inParagraph_) openRightToLeft();
        inParagraph_ = true;
    }
    void openRightToLeft();
    // What the decoder still holds, written at p (U+FFFD, counted, or nothing).
    char *finishDecoder(char *p) { return replacements_.note(p, decoder_.finish(p), 0); }
    PendingOutput out_;
    bool bidi_;
    bool rightToLeft_ = false;
    bool inParagraph_ = false;
    TextDecoder decoder_;
    ReplacementCounter replacements_;
};

// Writes every call as one JSON object a line (JSON Lines). With
// stopAtParagraphs every paragraph is a read of its own.
class EventWriter : public Listener {
  public:
    // With stopAtParagraphs every paragraph is a read of its own; with
    // splitAfterBytes a read also ends at the first split once it has listed
    // that many bytes, so a front end that takes one read at a time holds a
    // bounded listing however long the paragraph.
    explicit EventWriter(Sink &sink, bool stopAtParagraphs = false, size_t splitAfterBytes = 0);
    ~EventWriter() override;
    void textRun(const uint16_t *units, uint32_t count, uint32_t charset) override;
    void specialChar(uint32_t kind) override;
    uint32_t breakChunk(uint32_t kind) override;
    void readSetup(uint32_t a, uint32_t b) override;
    void paraAttr(uint32_t attr, uint32_t a, uint32_t b, uint32_t c) override;
    void charsetSwitch(uint32_t charset) override;
    void sectionType(uint32_t a, uint32_t b, uint32_t c) override;
    void sectionFlags(uint32_t flags) override;
    bool flush() { return out_.flush(); }
    uint64_t bytesWritten() const { return out_.bytesWritten(); }
    // The sink has failed, or the writer stopped at damage (before the run
    // that held it): it answers STOP_ANSWER to every break.
    bool failed() const { return out_.failed() || replacements_.damaged(); }
    int writeError() const { return out_.error(); }
    ReplacementCounter &replacements() { return replacements_; }
    // The object that ends a file's events: {"summary":...} with its damage.
    void summary(uint64_t damage, int64_t firstDamage);

  private:
    void line(const std::string &json);
    PendingOutput out_;
    bool stopAtParagraphs_;
    size_t splitAfterBytes_;
    size_t listedInRead_ = 0;  // bytes listed since the read began
    TextDecoder decoder_;
    ReplacementCounter replacements_;
};

// text as a JSON string literal, quotes included. Bytes that are not
// well-formed UTF-8 become U+FFFD, one for each maximal ill-formed stretch,
// so the literal is always valid JSON.
std::string jsonString(const std::string &text);

// The line that opens a file's events: {"file":PATH}, and when path is not
// valid UTF-8 (a file name can be any bytes) also "file_bytes", the path's
// bytes in lowercase hexadecimal, from which the name is restored exactly.
std::string fileEventLine(const std::string &path);

}  // namespace tfhost

#endif
