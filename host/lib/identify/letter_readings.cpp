// Evidence: which of a group of related single-byte encodings reads the
// sample as words. Detectors tell scripts and languages apart well, but not
// the code pages of one script: German in the DOS or Mac code page, read as
// windows-1252, has punctuation in the middle of its words ("Gr\u201dsse"),
// and EBCDIC pages differ only in their national letters. Each candidate
// decodes the sample; a character beyond plain ASCII letters and digits
// scores by where it stands: a letter inside a word gains (a common one
// more), a symbol inside a word or a capital after a small letter loses. The detector's answer is
// kept unless another candidate scores clearly better.

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cstring>
#include <string>
#include <vector>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// Bytes of the sample each candidate decodes.
const size_t kScoredBytes = 16 * 1024;
// Fewer characters beyond ASCII than this make a short sample, on which
// detectors guess rare pages.
const long kShortSample = 30;

std::u16string decoded(const Encoding *e, const SampleBytes &s) {
    Decoded d;
    return decodeSample(e, s, kScoredBytes, false, &d) ? d.text : std::u16string();
}

bool isPlain(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '\n' || c == '\r' || c == '\t' || c == '.' || c == ',';
}

bool isLetter(char16_t c) {
    return u_isalpha(c) != 0;
}

UScriptCode scriptOf(char16_t c) {
    UErrorCode err = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(c, &err);
    return U_FAILURE(err) ? USCRIPT_INVALID_CODE : script;
}

// A letter between two letters of another script: "a\u03C0i" is a symbol
// read in the wrong page, not a word.
bool amidAnotherScript(const std::u16string &text, size_t i) {
    UScriptCode own = scriptOf(text[i]);
    return scriptOf(text[i - 1]) != own && scriptOf(text[i + 1]) != own &&
           scriptOf(text[i - 1]) == scriptOf(text[i + 1]);
}

// The letters European text uses most, beyond ASCII's.
const char16_t kCommonLetters[] =
    u"\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5\u00E6\u00E7\u00E8\u00E9\u00EA\u00EB\u00ED"
    u"\u00EE\u00EF\u00F1\u00F3\u00F4\u00F5\u00F6\u00F8\u00FA\u00FB\u00FC\u00FD\u00DF"
    u"\u0153\u0105\u0107\u0119\u0142\u0144\u015B\u017A\u017C\u010D\u010F\u011B\u0148"
    u"\u0159\u0161\u0165\u016F\u017E\u0151\u0171\u0103\u0219\u021B\u015F\u0163\u0101"
    u"\u0113\u0123\u012B\u0137\u013C\u0146\u016B\u0117\u012F\u0173\u011F\u0131";

bool isCommonLetter(char16_t c) {
    char16_t lower = static_cast<char16_t>(u_tolower(c));
    for (const char16_t *p = kCommonLetters; *p != 0; ++p)
        if (*p == lower) return true;
    return false;
}

// Apostrophes, hyphens and the at sign of addresses stand inside words in
// every language.
bool isWordJoiner(char16_t c) {
    return c == 0x2019 || c == 0x2018 || c == 0x02BC || c == 0x00B4 || c == 0x2010 || c == 0x2011 ||
           c == 0x00AD || c == 0x00B7 || c == '\'' || c == '-' || c == '@';
}

struct Score {
    long points = 0;
    long counted = 0;  // characters beyond ASCII
};

