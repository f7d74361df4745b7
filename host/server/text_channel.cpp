/*
 * Passes text from one writing thread to one reading thread under a single mutex and condition
 * variable. Before the first read, writes queue up to four copies; after it, each write lends its
 * memory and blocks until that is consumed. Every state change notifies all waiters, who then
 * recheck their own conditions.
 */
#include "text_channel.h"

#include <cerrno>
#include <cstring>

namespace server {

bool TextChannel::write(const char *data, size_t size) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return cancelled_ || anyRead_ || pieces_.size() < kPieces; });
    if (cancelled_) {
        errno = EPIPE;
        return false;
    }
    if (anyRead_) return lend(hold, data, size);
    // Its buffer is one the reader has emptied where there is one, and the
    // copy is made outside the lock.
    std::string piece;
    if (!spare_.empty()) {
        piece.swap(spare_.back());
        spare_.pop_back();
    }
    // This gap relies on a single writer: a second could fill the room found above. If reading
    // starts meanwhile, the piece still queues and is read before anything lent.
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
    changed_.wait(hold, [&] { return cancelled_ || lentSize_ == 0; });
    // Full consumption counts as success even if a cancel arrived too. Otherwise the loan is
    // withdrawn before returning, since the caller's memory may not outlive the call.
    if (lentSize_ == 0) return true;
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

size_t TextChannel::read(char *to, size_t max) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return cancelled_ || closed_ || !pieces_.empty() || lentSize_ > 0; });
    size_t n = 0;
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
    // Lent bytes follow the queued ones to keep the order. A loan of 10000 read 4096 at a time
    // goes as 4096, 4096 and 1808.
    if (n < max && pieces_.empty() && lentSize_ > 0) {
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
    // Call this before the first read, because later writes lend and add no pieces.
    changed_.wait(hold, [&] { return closed_ || pieces_.size() >= kPieces; });
}

bool TextChannel::holdsEverything(uint64_t *size) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!closed_ || anyRead_) return false;
    *size = 0;
    for (const std::string &piece : pieces_)
        *size += piece.size();
    return true;
}

void TextChannel::cancel() {
    std::lock_guard<std::mutex> hold(lock_);
    cancelled_ = true;
    changed_.notify_all();
}

}  // namespace server
