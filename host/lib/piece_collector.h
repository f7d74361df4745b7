// piece_collector.h -- a conversion's text held in memory and cut into
// pieces, for front ends that hand it out a piece, a line or a few
// characters at a time (the C API's reader, Python's streams).
//
// A piece ends at every paragraph end, and at the first split once it holds
// pieceBytes; each finished piece ends the filter's read, so a pull gives at
// most one. The text is one buffer: [taken(), wholeEnd()) holds the finished
// pieces not yet taken, and the piece still growing follows.

#ifndef TFHOST_PIECE_COLLECTOR_H
#define TFHOST_PIECE_COLLECTOR_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "conversion.h"

namespace tfhost {

struct Piece {
    size_t end;      // where it ends in PieceCollector::text()
    int64_t offset;  // where it is read from in the input (-1 without offsets)
};

class PieceCollector : public PieceSink {
  public:
    // With offsets, each piece carries its input offset (a call into the
    // filter as each piece begins).
    PieceCollector(size_t pieceBytes, bool offsets);

    // Sink and PieceSink: what the conversion calls.
    bool write(const char *data, size_t size) override;  // false (ENOMEM) out of memory
    bool wantsOffset() const override;
    void pieceOffset(int64_t offset) override { growingOffset_ = offset; }
    bool breakEndsRead(uint32_t kind) override;
    void textEnds() override;
    size_t pieceBytes() const override { return pieceBytes_; }

    // What a front end reads.
    const std::string &text() const { return text_; }
    size_t taken() const { return taken_; }
    // The end of the last finished piece (taken() when none waits).
    size_t wholeEnd() const { return pieces_.empty() ? taken_ : pieces_.back().end; }
    // Finished pieces not yet taken to their end; the first of them.
    size_t waitingPieces() const { return pieces_.size(); }
    const Piece &nextPiece() const { return pieces_.front(); }
    // Take the text up to end (at most wholeEnd()); pieces it passes go.
    void take(size_t end);
    // Forget the text taken, so the buffer holds only what is not.
    void compact();
    // Drop everything (a stream closed early).
    void clear();

  private:
    void endPiece();
    size_t growing() const { return text_.size() - wholeEnd(); }

    size_t pieceBytes_;
    bool offsets_;
    std::string text_;
    std::deque<Piece> pieces_;  // finished, not yet taken to their end
    size_t taken_ = 0;
    int64_t growingOffset_ = -1;  // the input offset of the piece growing
};

}  // namespace tfhost

#endif
