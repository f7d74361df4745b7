// Evidence: Korean text in Johab, which the statistical detectors do not
// know. Johab reads it cleanly as Hangul syllables throughout, while the
// encodings Korean is more often stored in (EUC-KR, windows-949) do not;
// text in other encodings read as Johab breaks on a jamo combination Johab
// leaves undefined, or gives Hanja and symbols. Japanese kana in EUC-JP
// read as syllables too, but decode cleanly in EUC-JP, which Johab does not.

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// Right this often on the corpus's development part.
const int kJohab = 88;
const size_t kMinSyllables = 4;

bool isSyllable(char16_t c) {
    return c >= 0xAC00 && c <= 0xD7A3;
}

// A clean reading whose characters beyond ASCII are nearly all Hangul syllables.
bool readsAsHangul(const Encoding *e, const SampleBytes &s) {
    Decoded d;
    if (e == nullptr || !decodeSample(e, s, s.size, true, &d) || !d.clean) return false;
    size_t beyond = 0, syllables = 0;
    for (char16_t c : d.text) {
        beyond += c >= 0x80;
        syllables += isSyllable(c);
    }
    return syllables >= kMinSyllables && syllables * 10 >= beyond * 9;
}

}  // namespace

bool johabHangul(const SampleBytes &s, Detection *found) {
    const Encoding *johab = findEncoding("johab");
    if (!readsAsHangul(johab, s) || readsAsHangul(findEncoding("windows-949"), s)) return false;
    // Japanese kana in EUC-JP read as Hangul syllables in Johab too; Korean
    // in Johab has trail bytes below 0xA1, which EUC-JP never takes.
    const Encoding *eucJp = findEncoding("euc-jp");
    Decoded japanese;
    if (eucJp != nullptr && decodeSample(eucJp, s, s.size, true, &japanese) && japanese.clean)
        return false;
    return settle("johab", kJohab, "Hangul syllables throughout in Johab", found);
}

}  // namespace identify_steps
}  // namespace tfhost
