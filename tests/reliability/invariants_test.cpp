// The invariants a host relies on, over every sample and a varied corpus for
// every reader: well-formed events, an end in bounded time, the same output
// for every buffer and read size, for stopping at every break, and for
// returning to a saved break.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "scenario.h"
#include "stream.h"
#include "tfhost.h"

namespace {

// The name goes into failure messages and the trace and need not be unique: the random entries
// below share two names between them.
struct Named {
    std::string name;
    Scenario scenario;
};

Scenario make(std::string input, uint32_t charset, uint32_t fileId = 4004) {
    Scenario s;
    s.input = std::move(input);
    s.fileCharset = charset;
    s.fileId = fileId;
    return s;
}

std::string repeat(const std::string &piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Both ends of the range are included. The distribution works on int because the standard does not
// allow it on char types. Each call moves the shared generator on, so adding or reordering calls
// changes the bytes of every later entry.
std::string randomBytes(std::mt19937 &rng, size_t n, int low = 0, int high = 255) {
    std::uniform_int_distribution<int> byte(low, high);
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += static_cast<char>(byte(rng));
    return out;
}

std::vector<Named> corpus() {
    std::vector<Named> list;
    std::istringstream manifest(readFile(std::string(SAMPLES_DIR) + "/MANIFEST"));
    std::string file, encoding;
    // The manifest is read as pairs of words parted by white space, so a file name cannot hold a
    // space, and a last word without a partner ends the loop unused.
    while (manifest >> file >> encoding) {
        const tfhost::Encoding *e = tfhost::findEncoding(encoding);
        list.push_back(
            {file, make(readFile(std::string(SAMPLES_DIR) + "/" + file), e->charsetId, e->fileId)});
    }
    const std::string sjisLine = readFile(std::string(SAMPLES_DIR) + "/japanese-sjis.txt");
    // The tail mixes the three-byte separators U+2029 and U+2028, a byte order mark in mid-text, a
    // stray continuation byte, a four-byte character that needs a surrogate pair, and a lead byte
    // cut off by the end of input.
    list.push_back({"utf-8 limits and pairs",
                    make("a\r\nb\n\rc\r\r" + repeat("x\t", 12) + std::string(2100, 'y') +
                             "\xE2\x80\xA9\n\xE2\x80\xA8\xEF\xBB\xBF\x80\xF0\x9F\x98\x80\xC3",
                         CS_UTF8)});
    std::string utf16;
    for (int i = 0; i < 2046; ++i)
        utf16 += "a";
    std::string le;
    for (char c : utf16)
        le += std::string{c, '\0'};
    // The length is given because the zero bytes would otherwise end the literal. After 2046
    // letters the pair D83D DE00 fills units 2047 and 2048, and the text ends in a low and a high
    // surrogate that do not pair.
    le += std::string("\x3D\xD8\x00\xDE\x0D\x00\x0A\x00\x09\x00\xD0\xFD\x00\xDC\x3D\xD8", 16);
    list.push_back({"utf-16le pair at the limit", make(le, CS_UTF16LE)});
    std::string be;
    for (size_t i = 0; i + 1 < le.size(); i += 2)
        be += std::string{le[i + 1], le[i]};
    list.push_back({"utf-16be pair at the limit", make(be, CS_UTF16BE)});
    list.push_back({"ebcdic controls and limits",
                    make(std::string("\xC1\x0D\x25\xC2\x15\x15\x0D\xC3\x25", 9) +
                             std::string(12, '\x05') + std::string(1100, '\xC4') + "\x0C\x29",
                         0x40250100u)});
    // The two-byte character takes bytes 1022 and 1023 of its line, and the input ends in a lead
    // byte with no trail byte.
    list.push_back(
        {"shift-jis lines at the byte limit",
         make(std::string(1021, 'a') + "\x82\xA0" + repeat(sjisLine, 3) + "\x82", CS_SHIFTJIS)});
    // The first LF comes while the two-byte set is still selected, and the input stops inside an
    // escape sequence.
    list.push_back({"iso-2022-jp escapes across lines",
                    make("\x1B$B0!\n0\"\x1B(B ok\n\x1B(I12\x1B(Bx\n\x1B$", 0x0F0C0000u, 4023)});
    list.push_back({"euc-jp single shift", make("\x8E\xB1\xA4\xA2\x8E\n\x8F\xB0\xA1", CS_EUCJP)});
    list.push_back({"7-bit with controls", make("a\xE9\tb\x1B\fc\r\n\n", 0x000C0101u)});
    list.push_back({"long line of 5000 bytes", make(std::string(5000, 'q') + "\n", 0x14E40100u)});
    // The fixed seed gives the same bytes on each run of one build, so a failure can be repeated.
    std::mt19937 rng(20261222);
    const uint32_t sets[] = {CS_UTF8,     CS_UTF16LE,  CS_UTF16BE, CS_SHIFTJIS, CS_GBK,
                             CS_BIG5,     CS_UHC,      CS_EUCJP,   0x40250100u, 0x10000100u,
                             0x14E70100u, 0x800B0000u, 0};
    for (uint32_t cs : sets) {
        list.push_back({"random bytes", make(randomBytes(rng, 3000), cs)});
        list.push_back({"random controls", make(randomBytes(rng, 3000, 0, 0x30), cs)});
    }
    return list;
}

TEST(Invariants, HoldForEveryReaderOnAVariedCorpus) {
    for (const Named &n : corpus()) {
        SCOPED_TRACE(n.name);
        // An empty string means that no invariant broke. The charset is printed in hex because the
        // name alone does not tell one random entry from another.
        EXPECT_EQ(checkInvariants(n.scenario), "")
            << n.name << " " << std::hex << n.scenario.fileCharset;
    }
}

// Each read opens with R and ends at its first break. The last line has no LF, so it closes with E
// instead of P, and one more read past the end yields just R E.
TEST(Invariants, AHostThatAlwaysStopsGetsOneChunkPerRead) {
    Stream s("a\nb\nc", 0x14E40100u);
    for (const char *expected : {"R \"a\" P", "R \"b\" P", "R \"c\" E", "R E"})
        EXPECT_EQ(s.read(), expected);
    Stream u("a\nb", CS_UTF8);
    for (const char *expected : {"R \"a\" P", "R \"b\" E", "R E"})
        EXPECT_EQ(u.read(), expected);
}

}  // namespace
