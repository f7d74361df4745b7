/*
 * Replays the input on a fresh stream up to each break in turn, saves there, and compares two
 * continuations, one read straight on and one read after restoring, with the tail of an
 * uninterrupted reading.
 */
#include "resume.h"

#include <gtest/gtest.h>

#include "stream.h"

std::vector<std::string> chunksOf(const std::string &input, uint32_t charset) {
    Stream s(input, charset);
    s.rec.showReadSetup = false;
    return s.readChunks(input.size() + 2);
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
        std::vector<std::string> first = s.readChunks(all.size());
        s.restore(mark);
        std::vector<std::string> again = s.readChunks(all.size());
        // With three chunks and k = 1, both continuations must equal the last two.
        std::vector<std::string> expected(all.begin() + static_cast<long>(k), all.end());
        EXPECT_EQ(first, expected) << "saved at break " << k;
        EXPECT_EQ(again, expected) << "returned to break " << k;
    }
}
