// The bulk read paths against the byte-at-a-time reference build of the same
// filter: for every input, buffer size, host read size and way of stopping,
// the host must receive exactly the same calls.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "textfilter.h"

namespace {

void expectSameCalls(const std::string &name, const std::string &input, uint32_t charset) {
    const Api &reference = referenceApi(TEXTFILTER_REFERENCE_LIBRARY);
    ASSERT_NE(reference.open, nullptr) << dlerror();
    const Run runs[] = {{1, 0, false}, {1, 0, true},   {1, 1, true},
                        {2, 7, false}, {64, 0, false}, {1, 333, true}};
    for (const Run &r : runs) {
        std::string bulk = transcript(linkedApi(), input, charset, r);
        std::string expected = transcript(reference, input, charset, r);
        ASSERT_EQ(bulk, expected) << name << " charset " << std::hex << charset << " buffer "
                                  << std::dec << r.kib << " KiB, reads of " << r.readChunk;
    }
}

std::string randomText(std::mt19937 &rng, size_t n, const std::vector<uint8_t> &alphabet) {
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += static_cast<char>(alphabet[pick(rng)]);
    return out;
}

std::vector<uint8_t> range(int first, int last) {
    std::vector<uint8_t> v;
    for (int b = first; b <= last; ++b)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const uint32_t kCharsets[] = {CS_UTF8,     CS_UTF16LE,  CS_UTF16BE, CS_SHIFTJIS, CS_GBK,
                              CS_UHC,      CS_BIG5,     CS_EUCJP,   CS_JIS,      0x800B0000u,
                              0x40250100u, 0x10000100u, 0x14E40100u};

TEST(BulkPaths, MatchTheReferenceOnFuzzFindings) {
    // An EUC-JP file under an ISO-2022-JP designation, where 0x8E is a lead
    // byte but the single shift comes first; and the same after ESC ( B,
    // where no set has lead bytes.
    std::string designated = std::string("\x1B$B") + std::string(40, '\x91') + "\x8E\xD7\xDB\xD5\n";
    std::string released = std::string("\x1B(B") + std::string(40, 'x') + "\x8E\xB1xyz\n";
    expectSameCalls("single shift under a designation", designated, CS_EUCJP);
    expectSameCalls("single shift after ESC ( B", released, CS_EUCJP);
    // 0x7F leads under a designation, also inside a katakana shift.
    std::string del = std::string("\x1B$B") + std::string(20, 'A') + "\x7F\xCA,\x1B(I" +
                      std::string(20, '1') + "\x7F\x01\xE2S\n";
    expectSameCalls("DEL under a designation", del, 0x7u);
}

TEST(BulkPaths, MatchTheReferenceOnRandomBytes) {
    std::mt19937 rng(42);
    for (uint32_t cs : kCharsets)
        for (int i = 0; i < 3; ++i)
            expectSameCalls("random", randomText(rng, 5000, range(0, 255)), cs);
}

TEST(BulkPaths, MatchTheReferenceOnMostlyPlainTextWithEveryControlByte) {
    std::mt19937 rng(7);
    // Mostly printable text, every control byte, every lead and high byte, and
    // UTF-8 and UTF-16 specials; long stretches cross buffer boundaries.
    std::vector<uint8_t> plain = range(0x20, 0x7E);
    std::vector<uint8_t> mix =
        plain + plain + plain + plain + range(0, 0x1F) + range(0x80, 0xFF) +
        std::vector<uint8_t>{0xE2, 0x80, 0xA8, 0xA9, 0xEF, 0xBB, 0xBF, 0xD8, 0xDC, 0xFD, 0xD0,
                             0x1B, 0x24, 0x28, 0x42, 0x49, 0x8E, 0x15, 0x25, 0x0D, 0x0A};
    for (uint32_t cs : kCharsets)
        for (int i = 0; i < 3; ++i)
            expectSameCalls("mixed", randomText(rng, 9000, mix), cs);
}

TEST(BulkPaths, MatchTheReferenceOnDoubleByteText) {
    // Long runs of double-byte characters broken by bytes of every value,
    // lines of every length: the pairing takes eight characters at a time
    // and must stop exactly where the rules do.
    struct Set {
        uint32_t cs;
        std::string prefix;
        std::vector<uint8_t> leads;
    };
    const Set sets[] = {
        {CS_SHIFTJIS, "", range(0x81, 0x9F) + range(0xE0, 0xFC)},
        {CS_GBK, "", range(0x80, 0xFF)},
        {CS_UHC, "", range(0x80, 0xFE)},
        {CS_BIG5, "", range(0xA0, 0xFA)},
        {CS_EUCJP, "", range(0xA0, 0xFF)},
        {CS_EUCJP, "\x1B$B", range(0x21, 0x7E) + range(0x8D, 0x8F)},
        {0x7u, "\x1B$B", range(0x21, 0x7E)},
    };
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> anyByte(1, 255);
    for (const Set &set : sets) {
        std::uniform_int_distribution<size_t> lead(0, set.leads.size() - 1);
        std::string text = set.prefix;
        for (int i = 0; i < 20000; ++i) {
            int roll = percent(rng);
            if (roll < 90) {
                text += static_cast<char>(set.leads[lead(rng)]);
                text += static_cast<char>(anyByte(rng));
            } else if (roll < 98) {
                text += static_cast<char>(anyByte(rng));
            } else {
                text += roll == 98 ? "\n" : "\r\n";
            }
        }
        expectSameCalls("double-byte text", text, set.cs);
    }
}

TEST(BulkPaths, MatchTheReferenceOnWordsOfPairsBetweenSpaces) {
    // Words of double-byte characters between spaces and punctuation, as
    // Korean has them, with trails of every allowed range (ASCII letters
    // among them), now and then a byte that stops the fast path, and lines of
    // every length up to past the line limit.
    struct Set {
        uint32_t cs;
        std::vector<uint8_t> leads, trails;
    };
    const Set sets[] = {
        {CS_UHC, range(0xB0, 0xC8) + range(0x81, 0x82), range(0xA1, 0xFE) + range(0x41, 0x5A)},
        {CS_GBK, range(0xB0, 0xF7), range(0xA1, 0xFE) + range(0x40, 0x7E)},
        {CS_SHIFTJIS, range(0x81, 0x84) + range(0x88, 0x9F), range(0x40, 0x7E) + range(0x80, 0xFC)},
        {CS_BIG5, range(0xA4, 0xC6), range(0xA1, 0xFE) + range(0x40, 0x7E)},
    };
    const std::string singles = " .,!?()<>=\"/azAZ09~";
    std::mt19937 rng(23);
    for (const Set &set : sets) {
        std::string text;
        for (int line = 0; line < 400; ++line) {
            int words = static_cast<int>(rng() % (line % 50 == 0 ? 400 : 20));
            for (int w = 0; w < words; ++w) {
                for (int k = 1 + static_cast<int>(rng() % 5); k > 0; --k) {
                    text += static_cast<char>(set.leads[rng() % set.leads.size()]);
                    text += static_cast<char>(set.trails[rng() % set.trails.size()]);
                }
                text += singles[rng() % singles.size()];
                if (rng() % 150 == 0) text += "\t\x80\xFF\x7F\x01"[rng() % 5];
            }
            text += rng() % 3 == 0 ? "\r\n" : "\n";
        }
        expectSameCalls("words of pairs", text, set.cs);
    }
}

TEST(BulkPaths, MatchTheReferenceOnIllFormedUtf8) {
    // Well-formed sequences beside every continuation bound, cut sequences,
    // stray bytes and long plain stretches, in random order: the validating
    // bulk path must stop, and the reader step back, exactly where the rules
    // do, across window boundaries and with host reads of one byte; and pairs
    // at every place around the chunk limit.
    const std::vector<std::string> pieces = {
        "a",
        "abcdefghijklmnopqrstuvwxyz",
        "\n",
        "\r\n",
        "\t",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99",
        "\xC3\xA9",
        "\xC2\x80",
        "\xDF\xBF",
        "\xC1\xBF",
        "\xE0\xA0\x80",
        "\xE0\x9F\xBF",
        "\xED\x9F\xBF",
        "\xED\xA0\x80",
        "\xEF\xBF\xBF",
        "\xE3\x81",
        "\xE3",
        "\xF0\x90\x80\x80",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF0\x9F\x98\x80",
        "\xF0\x9F\x98",
        "\x80",
        "\xBF",
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "\xE2\x80\xA8",
        "\xE2\x80\xA9",
        "\xEF\xBB\xBF"};
    std::mt19937 rng(13);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::string text;
    while (text.size() < 12000) {
        size_t i = pick(rng);
        // Mostly plain text, so bad bytes fall inside the bulk stretches.
        text += pieces[rng() % 3 == 0 ? i : i % 6];
    }
    expectSameCalls("ill-formed utf-8", text, CS_UTF8);
    std::string pairs;
    for (int length = 2040; length <= 2050; ++length)
        pairs += std::string(static_cast<size_t>(length), 'a') + "\xF0\x9F\x98\x80\n" +
                 std::string(static_cast<size_t>(length) / 3, '\t') +
                 "\xF0\x9F\x98\x80"
                 "b\n";
    expectSameCalls("utf-8 pairs at the limit", pairs, CS_UTF8);
}

TEST(BulkPaths, MatchTheReferenceOnUtf16Lines) {
    // Lines of plain units of every length, ended by CR, LF and both pairs,
    // with now and then a unit that needs a look: the whole line at once
    // must stop exactly where the unit-by-unit loop does.
    const uint16_t looks[] = {0x0009, 0x2028, 0x2029, 0xFEFF, 0xD83D, 0xDE00,
                              0xFDD0, 0x0001, 0x000B, 0x0085, 0xFFFE};
    const char *const ends[] = {"\n", "\r", "\r\n", "\n\r", "\n\n", "\r\r\n"};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> plain(0x3041, 0x9FA0);
    std::uniform_int_distribution<size_t> pickLook(0, sizeof looks / sizeof looks[0] - 1);
    std::uniform_int_distribution<size_t> pickEnd(0, sizeof ends / sizeof ends[0] - 1);
    std::uniform_int_distribution<int> length(0, 60);
    std::vector<uint16_t> units;
    for (int line = 0; line < 700; ++line) {
        int n = line % 50 == 0 ? 2040 + length(rng) % 12 : length(rng);
        for (int i = 0; i < n; ++i)
            units.push_back(percent(rng) < 2 ? looks[pickLook(rng)]
                                             : static_cast<uint16_t>(plain(rng)));
        for (const char *e = ends[pickEnd(rng)]; *e != 0; ++e)
            units.push_back(static_cast<uint8_t>(*e));
    }
    std::string le, be;
    for (uint16_t u : units) {
        le += static_cast<char>(u & 0xFF);
        le += static_cast<char>(u >> 8);
        be += static_cast<char>(u >> 8);
        be += static_cast<char>(u & 0xFF);
    }
    expectSameCalls("utf-16le lines", le, CS_UTF16LE);
    expectSameCalls("utf-16be lines", be, CS_UTF16BE);
}

TEST(BulkPaths, MatchTheReferenceAtEveryLimitAndBoundary) {
    // Plain stretches whose end, and whose special byte, fall at every offset
    // around the readers' limits and the 1 KiB buffer boundary.
    for (int length = 1014; length <= 1034; ++length) {
        // A lead byte or single shift cut off with a byte it takes or gives back.
        for (const char *tail :
             {"\n", "\r\n", "\t", "\x82\xA0", "\xE3\x81\x82", "\x15", "\x3D\xD8\x00\xDE",
              "\x1B$B0!", "\x82 ", "\x82\n", "\xA4\xA2", "\x8E\xB1", "\x8E\xE0"}) {
            std::string line(static_cast<size_t>(length), 'a');
            std::string text = line + tail + line + tail + std::string(2100, 'b') + tail;
            for (uint32_t cs :
                 {CS_UTF8, CS_UTF16LE, CS_SHIFTJIS, CS_EUCJP, 0x40250100u, 0x14E40100u})
                expectSameCalls("limit " + std::to_string(length), text, cs);
        }
    }
    // Double-byte and UTF-8 text in long lines.
    std::string sjis, utf8, ebcdic;
    for (int i = 0; i < 3000; ++i) {
        sjis += "\x82\xA0\x93\xFA";
        utf8 += "\xE6\x97\xA5\xE6\x9C\xAC";
        ebcdic += "\xC1\xC2\x40";
        if (i % 37 == 0) sjis += "ab\r\n", utf8 += "x\n", ebcdic += "\x15";
    }
    expectSameCalls("shift-jis lines", sjis, CS_SHIFTJIS);
    expectSameCalls("utf-8 lines", utf8, CS_UTF8);
    expectSameCalls("ebcdic lines", ebcdic, 0x40250100u);
}

}  // namespace
