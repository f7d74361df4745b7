// A conversion's text in memory, cut into pieces at its breaks.

#include "piece_collector.h"

#include <cerrno>
#include <new>

#include "textfilter.h"

namespace tfhost {

PieceCollector::PieceCollector(size_t pieceBytes, bool offsets)
    : pieceBytes_(pieceBytes), offsets_(offsets) {}

bool PieceCollector::write(const char *data, size_t size) {
    try {
        text_.append(data, size);
        return true;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
}

bool PieceCollector::wantsOffset() const {
    return offsets_ && growing() == 0;
}

bool PieceCollector::breakEndsRead(uint32_t kind) {
    // A split goes on until the piece is large; every other break ends it.
    if (kind == BREAK_SPLIT && growing() < pieceBytes_) return false;
    endPiece();
    return true;
}

void PieceCollector::textEnds() {
    endPiece();
}

void PieceCollector::endPiece() {
    if (growing() == 0) return;
    pieces_.push_back({text_.size(), growingOffset_});
    growingOffset_ = -1;
}

void PieceCollector::take(size_t end) {
    taken_ = end;
    while (!pieces_.empty() && pieces_.front().end <= taken_)
        pieces_.pop_front();
}

void PieceCollector::compact() {
    if (taken_ == 0) return;
    text_.erase(0, taken_);
    for (Piece &p : pieces_)
        p.end -= taken_;
    taken_ = 0;
}

void PieceCollector::clear() {
    text_ = std::string();
    pieces_.clear();
    taken_ = 0;
    growingOffset_ = -1;
}

}  // namespace tfhost
