// conversion.h -- one input's conversion, pulled a read at a time: everything
// between an open input and a sink.
//
// A front end builds a Conversion over an input, its options and a sink. The
// constructor settles the decision (the named encoding or identification, the
// empty and binary rules, the minimum confidence and its fallback, the
// filter's own Unicode rule, a mixed reading) and opens the filter's stream;
// result() then says what was decided, before any text. Each pull() makes
// one read of the filter, its text written to the sink; once pull() returns
// false the text is over and result() is final (status, damage and its first
// offset, bytes in and out).
//
//     Conversion c(input, options, sink);
//     if (c.result().status != Status::Ok) ...      // nothing was converted
//     while (c.pull()) {
//     }
//     const ConvertResult &r = c.result();          // final
//
// The conversion sets the filter's options (options.filter) on the calling
// thread around each of its calls into the filter, and clears them after, so
// a front end never sets them itself. A conversion is used by one thread at
// a time; pull() called again from inside itself (from the sink, or from the
// input's own callbacks) does nothing and returns false: front ends refuse
// such a call before it gets here.

#ifndef TFHOST_CONVERSION_H
#define TFHOST_CONVERSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "encodings/encodings.h"
#include "identify/identify.h"
#include "input/input_file.h"
#include "output/line_ends.h"
#include "output/sink.h"
#include "status.h"

namespace tfhost {

// The largest input buffer a caller may ask the filter for, in KiB (1 GiB).
const uint32_t kMaxBufferKiB = 1024 * 1024;

// The filter's own options for one conversion.
struct FilterSettings {
    // The filter's input buffer, in KiB (1 to kMaxBufferKiB); 0 leaves the
    // filter's options (buffer and text flags) as the process has set them.
    uint32_t bufferKiB = 0;
    uint32_t textFlags = 0;  // TF_FORMFEED_AS_NUL, ... (with bufferKiB only)
};

struct ConvertOptions {
    const Encoding *encoding = nullptr;  // null: identify
    long fileType = -1;                  // -1: the encoding's own file type
    bool bidi = false;                   // mark right-to-left paragraphs (see TextWriter)
    bool events = false;                 // list every call as JSON Lines (see EventWriter)
    bool binary = false;                 // read an input that looks binary all the same
    // Stop at the first byte that cannot be read (Status::Damaged), with what
    // came before it written.
    bool strict = false;
    bool emptyFails = false;   // an input without bytes is Status::EmptyFile, not empty text
    IdentifyOptions identify;  // hints, and whether to list the candidates
    // An identified encoding below this confidence fails the input with
    // LowConfidence, or where fallback is set reads it in fallback instead.
    int minConfidence = 0;
    const Encoding *fallback = nullptr;
    // With encoding UTF-8: the text is mixed, UTF-8 and this legacy encoding
    // (read each valid UTF-8 sequence as UTF-8, every other byte in it).
    const Encoding *mixedWith = nullptr;
    FilterSettings filter;
    // How each line of the text ends (see line_ends.h; Keep: as the input's
    // head ends most), and whether a byte-order mark the input opens with is
    // kept, as UTF-8's. Text only, not events.
    LineEnds lineEnds = LineEnds::Lf;
    bool keepBom = false;
};

struct ConvertResult {
    Status status = Status::Ok;
    int error = 0;  // errno for the I/O statuses, else 0
    // The encoding read, and why (confidence 100 and reason "named" when the
    // options named it). Set once the input is open.
    Detection detection;
    uint32_t fileType = 0;            // the file type passed to the filter
    bool filterChoseUnicode = false;  // the filter found Unicode where the host did not
    uint64_t bytesIn = 0;             // bytes the filter read
    uint64_t bytesOut = 0;            // bytes written to the sink
    bool empty = false;               // the input holds no byte (converted to no text)
    // U+FFFD written for bytes that could not be read (see damage.h; under
    // strict the first only), and the input offset of the first (-1: none,
    // or not found again).
    uint64_t damage = 0;
    int64_t firstDamage = -1;
};

// A sink that takes the text in pieces: the conversion writes out what it
// holds at every break the filter makes (a paragraph end, a split in a long
// one, ...) and asks the sink whether a piece ends there.
class PieceSink : public Sink {
  public:
    // True when the text written next begins a piece whose input offset the
    // sink wants: the conversion then calls pieceOffset before it reads.
    virtual bool wantsOffset() const { return false; }
    // Where the filter stands in its input as the next piece begins (see
    // Conversion::inputOffset).
    virtual void pieceOffset(int64_t) {}
    // The text before a break of kind (BREAK_PARAGRAPH, BREAK_SPLIT, ...) has
    // been written; true ends the filter's read there (and so the pull).
    virtual bool breakEndsRead(uint32_t kind) = 0;
    // The text is over (its end, a failure, or under strict the damage): what
    // was written since the last piece ended is the last piece.
    virtual void textEnds() {}
    // In events mode, a read also ends at the first split once it has listed
    // this many bytes (see EventWriter).
    virtual size_t pieceBytes() const { return 0; }
};

class Conversion {
  public:
    // Decide how to read input under options and open the filter's stream,
    // its text for sink. Both must outlive the conversion. result().status
    // is then the decision's: Ok; BinaryFile (unless options.binary);
    // LowConfidence below options.minConfidence without a fallback; Refused
    // where the filter or the encoding's converter refuses it; NoMemory;
    // EmptyFile for an input without bytes under options.emptyFails (else Ok
    // with result().empty, and no text); or the input's read error.
    Conversion(InputFile &input, const ConvertOptions &options, Sink &sink);
    // The same, for a sink that takes the text in pieces.
    Conversion(InputFile &input, const ConvertOptions &options, PieceSink &sink);
    // The decision alone, converting nothing, with the statuses above (an
    // input without bytes is told by its sample); pull() returns false.
    Conversion(InputFile &input, const ConvertOptions &options);
    ~Conversion();
    Conversion(const Conversion &) = delete;
    Conversion &operator=(const Conversion &) = delete;

    // The decision, from construction on; final once pull() has returned
    // false: the status (also Damaged under strict, WriteError when the sink
    // failed, ReadError or CannotReposition when the input ended early),
    // damage and firstDamage, bytesIn, bytesOut, filterChoseUnicode.
    const ConvertResult &result() const { return result_; }
    const Detection &detection() const { return result_.detection; }

    // One read of the filter, its text written to the sink; false when the
    // text is over (and result() final), or there is none to read.
    bool pull();
    // Reads of the filter, as pull() makes them, for as long as more()
    // answers true after one, in a single setting of the filter's options
    // (which costs a pull of short paragraphs as much as the read itself).
    bool pullWhile(const std::function<bool()> &more);
    // Pull to the end; the final result.
    const ConvertResult &run();
    // True once the text is over (or never began).
    bool ended() const { return ended_; }

    // Where the filter stands in its input: the offset of the next byte it
    // reads for text. It is a byte offset in the input for every encoding the
    // filter reads itself; for a transcoded one, an offset in the UTF-8 made
    // from it. -1 when no stream is open.
    int64_t inputOffset();

  private:
    class Writing;
    void decide();
    void open();
    void finish();

    InputFile &input_;
    ConvertOptions options_;
    Sink *sink_ = nullptr;
    PieceSink *pieces_ = nullptr;
    std::unique_ptr<Writing> writing_;
    ConvertResult result_;
    bool ended_ = true;
    bool pulling_ = false;
};

}  // namespace tfhost

#endif
