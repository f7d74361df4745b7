// The host's vector kernels at every level this processor runs, each against
// its plain twin: narrowing ASCII units, counting U+FFFD, measuring UTF-8 (for
// Python's str), and the UTF-16 to UTF-8 writer built on them. The builds
// pinned to a level run these too, and check that the library chose that
// level.

#include "vector/host_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "output/utf8_output.h"

namespace {

std::vector<const tfhost::HostKernels *> levelsHere() {
    const tfhost::HostKernels *levels[4];
    size_t n = tfhost::hostKernelLevels(levels);
    return std::vector<const tfhost::HostKernels *>(levels, levels + n);
}

TEST(HostKernels, EveryLevelIsNamedAndTheChosenOneRunsHere) {
    std::vector<std::string> names;
    for (const tfhost::HostKernels *level : levelsHere())
        names.push_back(level->name);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "plain");
    EXPECT_EQ(names[1], "sse2");
#if defined(TF_SIMD_LEVEL) && TF_SIMD_LEVEL >= 0
    const char *pinned[] = {"plain", "sse2", "avx2", "avx512"};
    EXPECT_STREQ(tfhost::hostKernels().name, pinned[TF_SIMD_LEVEL]);
#else
    EXPECT_STREQ(tfhost::hostKernels().name, names.back().c_str());
#endif
}

// Lengths up to a few of the widest level's steps (64 units, four vectors a
// step where the count runs), so every width's loop and tail is reached.
const size_t kMostLength = 4 * 64 * 2 + 40;

TEST(HostKernels, NarrowAsciiOfEachLevelAgreesWithItsTwin) {
    std::mt19937 rng(5);
    for (const tfhost::HostKernels *level : levelsHere()) {
        for (size_t n = 0; n <= kMostLength; ++n) {
            for (int round = 0; round < 8; ++round) {
                std::vector<uint16_t> units(n);
                for (uint16_t &u : units)
                    u = static_cast<uint16_t>(rng() % 0x7F);
                // One unit that stops the run, at any place, of any size past ASCII.
                if (n > 0 && round > 0) {
                    const uint16_t stops[] = {0x80, 0xFF, 0x100, 0x17F, 0x3042, 0xFFFF};
                    units[rng() % n] = stops[rng() % 6];
                }
                std::string fast(n, '\0'), plain(n, '\0');
                size_t k = level->narrowAscii(units.data(), n, &fast[0]);
                ASSERT_EQ(k, tfhost::narrowAsciiPlain(units.data(), n, &plain[0]))
                    << level->name << " " << n;
                ASSERT_EQ(fast.substr(0, k), plain.substr(0, k)) << level->name << " " << n;
            }
        }
    }
}

TEST(HostKernels, CountOfReplacementsOfEachLevelAgreesWithItsTwin) {
    // U+FFFD at every alignment, beside other three-byte characters of lead 0xEF.
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += std::string(static_cast<size_t>(i % 37), 'x');
        text += i % 3 == 0 ? "\xEF\xBC\x8C" : "\xEF\xBF\xBD";
    }
    // Every size up to a few steps of the widest level, and the whole text.
    for (const tfhost::HostKernels *level : levelsHere())
        for (size_t start = 0; start < 70; ++start) {
            std::vector<size_t> sizes;
            for (size_t size = 0; size <= 300; ++size)
                sizes.push_back(size);
            sizes.push_back(text.size() - start);
            for (size_t size : sizes)
                ASSERT_EQ(level->countReplacements(text.data() + start, size),
                          tfhost::countReplacementsPlain(text.data() + start, size))
                    << level->name << " " << start << " " << size;
        }
}

