// Evidence: the bytes on which two sibling encodings differ. Pages of one
// script read most bytes the same (windows-1253 and ISO-8859-7 differ in a
// few dozen), so a detector that saw only part of a file, or whose
// statistics barely lean one way, can name the wrong sibling. Where the
// bytes that differ occur anywhere in the sample, they decide: each such
// byte votes for the sibling under which it reads better where it stands (a
// letter inside a word, or a capital starting one, over a symbol inside a
// word, a capital after a small letter, a letter of another script or a byte
// the page leaves undefined), and a clear majority of enough votes wins
// whatever the detector said, unless its letters belong less to one
// language than the answer's (Slovak's capital L with caron for Romanian's
// low quotation mark). For the double-byte siblings, which differ in their structure,
// the one that decodes the whole sample cleanly decides (the JIS X 0213
// encodings over Shift-JIS and EUC-JP where their extra characters stand).

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// The groups of siblings; an answer in a group may give way to another member.
const char *const kSingleByteGroups[][6] = {
    {"windows-1253", "iso-8859-7"},
    {"windows-1250", "iso-8859-2", "iso-8859-16"},
    {"windows-1252", "iso-8859-15", "iso-8859-1"},
    {"windows-1251", "x-mac-cyrillic", "koi8-r", "koi8-u", "ibm866", "cp1125"},
    {"windows-1255", "iso-8859-8"},
    {"windows-1254", "iso-8859-9"},
};
const char *const kDoubleByteGroups[][2] = {
    {"windows-949", "johab"},        {"big5", "big5-hkscs"},     {"shift_jis", "euc-jp"},
    {"shift_jis", "shift_jis-2004"}, {"euc-jp", "euc-jis-2004"},
};

// A sibling wins with at least this many of the differing bytes reading
// better under it, and this many times as many as read better under the
// answer: a few damaged bytes, which read as a letter in one page and a
// symbol in the other by chance, do not decide.
const long kMinVotes = 3;
const long kVoteRatio = 3;
// Pages that read more bytes than this differently are no siblings by a few
// letters: which of them the text is in is a question for the letter
// readings of the whole script (KOI8-R and windows-1251, say).
const int kMaxDifferences = 64;

// What each byte reads as in a single-byte page (U+FFFD: undefined; C1
// controls count as undefined, text holds none).
using ByteTable = std::array<char16_t, 256>;

ByteTable tableOf(const Encoding *e) {
    ByteTable t;
    for (int b = 0; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        Decoded d;
        SampleBytes one{&byte, 1};
        bool ok = decodeSample(e, one, 1, false, &d) && d.text.size() == 1;
        char16_t c = ok ? d.text[0] : u'\uFFFD';
        t[b] = b >= 0x80 && c >= 0x80 && c <= 0x9F ? u'\uFFFD' : c;
    }
    return t;
}

// The tables of every single-byte sibling, made once.
const ByteTable *byteTable(const Encoding *e) {
    static const std::map<const Encoding *, ByteTable> tables = [] {
        std::map<const Encoding *, ByteTable> made;
        for (const auto &group : kSingleByteGroups)
            for (const char *name : group) {
                const Encoding *member = name != nullptr ? findEncoding(name) : nullptr;
                if (member != nullptr) made.emplace(member, tableOf(member));
            }
        return made;
    }();
    auto it = tables.find(e);
    return it == tables.end() ? nullptr : &it->second;
}

bool isLetter(char16_t c) {
    return c != 0 && u_isalpha(c) != 0;
}

UScriptCode scriptOf(char16_t c) {
    UErrorCode err = U_ZERO_ERROR;
    UScriptCode s = uscript_getScript(c, &err);
    return U_SUCCESS(err) ? s : USCRIPT_INVALID_CODE;
}

// Two letters of different scripts, neither of them Latin ASCII beside a
// non-Latin page's letters (ASCII words stand next to any script).
bool scriptsClash(char16_t a, char16_t b) {
    if (a < 0x80 || b < 0x80) return false;
    UScriptCode sa = scriptOf(a), sb = scriptOf(b);
    return sa != sb && sa != USCRIPT_COMMON && sb != USCRIPT_COMMON && sa != USCRIPT_INHERITED &&
           sb != USCRIPT_INHERITED;
}

// How a character reads where it stands: as a letter of the word around
// it, as nothing either way, or as what text does not hold there.
enum class Fit { Wrong = 0, Neutral = 1, Letter = 2 };

