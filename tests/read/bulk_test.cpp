// The lane helpers and scan kernels of the bulk read paths: the vector forms
// of every level this processor runs and their plain-code twins give the
// same answers.

#include "bulk.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "scan_kernels.h"

namespace {

// Compares the vector code of the bulk read paths with its plain counterparts. The lane helpers
// are checked first; then each kernel runs at each vector level that the build contains and the
// processor supports, on the same random input as its plain twin. Both must stop at the same place
// and produce the same output up to there. The random generators have fixed seeds, so a failing
// round comes back in the next run.
TEST(BulkLanes, ByteBitsAgreeWithTheLanesInEveryForm) {
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
        // The first sixteen rounds set one lane at a time, so that each is tried alone; later
        // rounds use random patterns.
        uint32_t want = round < 16 ? 1u << round : rng() & 0xFFFF;
        Bytes16 mask;
        for (int lane = 0; lane < 16; ++lane)
            mask[lane] = (want >> lane & 1) ? 0xFF : 0;
        ASSERT_EQ(byteBitsPortable(mask), want) << std::hex << want;
        ASSERT_EQ(byteBits(mask), want) << std::hex << want;
        // A comparison of 16-bit lanes sets both bytes of a lane.
        Units8 units;
        // A matching 16-bit lane contributes two bits, so lane 3 adds 3 << 6, or 0xC0. Only the
        // low eight bits of want are used here.
        uint32_t wantWide = 0;
        for (int lane = 0; lane < 8; ++lane) {
            units[lane] = (want >> lane & 1) ? 0xD800 : 0x3042;
            if (want >> lane & 1) wantWide |= 3u << (2 * lane);
        }
        auto wide = units == 0xD800;
        ASSERT_EQ(byteBitsPortable(wide), wantWide) << std::hex << want;
        ASSERT_EQ(byteBits(wide), wantWide) << std::hex << want;
    }
    // The result is the lowest set bit divided by the bytes per lane: 0x0100 has bit 8, and 8 / 1
    // is 8. 0x0C00 starts at bit 10, and 10 / 2 is lane 5.
    EXPECT_EQ(firstSetLane(0x0100, 1), 8);
    EXPECT_EQ(firstSetLane(0x0C00, 2), 5);
}

// Bytes for a kernel: mostly from plain, now and then any byte, so stops fall
// at every lane and tail position.
std::vector<uint8_t> kernelInput(std::mt19937 &rng, const std::vector<uint8_t> &plain, int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    // About one byte in 40 is random, which leaves runs long enough for the vector loops while
    // still ending them at varied places.
    for (uint8_t &b : v)
        b = rng() % 40 == 0 ? static_cast<uint8_t>(rng()) : plain[rng() % plain.size()];
    return v;
}