TEST(HostKernels, MeasureUtf8OfEachLevelAgreesWithItsTwin) {
    // Characters of one to four bytes, continuation bytes astray, and the
    // leads that mark each width.
    const std::vector<std::string> pieces = {
        "a",    "\xC3\xA9", "\xC4\x80", "\xE3\x81\x82", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80",
        "\x80", "\xBF",     "\xC3",     "\xF4"};
    std::mt19937 rng(7);
    for (const tfhost::HostKernels *level : levelsHere())
        for (size_t n = 0; n <= kMostLength; ++n)
            for (int round = 0; round < 4; ++round) {
                std::string text;
                while (text.size() < n)
                    text += rng() % 8 == 0 ? pieces[rng() % pieces.size()] : std::string("x");
                text.resize(n);
                // The widths held by one piece at most, so that each one shows.
                if (round == 0) text = std::string(n, 'x');
                tfhost::Utf8Widths fast, plain;
                const uint8_t *p = reinterpret_cast<const uint8_t *>(text.data());
                ASSERT_EQ(level->measureUtf8(p, n, &fast), tfhost::measureUtf8Plain(p, n, &plain))
                    << level->name << " " << n;
                ASSERT_EQ(fast.nonAscii != 0, plain.nonAscii != 0) << level->name << " " << n;
                ASSERT_EQ(fast.pastLatin1 != 0, plain.pastLatin1 != 0) << level->name << " " << n;
                ASSERT_EQ(fast.pastBmp != 0, plain.pastBmp != 0) << level->name << " " << n;
            }
}

struct Utf16Result {
    std::string bytes;
    uint16_t held;
};

Utf16Result convert(const tfhost::HostKernels *level, const std::vector<uint16_t> &units,
                    uint16_t held) {
    std::string out(tfhost::utf16Utf8Bound(units.size()), '\0');
    char *end = level == nullptr
                    ? tfhost::utf16ToUtf8Plain(units.data(), units.size(), &held, &out[0])
                    : tfhost::utf16ToUtf8At(*level, units.data(), units.size(), &held, &out[0]);
    out.resize(static_cast<size_t>(end - out.data()));
    return {out, held};
}

void expectSameUtf16(const tfhost::HostKernels *level, const std::vector<uint16_t> &units,
                     uint16_t held, const char *what, uint32_t unit) {
    Utf16Result fast = convert(level, units, held);
    Utf16Result plain = convert(nullptr, units, held);
    ASSERT_EQ(fast.bytes, plain.bytes)
        << level->name << " " << what << " unit " << std::hex << unit;
    ASSERT_EQ(fast.held, plain.held) << level->name << " " << what << " unit " << std::hex << unit;
}

// Every unit value at places of a stretch of 21 units (a block of sixteen and
// a tail) of ASCII and of three-byte characters, the kinds the fast form takes
// many at a time, with and without a high surrogate held from before, and
// before each kind of partner; and at places of a stretch as long as the widest
// level's vectors and a tail.
TEST(Utf16ToUtf8, EachLevelMatchesThePlainFormOnEveryUnit) {
    const uint16_t backgrounds[] = {'a', 0x4E00};
    const uint16_t partners[] = {0xDC00, 0xDFFF, 0xD800, 'a', 0x4E00};
    for (const tfhost::HostKernels *level : levelsHere()) {
        for (uint32_t unit = 0; unit < 0x10000; ++unit) {
            for (uint16_t held : {uint16_t{0}, uint16_t{0xDBFF}}) {
                expectSameUtf16(level, {static_cast<uint16_t>(unit)}, held, "alone", unit);
                for (uint16_t background : backgrounds)
                    for (size_t at : {0, 5, 7, 8, 13, 15, 16, 18, 20}) {
                        std::vector<uint16_t> units(21, background);
                        units[at] = static_cast<uint16_t>(unit);
                        expectSameUtf16(level, units, held, "in a stretch", unit);
                    }
            }
            for (uint16_t partner : partners) {
                std::vector<uint16_t> units(9, 'a');
                units[7] = static_cast<uint16_t>(unit);
                units[8] = partner;
                expectSameUtf16(level, units, 0, "across a stretch's end", unit);
            }
            if (unit % 7 == 0) {
                std::vector<uint16_t> units(64 + 33, 'a');
                units[unit % units.size()] = static_cast<uint16_t>(unit);
                expectSameUtf16(level, units, 0, "in a long stretch", unit);
            }
        }
    }
}

}  // namespace