Fit fitAt(const ByteTable &t, const SampleBytes &s, size_t i) {
    char16_t c = t[s.data[i]];
    if (c == u'\uFFFD') return Fit::Wrong;
    char16_t before = i > 0 ? t[s.data[i - 1]] : u' ';
    char16_t after = i + 1 < s.size ? t[s.data[i + 1]] : u' ';
    bool letterBefore = isLetter(before), letterAfter = isLetter(after);
    if (!isLetter(c)) return letterBefore && letterAfter ? Fit::Wrong : Fit::Neutral;
    if ((letterBefore && scriptsClash(before, c)) || (letterAfter && scriptsClash(c, after)))
        return Fit::Wrong;
    if (u_isupper(c) && letterBefore && u_islower(before)) return Fit::Wrong;  // a case flip
    // Inside a word, or a capital starting one.
    if (letterBefore && letterAfter) return Fit::Letter;
    if (!letterBefore && letterAfter && u_isupper(c)) return Fit::Letter;
    return Fit::Neutral;
}

int differences(const ByteTable &a, const ByteTable &b) {
    int n = 0;
    for (int byte = 0x80; byte < 0x100; ++byte)
        n += a[byte] != b[byte];
    return n;
}

std::u16string readingOf(const ByteTable &t, const SampleBytes &s) {
    std::u16string text(s.size, u'\0');
    for (size_t i = 0; i < s.size; ++i)
        text[i] = t[s.data[i]];
    return text;
}

// How many of the bytes two pages read differently read better under each.
void voteOnDifferences(const ByteTable &a, const ByteTable &b, const SampleBytes &s, long *votesA,
                       long *votesB) {
    *votesA = *votesB = 0;
    for (size_t i = 0; i < s.size; ++i) {
        uint8_t byte = s.data[i];
        if (byte < 0x80 || a[byte] == b[byte]) continue;
        Fit fitA = fitAt(a, s, i), fitB = fitAt(b, s, i);
        *votesA += fitA > fitB;
        *votesB += fitB > fitA;
    }
}

const Encoding *singleByteSibling(const Encoding *answer, const SampleBytes &s) {
    const ByteTable *answerTable = byteTable(answer);
    if (answerTable == nullptr) return answer;
    for (const auto &group : kSingleByteGroups) {
        bool inGroup = false;
        for (const char *name : group)
            if (name != nullptr && findEncoding(name) == answer) inGroup = true;
        if (!inGroup) continue;
        const Encoding *best = answer;
        long bestVotes = 0;
        for (const char *name : group) {
            const Encoding *other = name != nullptr ? findEncoding(name) : nullptr;
            const ByteTable *otherTable = other != nullptr ? byteTable(other) : nullptr;
            if (otherTable == nullptr || other == answer ||
                differences(*answerTable, *otherTable) > kMaxDifferences)
                continue;
            long forAnswer = 0, forOther = 0;
            voteOnDifferences(*answerTable, *otherTable, s, &forAnswer, &forOther);
            if (forOther >= kMinVotes && forOther >= kVoteRatio * forAnswer &&
                forOther > bestVotes &&
                languageCoherence(readingOf(*otherTable, s)) >=
                    languageCoherence(readingOf(*answerTable, s))) {
                best = other;
                bestVotes = forOther;
            }
        }
        return best;
    }
    return answer;
}

// Decodes the whole sample without an unmappable byte.
bool readsCleanly(const Encoding *e, const SampleBytes &s) {
    Decoded d;
    return e != nullptr && decodeSample(e, s, s.size, true, &d) && d.clean;
}

const Encoding *doubleByteSibling(const Encoding *answer, const SampleBytes &s) {
    for (const auto &pair : kDoubleByteGroups) {
        const Encoding *a = findEncoding(pair[0]), *b = findEncoding(pair[1]);
        const Encoding *other = answer == a ? b : answer == b ? a : nullptr;
        if (other == nullptr) continue;
        if (!readsCleanly(answer, s) && readsCleanly(other, s)) return other;
    }
    return answer;
}

}  // namespace

const Encoding *decisiveSibling(const Encoding *answer, const SampleBytes &s) {
    if (answer == nullptr) return answer;
    if (answer->family == Family::SingleByte) return singleByteSibling(answer, s);
    return doubleByteSibling(answer, s);
}

}  // namespace identify_steps
}  // namespace tfhost