// The letters beyond ASCII of the languages written in Latin letters, one
// set each (small letters).
const char16_t *const kLanguageLetters[] = {
    u"\u00E4\u00F6\u00FC\u00DF",  // German
    u"\u00E0\u00E2\u00E6\u00E7\u00E9\u00E8\u00EA\u00EB\u00EE\u00EF\u00F4\u0153\u00F9\u00FB"
    u"\u00FC\u00FF",                                                              // French
    u"\u00E1\u00E9\u00ED\u00F1\u00F3\u00FA\u00FC",                                // Spanish
    u"\u00E0\u00E8\u00E9\u00EC\u00ED\u00F2\u00F3\u00F9",                          // Italian
    u"\u00E1\u00E2\u00E3\u00E0\u00E7\u00E9\u00EA\u00ED\u00F3\u00F4\u00F5\u00FA",  // Portuguese
    u"\u00EB\u00EF\u00E9\u00E8\u00F6\u00E4",                                      // Dutch
    u"\u00E5\u00E4\u00F6\u00E6\u00F8\u00E9",                                      // Nordic
    u"\u00E1\u010D\u010F\u00E9\u011B\u00ED\u0148\u00F3\u0159\u0161\u0165\u00FA\u016F\u00FD"
    u"\u017E",  // Czech
    u"\u00E1\u00E4\u010D\u010F\u00E9\u00ED\u013A\u013E\u0148\u00F3\u00F4\u0155\u0161\u0165"
    u"\u00FA\u00FD\u017E",                                                  // Slovak
    u"\u0105\u0107\u0119\u0142\u0144\u00F3\u015B\u017A\u017C",              // Polish
    u"\u00E1\u00E9\u00ED\u00F3\u00F6\u0151\u00FA\u00FC\u0171",              // Hungarian
    u"\u0103\u00E2\u00EE\u0219\u021B\u015F\u0163",                          // Romanian
    u"\u010D\u0107\u0111\u0161\u017E",                                      // Slovene, Croatian
    u"\u00E7\u011F\u0131\u00F6\u015F\u00FC\u00E2\u00EE",                    // Turkish
    u"\u0105\u010D\u0119\u0117\u012F\u0161\u0173\u016B\u017E",              // Lithuanian
    u"\u0101\u010D\u0113\u0123\u012B\u0137\u013C\u0146\u0161\u016B\u017E",  // Latvian
    u"\u00E4\u00F5\u00F6\u00FC\u0161\u017E",                                // Estonian
};

}  // namespace

long languageCoherence(const std::u16string &text) {
    long total = 0, best = 0;
    std::u16string letters;
    for (char16_t c : text)
        if (c >= 0xC0 && isLetter(c) && scriptOf(c) == USCRIPT_LATIN)
            letters += static_cast<char16_t>(u_tolower(c));
    total = static_cast<long>(letters.size());
    for (const char16_t *set : kLanguageLetters) {
        long covered = 0;
        for (char16_t c : letters)
            for (const char16_t *p = set; *p != 0; ++p)
                if (*p == c) {
                    ++covered;
                    break;
                }
        if (covered > best) best = covered;
    }
    return -2 * (total - best);
}

namespace {

Score wordScore(const std::u16string &text) {
    Score score;
    score.points = languageCoherence(text);
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (isPlain(c) || isWordJoiner(c)) continue;
        score.counted += c >= 0x80;
        bool before = i > 0 && isLetter(text[i - 1]);
        bool after = i + 1 < text.size() && isLetter(text[i + 1]);
        if (isLetter(c)) {
            if (before && after && amidAnotherScript(text, i))
                score.points -= 3;
            else if (before && after)
                score.points += isCommonLetter(c) ? 2 : 1;
            // A capital after a small letter: "\u00BBsichere\u00AB" read in the wrong page.
            if (u_isupper(c) && before && u_islower(text[i - 1])) score.points -= 3;
        } else if (c == 0xFFFD || u_iscntrl(c)) {
            score.points -= 3;
        } else if (before && after) {
            score.points -= 3;
        }
    }
    return score;
}

}  // namespace

const Encoding *bestLetterReading(const Encoding *answer, const char *const *candidates,
                                  size_t count, size_t common, const SampleBytes &s) {
    Score answerScore = wordScore(decoded(answer, s));
    // Clearly better: a few words' worth, not one letter's.
    long margin = 4 + answerScore.counted / 10;
    bool rareAnswer = true;
    for (size_t i = 0; i < common && i < count; ++i)
        if (findEncoding(candidates[i]) == answer) rareAnswer = false;
    bool shortSample = answerScore.counted < kShortSample;
    const Encoding *best = answer;
    long bestPoints = answerScore.points;
    for (size_t i = 0; i < count; ++i) {
        const Encoding *e = findEncoding(candidates[i]);
        if (e == nullptr || e == answer) continue;
        // A page without a converter here (the WebAssembly build's
        // transcoded ones) reads nothing: no reading, no vote.
        Decoded reading;
        if (!decodeSample(e, s, kScoredBytes, false, &reading)) continue;
        long points = wordScore(reading.text).points;
        // Detectors guess rare pages on short samples: a common page that
        // reads as well as a rare answer wins.
        bool tieWon = rareAnswer && shortSample && i < common && points >= answerScore.points;
        bool clearlyBetter = points >= answerScore.points + margin;
        if ((tieWon && best == answer) || (clearlyBetter && points > bestPoints)) {
            best = e;
            bestPoints = points;
        }
    }
    return best;
}

}  // namespace identify_steps
}  // namespace tfhost
