// Evidence: the host's own scoring of the encodings that decode the sample
// cleanly, by how much each reading looks like text of a language stored in
// that encoding. Each character beyond ASCII costs what its share of the
// language's text says (a character the language never uses costs most);
// in an alphabet, two letters side by side (one beyond ASCII) that the
// language never puts together cost more, as does a capital after a small
// letter. Pairs of ASCII bytes read the same in every candidate and cost
// nothing. A decoding error or a C1 control rules an encoding out. The
// cheapest reading, per byte beyond ASCII, wins; the tables come from
// frequency_tables.cpp. Hints reorder the readings by the rules the man page
// states (obeyHints).

#include <unicode/uchar.h>
// The WebAssembly build has no normalizer: there Vietnamese's combining tone
// marks are weighed one by one.
#if __has_include(<unicode/normalizer2.h>)
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#define TF_HAS_NORMALIZER 1
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "evidence.h"
#include "identify/frequency_tables.h"

namespace tfhost {
namespace identify_steps {

namespace {

// Bytes of the sample that are scored: enough for any short text.
const size_t kScoredBytes = 4 * 1024;
// ASCII scored before the first byte beyond it.
const size_t kAsciiLead = 256;
// A pair of letters the language never puts together, in cost units.
const int kUnseenPairCost = 12;
const int kCaseFlipCost = 16;
// The pages most text beyond ASCII is stored in: a reading in any other
// costs this much more, once, so that a sample of one or two such bytes
// reads in a common page unless a rare one reads clearly better.
const char *const kCommonPages[] = {
    "windows-1252", "windows-1250", "windows-1251", "windows-1253", "windows-1254",
    "windows-1255", "windows-1256", "windows-1257", "windows-874",  "shift_jis",
    "euc-jp",       "gbk",          "big5",         "windows-949",
};
const long kRarePageCost = 10;

// A best reading that costs this much per byte beyond ASCII reads as no
// language: the scoring leaves the sample to the detectors.
const double kImplausibleCost = 24;

// A preferred encoding that reads the sample wins when its reading costs at
// most this much more per byte beyond ASCII than the best (four bits: a
// page of the same script reading a letter or two otherwise).
const double kPreferReach = 8;
// How far the costs' differences are tempered before they are read as odds:
// fitted on the corpus's development part so that the confidence is the
// chance of being right.
const double kTemperature = 1.5;

// Samples with fewer bytes beyond ASCII than this are short: the scoring
// decides them alone.
const size_t kShortSample = 64;

// What each byte reads as in a single-byte encoding (U+FFFD where it is
// undefined or a C1 control), so that scoring one decodes by table.
using ByteTable = std::array<char16_t, 256>;

bool byteTableOf(const Encoding *e, ByteTable *t) {
    for (int b = 0; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        Decoded d;
        SampleBytes one{&byte, 1};
        if (!decodeSample(e, one, 1, false, &d)) return false;
        char16_t c = d.text.size() == 1 ? d.text[0] : u'\uFFFD';
        (*t)[b] = b >= 0x80 && c >= 0x80 && c <= 0x9F ? u'\uFFFD' : c;
    }
    return true;
}

// A candidate: an encoding, the languages stored in it, and its byte table
// when it is single-byte.
struct Contender {
    const Encoding *encoding;
    std::vector<const LanguageTable *> languages;
    bool singleByte = false;
    long prior = kRarePageCost;  // what choosing this encoding costs before any byte
    ByteTable table{};
};

Contender contenderFor(const Encoding *e) {
    Contender c;
    c.encoding = e;
    c.singleByte = e->family == Family::SingleByte && byteTableOf(e, &c.table);
    for (const char *common : kCommonPages)
        if (findEncoding(common) == e) c.prior = 0;
    return c;
}

// Every encoding the tables name, made once.
const std::vector<Contender> &contenders() {
    static const std::vector<Contender> all = [] {
        std::vector<Contender> made;
        std::map<const Encoding *, size_t> index;
        for (size_t i = 0; i < kLanguageTableCount; ++i) {
            const LanguageTable &lang = kLanguageTables[i];
            for (const char *const *name = lang.encodings; *name != nullptr; ++name) {
                const Encoding *e = findEncoding(*name);
                if (e == nullptr || e->icuName == nullptr) continue;
                auto it = index.find(e);
                if (it == index.end()) {
                    it = index.emplace(e, made.size()).first;
                    made.push_back(contenderFor(e));
                }
                made[it->second].languages.push_back(&lang);
            }
        }
        return made;
    }();
    return all;
}

// A preferred encoding no language table names: weighed as text of every
// language, its reading's own the cheapest.
Contender preferredContender(const Encoding *e) {
    Contender c = contenderFor(e);
    for (size_t i = 0; i < kLanguageTableCount; ++i)
        c.languages.push_back(&kLanguageTables[i]);
    return c;
}

bool isContender(const Encoding *e) {
    for (const Contender &c : contenders())
        if (c.encoding == e) return true;
    return false;
}

// Vietnamese as Windows writes it, a base letter and a combining tone mark,
// is weighed as the letter the two make.
std::u16string composed(const std::u16string &text) {
#ifndef TF_HAS_NORMALIZER
    return text;
#else
    bool marks = false;
    for (char16_t c : text)
        if (c >= 0x0300 && c <= 0x036F) marks = true;
    if (!marks) return text;
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(err);
    if (U_FAILURE(err)) return text;
    icu::UnicodeString in(false, reinterpret_cast<const UChar *>(text.data()),
                          static_cast<int32_t>(text.size()));
    icu::UnicodeString out = nfc->normalize(in, err);
    if (U_FAILURE(err)) return text;
    return std::u16string(reinterpret_cast<const char16_t *>(out.getBuffer()),
                          static_cast<size_t>(out.length()));
#endif
}

// The sample under c, or false when c cannot read it cleanly; *pending:
// bytes at its end that start a sequence the sample cuts.
bool readingOf(const Contender &c, const SampleBytes &s, std::u16string *text, size_t *pending) {
    *pending = 0;
    if (c.singleByte) {
        text->resize(s.size);
        for (size_t i = 0; i < s.size; ++i) {
            char16_t u = c.table[s.data[i]];
            if (u == u'\uFFFD') return false;
            (*text)[i] = u;
        }
        return true;
    }
    Decoded d;
    if (!decodeSample(c.encoding, s, s.size, true, &d) || !d.clean) return false;
    for (char16_t u : d.text)
        if (u == u'\uFFFD') return false;
    *text = std::move(d.text);
    *pending = d.pending;
    return true;
}

int characterCost(const LanguageTable &lang, char16_t c) {
    const char16_t *end = lang.characters + lang.characterCount;
    const char16_t *at = std::lower_bound(lang.characters, end, c);
    return at != end && *at == c ? lang.costs[at - lang.characters] : lang.unseenCost;
}

bool pairSeen(const LanguageTable &lang, char16_t a, char16_t b) {
    size_t lo = 0, hi = lang.pairCount;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        char16_t x = lang.pairs[2 * mid], y = lang.pairs[2 * mid + 1];
        if (x < a || (x == a && y < b))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < lang.pairCount && lang.pairs[2 * lo] == a && lang.pairs[2 * lo + 1] == b;
}

bool isLetter(char16_t c) {
    return u_isalpha(c) != 0;
}

char16_t lower(char16_t c) {
    return c < 0x80 ? static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c)
                    : static_cast<char16_t>(u_tolower(c));
}

// What weighing a reading looks at, found once for all its languages: each
// character beyond ASCII, and each letter beside one (pairs of ASCII
// characters read the same in every candidate and cost nothing).
struct Weighed {
    char16_t c, folded, foldedBefore;
    bool high;      // c is beyond ASCII: its own cost counts
    bool pair;      // c and the letter before it make a pair to look up
    bool caseFlip;  // a capital after a small letter
};

std::vector<Weighed> weighedOf(const std::u16string &text) {
    std::vector<Weighed> out;
    char16_t before = u' ';
    for (char16_t c : text) {
        if (c >= 0x80 || before >= 0x80) {
            Weighed w{c, lower(c), lower(before), c >= 0x80, false, false};
            w.pair = isLetter(c) && isLetter(before);
            w.caseFlip = w.pair && u_isupper(c) && u_islower(before);
            out.push_back(w);
        }
        before = c;
    }
    return out;
}

// The cost of a reading as text of lang; past limit, limit + 1 (the caller
// has a cheaper reading already).
long readingCost(const LanguageTable &lang, const std::vector<Weighed> &text, long limit) {
    bool alphabet = lang.pairs != nullptr;
    long cost = 0;
    for (const Weighed &w : text) {
        if (w.high) cost += characterCost(lang, alphabet ? w.folded : w.c);
        if (alphabet && w.pair) {
            if (!pairSeen(lang, w.foldedBefore, w.folded)) cost += kUnseenPairCost;
            if (w.caseFlip) cost += kCaseFlipCost;
        }
        if (cost > limit) return limit + 1;
    }
    return cost;
}

bool isAsciiLetter(uint8_t b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// A byte beyond ASCII beside a letter or another such byte: something to
// weigh. A byte alone between spaces or marks could be anything.
bool hasContext(const SampleBytes &s) {
    for (size_t i = 0; i < s.size; ++i) {
        if (s.data[i] < 0x80) continue;
        uint8_t before = i > 0 ? s.data[i - 1] : ' ';
        uint8_t after = i + 1 < s.size ? s.data[i + 1] : ' ';
        if (before >= 0x80 || after >= 0x80 || isAsciiLetter(before) || isAsciiLetter(after))
            return true;
    }
    return false;
}

}  // namespace

namespace {

bool named(const std::vector<const Encoding *> &list, const Encoding *e) {
    return std::find(list.begin(), list.end(), e) != list.end();
}

bool named(const std::vector<std::string> &list, const char *code) {
    return std::find(list.begin(), list.end(), code) != list.end();
}

// The chance of each reading, from how much cheaper the best is (a cost
// unit is half a bit, so a reading dearer by 2d units is 2^-d as likely,
// tempered by kTemperature as fitted on the development part); readings of
// the same text share one chance, the first of them holding it.
void weigh(std::vector<Scored> *scored) {
    if (scored->empty()) return;
    double best = (*scored)[0].total;
    std::vector<double> weight(scored->size());
    std::vector<size_t> hashes(scored->size());  // compared before the texts
    double sum = 0;
    for (size_t i = 0; i < scored->size(); ++i) {
        weight[i] = std::exp2(-((*scored)[i].total - best) / (2 * kTemperature));
        hashes[i] = std::hash<std::u16string>()((*scored)[i].text);
        sum += weight[i];
    }
    for (size_t i = 0; i < scored->size(); ++i) {
        Scored &c = (*scored)[i];
        double chance = 0;
        bool first = true;
        for (size_t j = 0; j < scored->size(); ++j) {
            if (hashes[j] != hashes[i] || (*scored)[j].text != c.text) continue;
            if (j < i) first = false;
            chance += weight[j];
        }
        c.confidence = first ? static_cast<int>(std::lround(100 * chance / sum)) : 0;
    }
}

}  // namespace

namespace {

bool holdsLanguage(const Contender &c, const std::vector<std::string> &codes) {
    for (const LanguageTable *lang : c.languages)
        if (named(codes, lang->code)) return true;
    return false;
}

// The sample read under c, weighed as text of each language it holds (of
// the hinted ones only, where it holds one); false when c cannot read it.
bool scoreContender(const Contender &c, const SampleBytes &s, size_t high, std::u16string *text,
                    Scored *out) {
    size_t pending = 0;
    if (!readingOf(c, s, text, &pending)) return false;
    const std::vector<Weighed> weighed = weighedOf(composed(*text));
    // A byte beyond ASCII read as ASCII (Mac Arabic's right-to-left copies of
    // the ASCII marks) is no character of the text's: it costs as one unseen.
    long asciiFromHigh = 0;
    if (text->size() == s.size)
        for (size_t i = 0; i < s.size; ++i)
            asciiFromHigh += s.data[i] >= 0x80 && (*text)[i] < 0x80;
    const IdentifyHints *hints = s.hints;
    bool hinted = hints != nullptr && holdsLanguage(c, hints->languages);
    Scored best{c.encoding, nullptr, 0.0, 0.0, 0, *text, hinted};
    // A page the caller prefers is no rare page to the caller.
    const long prior = hints != nullptr && named(hints->prefer, c.encoding) ? 0 : c.prior;
    for (const LanguageTable *lang : c.languages) {
        if (hinted && !named(hints->languages, lang->code)) continue;
        // A cut sequence's bytes cost what a character never seen does.
        long fixed = prior + (static_cast<long>(pending) + asciiFromHigh) * lang->unseenCost;
        long limit =
            best.language == nullptr ? LONG_MAX / 2 : static_cast<long>(best.total) - fixed;
        long cost = fixed + readingCost(*lang, weighed, limit);
        double perByte = static_cast<double>(cost) / high;
        if (best.language == nullptr || perByte < best.cost) {
            best.language = lang->code;
            best.cost = perByte;
            best.total = static_cast<double>(cost);
        }
    }
    *out = best;
    return true;
}

void moveToFront(std::vector<Scored> *scored, size_t i) {
    std::rotate(scored->begin(), scored->begin() + static_cast<long>(i),
                scored->begin() + static_cast<long>(i) + 1);
}

// The hints' rules, as the man page states them: a preferred encoding that
// reads the sample wins when its reading costs at most kPreferReach more per
// byte beyond ASCII than the best; then, where a language is named and an
// encoding that holds it reads the sample, the best such reading wins.
void obeyHints(const IdentifyHints &hints, std::vector<Scored> *scored) {
    for (size_t i = 0; i < scored->size(); ++i)
        if (named(hints.prefer, (*scored)[i].encoding)) {
            if ((*scored)[i].cost <= (*scored)[0].cost + kPreferReach) moveToFront(scored, i);
            break;
        }
    if (hints.languages.empty() || (*scored)[0].hinted) return;
    for (size_t i = 1; i < scored->size(); ++i)
        if ((*scored)[i].hinted) {
            moveToFront(scored, i);
            return;
        }
}

}  // namespace

// Fitted on the development part: answers with a rival reading this close
// (two bits a byte beyond ASCII) were right 82 % of the time, the rest 97.5 %.
const double kCloseCost = 4;
// A detector's answer whose reading costs more than the best reading of
// other text by this much per byte beyond ASCII (half a bit) gives way to
// it: on the development part the scoring's reading was the likelier right
// one from no margin on.
const double kOverruleCost = 1;
// A clean reading this cheap per byte beyond ASCII takes the place of an
// answer that cannot read the sample (fitted on the development part).
const double kUnreadOverruleCost = 14;

std::vector<Scored> scoreCandidates(const SampleBytes &whole) {
    // From shortly before the first byte beyond ASCII: a long ASCII start
    // (a stream read ahead, a large file's pieces) says nothing.
    size_t first = 0;
    while (first < whole.size && whole.data[first] < 0x80)
        ++first;
    size_t start = first > kAsciiLead ? first - kAsciiLead : 0;
    size_t size = std::min(whole.size - start, kScoredBytes);
    const SampleBytes s{whole.data + start, size, whole.whole && start + size == whole.size,
                        whole.hints};
    size_t high = 0;
    for (size_t i = 0; i < s.size; ++i)
        high += s.data[i] >= 0x80;
    std::vector<Scored> out;
    if (high == 0) return out;
    std::u16string text;
    Scored scored;
    for (const Contender &c : contenders())
        if (scoreContender(c, s, high, &text, &scored)) out.push_back(scored);
    // A preferred encoding is a candidate whether or not a table names it.
    if (s.hints != nullptr)
        for (const Encoding *e : s.hints->prefer)
            if (e->icuName != nullptr && !isContender(e) &&
                scoreContender(preferredContender(e), s, high, &text, &scored))
                out.push_back(scored);
    std::stable_sort(out.begin(), out.end(),
                     [](const Scored &a, const Scored &b) { return a.cost < b.cost; });
    if (s.hints != nullptr && !out.empty()) obeyHints(*s.hints, &out);
    weigh(&out);
    return out;
}

const Scored *rivalReading(const std::vector<Scored> &scored, const Encoding *e,
                           const std::u16string &text) {
    for (const Scored &other : scored)
        if (other.encoding != e && other.text != text) return &other;
    return nullptr;
}

bool bestScoredReading(const SampleBytes &s, Detection *found) {
    if (!hasContext(s)) return false;
    std::vector<Scored> scored = scoreCandidates(s);
    if (scored.empty() || scored[0].cost >= kImplausibleCost) return false;
    const Scored &best = scored[0];
    found->encoding = preferredSuperset(best.encoding, s);
    found->confidence = best.confidence;
    found->language = best.language;
    found->reason = std::string("reads most as ") + best.language + " text";
    if (s.hints != nullptr) found->reason += ", with the hints";
    found->runnerUp = nullptr;
    for (const Scored &other : scored)
        if (other.text != best.text && preferredSuperset(other.encoding, s) != found->encoding) {
            found->runnerUp = preferredSuperset(other.encoding, s);
            if (other.cost <= best.cost + kCloseCost)
                found->confidence = std::min(found->confidence, kCloseConfidence);
            break;
        }
    // Between sibling pages the bytes where they differ decide, unless a hint named one.
    const Encoding *sibling = decisiveSibling(found->encoding, s);
    if (sibling != found->encoding && s.hints == nullptr) {
        found->reason += std::string(", ") + sibling->name +
                         " by the bytes where it differs from " + found->encoding->name;
        found->runnerUp = found->encoding;
        found->encoding = sibling;
    }
    return true;
}

// Right this often on the development part where the scoring overruled
// the detectors.
const int kScoringOverruled = 80;

double textCost(const std::u16string &text) {
    size_t high = 0;
    for (char16_t c : text)
        high += c >= 0x80;
    if (high == 0) return kImplausibleCost;
    const std::vector<Weighed> weighed = weighedOf(composed(text));
    long best = LONG_MAX / 2;
    for (size_t i = 0; i < kLanguageTableCount; ++i)
        best = std::min(best, readingCost(kLanguageTables[i], weighed, best));
    return static_cast<double>(best) / high;
}

bool scoringOverrules(const SampleBytes &s, Detection *d) {
    std::vector<Scored> scored = scoreCandidates(s);
    if (scored.empty() || scored[0].cost >= kImplausibleCost) return false;
    const Scored *answer = nullptr;
    for (const Scored &c : scored)
        if (preferredSuperset(c.encoding, s) == d->encoding) {
            answer = &c;
            break;
        }
    const Scored &best = scored[0];
    // An answer that cannot read the sample (Mac Greek's letters at 0x80..0x9F
    // read as ISO-8859-7's C1 controls) gives way to a plausible clean reading.
    bool unread =
        answer == nullptr && !decodesCleanly(d->encoding, s) && best.cost <= kUnreadOverruleCost;
    if (answer == nullptr && !unread) return false;
    if (unread || (best.text != answer->text && answer->cost - best.cost > kOverruleCost)) {
        d->reason += std::string(", but ") + best.encoding->name + " reads as " + best.language +
                     " text where " + d->encoding->name + " reads as none";
        d->runnerUp = d->encoding;
        d->encoding = preferredSuperset(best.encoding, s);
        d->language = best.language;
        d->confidence = kScoringOverruled;
        return true;
    }
    if (answer == nullptr) return false;
    const Scored *rival = rivalReading(scored, answer->encoding, answer->text);
    if (rival != nullptr && rival->cost <= answer->cost + kCloseCost &&
        preferredSuperset(rival->encoding, s) != d->encoding)
        d->confidence = std::min(d->confidence, kCloseConfidence);
    return false;
}

bool frequencyScoring(const SampleBytes &s, Detection *found) {
    // Hints weigh in the scoring, so with hints it decides at any length.
    if (s.hints != nullptr) return bestScoredReading(s, found);
    size_t high = 0;
    for (size_t i = 0; i < s.size && high < kShortSample; ++i)
        high += s.data[i] >= 0x80;
    return high < kShortSample && bestScoredReading(s, found);
}

void listCandidates(const SampleBytes &s, Detection *d) {
    std::vector<Scored> scored = scoreCandidates(s);
    const Scored *chosen = nullptr;
    for (const Scored &c : scored)
        if (c.encoding == d->encoding) chosen = &c;
    if (d->language == nullptr && chosen != nullptr) d->language = chosen->language;
    d->candidates.push_back({d->encoding, d->confidence, d->language});
    auto listed = [d](const Encoding *e) {
        for (const Candidate &c : d->candidates)
            if (c.encoding == e) return true;
        return false;
    };
    // The runner-up always, then every other clean reading of other text.
    if (d->runnerUp != nullptr && !listed(d->runnerUp)) {
        Candidate runnerUp{d->runnerUp, 0, nullptr};
        for (const Scored &c : scored)
            if (c.encoding == d->runnerUp) runnerUp = {c.encoding, c.confidence, c.language};
        runnerUp.confidence = std::min(runnerUp.confidence, 100 - d->confidence);
        d->candidates.push_back(runnerUp);
    }
    for (const Scored &c : scored) {
        if (d->candidates.size() >= kMaxCandidates) break;
        if (listed(c.encoding) || (chosen != nullptr && c.text == chosen->text)) continue;
        d->candidates.push_back(
            {c.encoding, std::min(c.confidence, 100 - d->confidence), c.language});
    }
}

}  // namespace identify_steps
}  // namespace tfhost
