// Writing the listing in order, line by line.

#include "listing.h"

#include <cerrno>
#include <utility>

bool Listing::add(size_t index, std::string line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_[index] = std::move(line);
    known_[index] = true;
    for (; error_ == 0 && next_ < lines_.size() && known_[next_]; ++next_) {
        const std::string &text = lines_[next_];
        if (!text.empty() && !out_.write(text.data(), text.size())) error_ = errno;
        // The swap gives the line's memory back, which clear() need not do.
        std::string().swap(lines_[next_]);
    }
    return error_ == 0;
}

int Listing::writeError() {
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
}