std::vector<uint8_t> byteRange(int first, int last) {
    std::vector<uint8_t> v;
    // The counter is an int because a byte counter would wrap after 0xFF and never leave the loop.
    for (int b = first; b <= last; ++b)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

// A kernel: from s, n elements (bytes, or units for UTF-16), output to out;
// what it answers.
using Kernel = std::function<int(const uint8_t *s, int n, uint16_t *out)>;

// The vector levels of this build that this processor runs.
std::vector<const kernels::KernelSet *> levelsHere() {
    std::vector<const kernels::KernelSet *> levels;
    // A level missing from the build is a null entry. One the processor lacks must be skipped too,
    // as its instructions would stop the program.
    for (const kernels::KernelSet *set : kernels::kVectorKernels)
        if (set != nullptr && kernels::processorRuns(set->level)) levels.push_back(set);
    return levels;
}

TEST(ScanKernels, EveryLevelOfThisBuildIsNamedAndSse2RunsEverywhere) {
    const kernels::KernelSet *sse2 = kernels::kVectorKernels[0];
    ASSERT_NE(sse2, nullptr);
    EXPECT_STREQ(sse2->name, "sse2");
    EXPECT_TRUE(kernels::processorRuns(kernels::Level::kSse2));
#if defined(__x86_64__)
    EXPECT_STREQ(kernels::kVectorKernels[1]->name, "avx2");
    EXPECT_STREQ(kernels::kVectorKernels[2]->name, "avx512");
#endif
}

TEST(ScanKernels, EachOfEachLevelAgreesWithItsPlainTwin) {
    // The lead ranges the vector tests for Shift-JIS, and its trail ranges.
    auto ranges = [](auto r, std::vector<std::pair<int, int>> bounds) {
        // The count holds the number of real ranges. The fixed places left over are filled by
        // repeating ranges from the start, so they admit no additional byte.
        r.count = static_cast<int>(bounds.size());
        for (int k = 0; k < r.kRanges; ++k) {
            const auto &range = bounds[static_cast<size_t>(k) % bounds.size()];
            r.set(k, range.first, range.second);
        }
        return r;
    };
    const auto leads =
        ranges(kernels::LeadRanges{}, {{0x81, 0x84}, {0x87, 0x9F}, {0xE0, 0xEA}, {0xF0, 0xFC}});
    const auto trails = ranges(kernels::TrailRanges{}, {{0x40, 0x7E}, {0x80, 0xFC}});
    // Both tests use the same ranges and differ only in the last flag, so the branch it selects is
    // exercised separately from the ranges.
    const kernels::PairTest shiftJis{leads, trails, false}, eucJp{leads, trails, true};
    const kernels::KernelSet &plain = kernels::kPlainKernels;
    // The line kernel writes bytes while the others write 16-bit units. This wrapper widens its
    // output, so that all of them fit one signature.
    auto lineBytes = [](auto kernel) {
        return [kernel](const uint8_t *s, int n, uint16_t *out) {
            // One element more than n keeps the buffer from being empty when n is 0.
            std::vector<uint8_t> copied(static_cast<size_t>(n) + 1);
            int k = kernel(s, n, copied.data());
            for (int i = 0; i < k; ++i)
                out[i] = copied[static_cast<size_t>(i)];
            return k;
        };
    };
    struct Case {
        const char *name;
        Kernel vector, plain;
        std::vector<uint8_t> alphabet;
        int bytesPerElement;
        // The pair kernels answer in bytes but write one unit per pair, so an answer of 10 means 5
        // units to compare.
        int bytesPerUnit = 1;  // bytes that make one unit of the answer
    };
    for (const kernels::KernelSet *level : levelsHere()) {
        const kernels::KernelSet &v = *level;
        // Each alphabet consists mainly of bytes its kernel passes over, so runs become long. The
        // entries hold references to v and must not outlive this turn of the loop.
        const Case cases[] = {
            {"ascii", v.asciiRun, plain.asciiRun, byteRange(0x20, 0x7E), 1},
            {"utf-16le", v.utf16RunLE, plain.utf16RunLE, byteRange(0x30, 0x9F), 2},
            {"utf-16be", v.utf16RunBE, plain.utf16RunBE, byteRange(0x30, 0x9F), 2},
            {"ebcdic", v.ebcdicRun, plain.ebcdicRun, byteRange(0x40, 0xFE), 1},
            {"line bytes", lineBytes(v.lineBytesRun), lineBytes(plain.lineBytesRun),
             byteRange(0x01, 0xFF), 1},
            {"single bytes",
             [&](auto s, int n, auto out) { return v.singleByteRun(s, n, true, out); },
             [&](auto s, int n, auto out) { return plain.singleByteRun(s, n, true, out); },
             byteRange(0x20, 0xFF), 1},
            {"printable ascii",
             [&](auto s, int n, auto out) { return v.singleByteRun(s, n, false, out); },
             [&](auto s, int n, auto out) { return plain.singleByteRun(s, n, false, out); },
             byteRange(0x20, 0x7E), 1},
            {"pairs", [&](auto s, int n, auto out) { return v.pairRun(s, n, shiftJis, out); },
             [&](auto s, int n, auto out) { return plain.pairRun(s, n, shiftJis, out); },
             byteRange(0x7E, 0x9F), 1, 2},
            {"pairs in EUC-JP",
             [&](auto s, int n, auto out) { return v.pairRun(s, n, eucJp, out); },
             [&](auto s, int n, auto out) { return plain.pairRun(s, n, eucJp, out); },
             byteRange(0x7E, 0x9F), 1, 2},
        };
        // Lengths up to a few of the widest level's steps, so that every
        // width's loop and its tail are reached.
        std::mt19937 rng(9);
        for (const Case &c : cases) {
            for (int round = 0; round < 3000; ++round) {
                int n = static_cast<int>(rng() % 300);
                // n counts elements, so UTF-16 needs twice as many bytes.
                std::vector<uint8_t> input = kernelInput(rng, c.alphabet, n * c.bytesPerElement);
                // Both outputs start with the same fill and have one spare element, which also
                // covers n = 0.
                std::vector<uint16_t> fast(static_cast<size_t>(n) + 1, 0xAAAA), twin = fast;
                int k = c.vector(input.data(), n, fast.data());
                // The stopping place is compared first, because the length of the output to
                // compare follows from it.
                ASSERT_EQ(k, c.plain(input.data(), n, twin.data()))
                    << v.name << " " << c.name << " round " << round;
                ASSERT_LE(k, n) << c.name;
                // Cut to the units that belong to the answer; what a kernel leaves in the buffer
                // beyond them is not compared.
                fast.resize(static_cast<size_t>(k / c.bytesPerUnit));
                twin.resize(static_cast<size_t>(k / c.bytesPerUnit));
                ASSERT_EQ(fast, twin) << v.name << " " << c.name << " round " << round;
            }
        }
    }
}

// The three-byte kernel on sequences of CJK characters among those it must
// stop at (the separators, the byte-order mark, a surrogate, an overlong
// form, a two-byte character), with a byte changed now and then.
TEST(ScanKernels, ThreeByteRunOfEachLevelAgreesWithItsPlainTwin) {
    // Each entry is three bytes long, the two-byte character being padded with a space, so the
    // sequences after it stay in step.
    const char *const stops[] = {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xEF\xBB\xBF",
                                 "\xED\xA0\x80", "\xE0\x9F\xBF", "\xD0\x96\x20"};
    // Includes values close to the stops: E2 80 AA directly follows the two separators, E0 A0 80
    // is the lowest valid three-byte form, and EF BF BF lies just above the byte-order mark's
    // range of lead bytes EF BB.
    const char *const plain[] = {"\xE3\x81\x82", "\xE6\x97\xA5", "\xEF\xBC\x81",
                                 "\xE0\xA0\x80", "\xEF\xBF\xBF", "\xE2\x80\xAA"};
    for (const kernels::KernelSet *level : levelsHere()) {
        std::mt19937 rng(13);
        for (int round = 0; round < 5000; ++round) {
            // Counts sequences rather than bytes; the kernel receives this number and writes at
            // most one unit for each.
            int count = static_cast<int>(rng() % 40);
            std::string text;
            for (int k = 0; k < count; ++k)
                text += rng() % 30 == 0 ? stops[rng() % 6] : plain[rng() % 6];
            // In about a quarter of the rounds one byte is overwritten, which can damage a lead or
            // a trail. The test for empty text avoids a division by zero.
            if (!text.empty() && rng() % 4 == 0)
                text[rng() % text.size()] = static_cast<char>(rng());
            text += static_cast<char>(rng());  // the byte the last read takes beside its sequence
            std::vector<uint8_t> input(text.begin(), text.end());
            std::vector<uint16_t> fast(static_cast<size_t>(count), 0xAAAA), twin = fast;
            int k = level->threeByteRun(input.data(), count, fast.data());
            ASSERT_EQ(k, kernels::threeByteRunPlain(input.data(), count, twin.data()))
                << level->name << " round " << round;
            fast.resize(static_cast<size_t>(k));
            twin.resize(static_cast<size_t>(k));
            ASSERT_EQ(fast, twin) << level->name << " round " << round;
        }
    }
}

// The mixed kernel on text made of printable ASCII and pairs, with a stray
// byte now and then, in Unified Hangul (trails among the ASCII letters) and
// in a set whose trails are all high.
TEST(ScanKernels, MixedRunOfEachLevelAgreesWithItsPlainTwin) {
    auto ranges = [](auto r, std::vector<std::pair<int, int>> bounds) {
        r.count = static_cast<int>(bounds.size());
        for (int k = 0; k < r.kRanges; ++k) {
            const auto &range = bounds[static_cast<size_t>(k) % bounds.size()];
            r.set(k, range.first, range.second);
        }
        return r;
    };
    // In this set the trails overlap the ASCII letters: 0x41 is a letter alone but a trail after
    // 0xB0. A byte can therefore be judged only together with what comes before it.
    const auto hangulLeads = ranges(kernels::LeadRanges{}, {{0x81, 0xFE}});
    const auto hangulTrails =
        ranges(kernels::TrailRanges{}, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}});
    // The gap at 0xC9 gives the kernel a high byte that is no lead.
    const auto highLeads = ranges(kernels::LeadRanges{}, {{0xA1, 0xC8}, {0xCA, 0xFD}});
    const auto highTrails = ranges(kernels::TrailRanges{}, {{0xA1, 0xFE}});
    const kernels::PairTest hangul{hangulLeads, hangulTrails, false},
        high{highLeads, highTrails, true};
    struct Case {
        const char *name;
        // Holds a reference, so the two pair tests declared above must outlive the table.
        const kernels::PairTest &test;
        std::vector<uint8_t> singles, leads, trails;
    };
    // The samples include the ends of ranges, such as 0x81, 0xFE and 0x5A, where a comparison
    // wrong by one would show.
    const Case cases[] = {
        {"hangul",
         hangul,
         {' ', 'A', '.', 'z'},
         {0x81, 0xB0, 0xC8, 0xFE},
         {0x41, 0x5A, 0x61, 0x81, 0xA1, 0xFE}},
        {"high trails", high, {' ', '~', 'q'}, {0xA1, 0xB0, 0xC8, 0xFD}, {0xA1, 0xC0, 0xFE}},
    };
    for (const kernels::KernelSet *level : levelsHere()) {
        std::mt19937 rng(11);
        for (const Case &c : cases) {
            for (int round = 0; round < 5000; ++round) {
                std::vector<uint8_t> input;
                int n = static_cast<int>(rng() % 300);
                // Sets the mixture for the round: 1 gives single bytes throughout, apart from
                // strays, and 8 gives mostly pairs.
                int spaceEvery = 1 + static_cast<int>(rng() % 8);
                while (static_cast<int>(input.size()) < n) {
                    // A stray byte may be a lead that takes the next byte as its trail, which
                    // shifts the pairing of what follows.
                    if (rng() % 97 == 0) {
                        input.push_back(static_cast<uint8_t>(rng()));
                    } else if (rng() % static_cast<unsigned>(spaceEvery) == 0) {
                        input.push_back(c.singles[rng() % c.singles.size()]);
                    } else {
                        // A pair adds two bytes at once, so the input can end one byte longer than
                        // n.
                        input.push_back(c.leads[rng() % c.leads.size()]);
                        input.push_back(c.trails[rng() % c.trails.size()]);
                    }
                }
                // Takes the true length, so that a last pair is not cut in half.
                n = static_cast<int>(input.size());
                std::vector<uint16_t> fast(static_cast<size_t>(n) + 1, 0xAAAA), plain = fast;
                // A count cannot be -1, so a kernel that fails to report its units differs from
                // its twin.
                int fastUnits = -1, plainUnits = -1;
                // Bytes used and units written are separate answers here: one letter and one pair
                // take 3 bytes but give 2 units.
                int k = level->mixedRun(input.data(), n, c.test, fast.data(), &fastUnits);
                ASSERT_EQ(
                    k, kernels::mixedRunPlain(input.data(), n, c.test, plain.data(), &plainUnits))
                    << level->name << " " << c.name << " round " << round;
                ASSERT_LE(k, n) << c.name;
                ASSERT_EQ(fastUnits, plainUnits)
                    << level->name << " " << c.name << " round " << round;
                // The unit count, not the byte count k, sets how much output is compared.
                fast.resize(static_cast<size_t>(fastUnits));
                plain.resize(static_cast<size_t>(plainUnits));
                ASSERT_EQ(fast, plain) << level->name << " " << c.name << " round " << round;
            }
        }
    }
}

}  // namespace
