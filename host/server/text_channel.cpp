/*
 * Passes text in order from one writing thread to one reading thread. The shared state is guarded
 * by lock_, and both sides wait on changed_. Unread text can lie in three places, oldest first:
 * pieces_, then overflow_, then the lent piece. read drains them in that order, and write must not
 * put newer text ahead of older. anyRead_ marks the switch from queuing copies to lending.
 */
#include "text_channel.h"

#include <cerrno>
#include <cstring>

namespace server {

constexpr std::chrono::milliseconds TextChannel::kLendWait;

bool TextChannel::write(const char *data, size_t size) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return cancelled_ || anyRead_ || pieces_.size() < kPieces; });
    if (cancelled_) {
        errno = EPIPE;
        return false;
    }
    if (anyRead_) {
        // Behind a reader that has fallen back, pieces join the spool.
        if (overflowing() && overflow_.write(data, size)) {
            changed_.notify_all();
            return true;
        }
        return lend(hold, data, size);
    }
    // Its buffer is one the reader has emptied where there is one, and the
    // copy is made outside the lock.
    std::string piece;
    if (!spare_.empty()) {
        piece.swap(spare_.back());
        spare_.pop_back();
    }
    // While the lock is open the reader may begin, yet the piece still belongs in pieces_: the
    // writer has put nothing behind it, and read empties pieces_ first. This relies on there being
    // a single writer.
    hold.unlock();
    piece.assign(data, size);
    hold.lock();
    pieces_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
}

bool TextChannel::lend(std::unique_lock<std::mutex> &hold, const char *data, size_t size) {
    lent_ = data;
    lentSize_ = size;
    changed_.notify_all();
    bool taken = changed_.wait_for(hold, kLendWait, [&] { return cancelled_ || lentSize_ == 0; });
    // Not taken in time: what is left goes to the spool, unless the spool
    // is already behind it or cannot take it; then the piece waits.
    if (!taken && !overflowing() && overflow_.write(lent_, lentSize_)) {
        // read moves lent_ and lentSize_ on as it copies, so of a 100000-byte piece with 40000
        // taken, just the last 60000 were spooled.
        lent_ = nullptr;
        lentSize_ = 0;
        return true;
    }
    changed_.wait(hold, [&] { return cancelled_ || lentSize_ == 0; });
    if (lentSize_ == 0) return true;
    // The memory is the caller's again after the return, so the reader must not find it here.
    lent_ = nullptr;
    lentSize_ = 0;
    errno = EPIPE;
    return false;
}

void TextChannel::close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    changed_.notify_all();
}

size_t TextChannel::readOverflow(char *to, size_t max) {
    ssize_t n = overflow_.readAt(overflowRead_, to, max);
    if (n <= 0) {
        // The spool's file cannot be read back: the text cannot go on whole.
        broken_ = true;
        cancelled_ = true;
        return 0;
    }
    overflowRead_ += static_cast<uint64_t>(n);
    if (!overflowing()) {
        // The reader has caught up: emptying the spool lets the next write lend again.
        overflow_.clear();
        overflowRead_ = 0;
    }
    return static_cast<size_t>(n);
}

size_t TextChannel::read(char *to, size_t max) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] {
        return cancelled_ || closed_ || !pieces_.empty() || overflowing() || lentSize_ > 0;
    });
    if (cancelled_) return 0;
    size_t n = 0;
    // With max 100 and pieces of 60 and 80 bytes, this copies 60, drops the first piece, copies 40
    // and leaves offset_ at 40.
    while (n < max && !pieces_.empty()) {
        const std::string &piece = pieces_.front();
        size_t take = std::min(max - n, piece.size() - offset_);
        std::memcpy(to + n, piece.data() + offset_, take);
        n += take;
        offset_ += take;
        if (offset_ == piece.size()) {
            if (spare_.size() < kPieces) spare_.push_back(std::move(pieces_.front()));
            pieces_.pop_front();
            offset_ = 0;
        }
    }
    if (n < max && pieces_.empty() && overflowing()) n += readOverflow(to + n, max - n);
    if (n < max && pieces_.empty() && !overflowing() && lentSize_ > 0) {
        // The lock is held and the writer still waits in lend, so its memory stays valid during
        // the copy.
        size_t take = std::min(max - n, lentSize_);
        std::memcpy(to + n, lent_, take);
        n += take;
        lent_ += take;
        lentSize_ -= take;
    }
    anyRead_ = anyRead_ || n > 0;
    changed_.notify_all();
    return n;
}

void TextChannel::waitClosedOrFull() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return closed_ || pieces_.size() >= kPieces; });
}

bool TextChannel::holdsEverything(uint64_t *size) {
    std::lock_guard<std::mutex> hold(lock_);
    // Before the first read nothing is lent or spooled, so once closed the pieces are the whole
    // text.
    if (!closed_ || anyRead_) return false;
    *size = 0;
    for (const std::string &piece : pieces_)
        *size += piece.size();
    return true;
}

std::string TextChannel::takeEverything() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string text;
    if (pieces_.size() == 1) {
        text.swap(pieces_.front());
    } else {
        for (const std::string &piece : pieces_)
            text += piece;
    }
    pieces_.clear();
    // Taking the text counts as a read, so holdsEverything is false from here on.
    anyRead_ = true;
    return text;
}

void TextChannel::cancel() {
    std::lock_guard<std::mutex> hold(lock_);
    cancelled_ = true;
    changed_.notify_all();
}

bool TextChannel::broken() {
    std::lock_guard<std::mutex> hold(lock_);
    return broken_;
}

}  // namespace server
