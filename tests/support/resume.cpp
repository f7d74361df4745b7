#include "resume.h"

#include <gtest/gtest.h>

#include "stream.h"

namespace {

// Read chunk by chunk to the first EndOfInput.
std::vector<std::string> remainingChunks(Stream &s, size_t limit) {
    std::vector<std::string> chunks;
    while (chunks.size() < limit) {
        s.rec.answers.assign(1, STOP_ANSWER);
        std::string events = s.read();
        chunks.push_back(events);
        if (events.size() >= 1 && events.back() == 'E') break;
    }
    return chunks;
}

}  // namespace

std::vector<std::string> chunksOf(const std::string &input, uint32_t charset) {
    Stream s(input, charset);
    s.rec.showReadSetup = false;
    return remainingChunks(s, input.size() + 2);
}

void expectEveryBreakResumes(const std::string &input, uint32_t charset) {
    const std::vector<std::string> all = chunksOf(input, charset);
    for (size_t k = 0; k < all.size(); ++k) {
        Stream s(input, charset);
        s.rec.showReadSetup = false;
        for (size_t i = 0; i < k; ++i) {
            s.rec.answers.assign(1, STOP_ANSWER);
            s.read();
        }
        auto mark = s.save();
        std::vector<std::string> first = remainingChunks(s, all.size());
        s.restore(mark);
        std::vector<std::string> again = remainingChunks(s, all.size());
        std::vector<std::string> expected(all.begin() + static_cast<long>(k), all.end());
        EXPECT_EQ(first, expected) << "saved at break " << k;
        EXPECT_EQ(again, expected) << "returned to break " << k;
    }
}
