/*
 * Builds the benchmark texts in memory: words drawn from short built-in lists by a seeded
 * generator are joined into lines of UTF-16, encoded once, and the encoded sample is repeated up
 * to the asked size. Text flows from the word tables through prose or webText into one of the
 * encoders, and sized does the repeating. makeCorpora and makeWebCorpora each pass one generator
 * through their texts, so the order of the calls is part of the result: a text added or moved
 * changes those drawn after it.
 */
#include "corpora.h"

#include <unicode/ucnv.h>

#include <random>

#include "textfilter.h"

namespace {

// These must stay plain ASCII: asciiWords widens them byte by byte, which is right only below
// 0x80.
const char *const kEnglishWords[] = {
    "the",     "of",      "and",      "to",        "in",       "a",       "is",       "that",
    "for",     "it",      "as",       "was",       "with",     "be",      "by",       "on",
    "not",     "he",      "this",     "are",       "or",       "his",     "from",     "at",
    "which",   "but",     "have",     "an",        "had",      "they",    "you",      "were",
    "their",   "one",     "all",      "we",        "can",      "her",     "has",      "there",
    "been",    "if",      "more",     "when",      "will",     "would",   "who",      "so",
    "no",      "river",   "morning",  "letter",    "window",   "garden",  "station",  "history",
    "quietly", "between", "because",  "children",  "mountain", "evening", "question", "together",
    "library", "winter",  "remember", "important", "company",  "machine", "possible", "whether",
};

// Each character here exists in windows-1252, the encoding this list is written in; ICU's default
// is to put a substitute for one that does not.
const char16_t *const kWesternWords[] = {
    u"café",   u"naïve",  u"façade", u"über",    u"señor",  u"Müller", u"être", u"déjà",
    u"garçon", u"mañana", u"Straße", u"crème",   u"brûlée", u"résumé", u"the",  u"and",
    u"und",    u"der",    u"le",     u"la",      u"el",     u"los",    u"à",    u"où",
    u"Ärger",  u"Öl",     u"ñandú",  u"coração", u"São",    u"Paulo",  u"€",    u"«oui»",
};

// Whole phrases with their own punctuation, since they are joined without spaces. They are also
// written as Shift-JIS and EUC-JP, so a new phrase needs characters that both encodings have.
const char16_t *const kJapanesePhrases[] = {
    u"吾輩は猫である。",         u"名前はまだ無い。",         u"どこで生れたかとんと見当がつかぬ。",
    u"東京の天気は晴れです。",   u"新しい本を買いました。",   u"コンピューターを使って仕事をする。",
    u"駅の近くに住んでいます。", u"日本語を勉強しています、", u"毎朝六時に起きる。",
    u"図書館で静かに読書する。", u"カタカナとひらがな。",     u"春には桜が咲きます。",
};

const char16_t *const kChinesePhrases[] = {
    u"春眠不觉晓，",
    u"处处闻啼鸟。",
    u"我们今天在图书馆里读书，",
    u"然后去公园散步。",
    u"天气很好，阳光明媚。",
    u"这个城市的历史非常悠久，",
    u"学习一门新的语言需要时间和耐心。",
    u"每年春天，游客们都会来这里。",
    u"中国人民银行发布了新的数据。",
    u"科学技术是第一生产力。",
};

// Letters of the basic Russian alphabet, one byte each in windows-1251.
const char16_t *const kRussianWords[] = {
    u"и",      u"в",          u"не",     u"на",      u"что",    u"он",       u"с",
    u"как",    u"это",        u"по",     u"но",      u"из",     u"у",        u"за",
    u"река",   u"утро",       u"письмо", u"окно",    u"сад",    u"станция",  u"история",
    u"тихо",   u"между",      u"потому", u"дети",    u"гора",   u"вечер",    u"вопрос",
    u"вместе", u"библиотека", u"зима",   u"помнить", u"важный", u"компания", u"машина",
    u"Москва", u"город",      u"время",  u"человек", u"дело",   u"жизнь",    u"день",
};

const char16_t *const kKoreanPhrases[] = {
    u"서울의",     u"날씨는",    u"맑습니다.", u"새로운",   u"책을", u"샀습니다.",
    u"컴퓨터를",   u"사용해서",  u"일을",      u"합니다.",  u"역",   u"근처에",
    u"살고",       u"있습니다.", u"한국어를",  u"공부하고", u"매일", u"아침",
    u"도서관에서", u"조용히",    u"읽습니다.", u"봄에는",   u"꽃이", u"핍니다.",
};

// Words joined into lines of about 70 columns, paragraphs of a few lines.
std::u16string prose(const std::vector<std::u16string> &words, size_t units, std::mt19937 &rng,
                     const std::u16string &lineEnd, size_t columns, const char16_t *space) {
    // Needs at least one word: with an empty list the upper bound of pick would wrap around.
    std::u16string text;
    std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> linesPerParagraph(2, 8);
    size_t column = 0;
    int lines = linesPerParagraph(rng);
    while (text.size() < units) {
        const std::u16string &w = words[pick(rng)];
        // The separator is not counted here, so a line can run one over: at column 65 a word of 5
        // passes the test for 70, and with its space the line is 71 long. Testing column first
        // keeps a phrase wider than the limit from putting an empty line before itself.
        if (column != 0 && column + w.size() > columns) {
            text += lineEnd;
            column = 0;
            // The second line end leaves an empty line between paragraphs, and the next paragraph
            // gets a length of its own.
            if (--lines == 0) {
                text += lineEnd;
                lines = linesPerParagraph(rng);
            }
        } else if (column != 0) {
            text += space;
            // Counts one even when space is empty, so unspaced lines end slightly early: three
            // phrases of 12 bring column to 38 while the line holds 36 units.
            ++column;
        }
        text += w;
        column += w.size();
    }
    // The loop stops after a word, so this ends the last line; repeated samples and the markup
    // after a paragraph then start on a fresh line.
    return text + lineEnd;
}

std::vector<std::u16string> asciiWords() {
    std::vector<std::u16string> words;
    for (const char *w : kEnglishWords)
        words.emplace_back(w, w + std::char_traits<char>::length(w));
    return words;
}

// N comes from the array itself, so a word added to a table is picked up without a count to
// change.
template <size_t N>
std::vector<std::u16string> list(const char16_t *const (&items)[N]) {
    return std::vector<std::u16string>(items, items + N);
}

// Grow text until its encoded form holds about `bytes`.
template <typename Encode>
std::string sized(const std::u16string &sample, size_t bytes, Encode encode) {
    // Encoding once and copying the bytes is much cheaper than encoding the full size. The sample
    // must encode to at least one byte for the loop to end.
    std::string one = encode(sample);
    std::string out;
    // Only whole copies are added, so no character is cut at the end and the result may pass the
    // asked size by up to one sample. With a sample of 1,048,580 bytes, a request for 32 MiB takes
    // 32 copies, 128 bytes over.
    while (out.size() < bytes)
        out += one;
    return out;
}

// A line of markup around a word or two, as a web page's navigation,
// tables and lists have them.
std::u16string markupLine(const std::vector<std::u16string> &words, std::mt19937 &rng) {
    std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> number(1, 99999);
    // Both words are drawn even though some forms use only the first. They are references into
    // words, not copies.
    const std::u16string &a = words[pick(rng)], &b = words[pick(rng)];
    std::string n = std::to_string(number(rng));
    std::u16string id(n.begin(), n.end());
    // A second draw picks the form, so the form does not depend on the id; the five remainders are
    // as good as equally likely.
    switch (number(rng) % 5) {
        case 0:
            return u"<li><a href=\"/wiki/Item_" + id + u"\" title=\"" + a + u"\">" + a +
                   u"</a></li>";
        case 1:
            return u"<div class=\"nav-item\" id=\"n" + id + u"\"><span>" + a + u"</span></div>";
        case 2:
            return u"<tr><td class=\"num\">" + id + u"</td><td>" + a + u"</td><td>" + b +
                   u"</td></tr>";
        case 3:
            return u"<meta name=\"keywords\" content=\"" + a + u", " + b + u"\">";
        default:
            return u"<p class=\"caption\">" + a + u" " + b + u"</p>";
    }
}

// Web text: paragraphs of prose and, beside each, a block of short markup lines.
std::u16string webText(const std::vector<std::u16string> &words, size_t units, std::mt19937 &rng,
                       const std::u16string &lineEnd, size_t columns, const char16_t *space) {
    std::uniform_int_distribution<int> markupLines(4, 12);
    std::u16string text;
    // The length is tested once a round, so the text can pass units by a paragraph and its whole
    // markup block.
    while (text.size() < units) {
        text += prose(words, 200, rng, lineEnd, columns, space);
        for (int n = markupLines(rng); n > 0; --n)
            text += markupLine(words, rng) + lineEnd;
    }
    return text;
}

}  // namespace

// Expects well-formed UTF-16, as the tables here give. A high surrogate is joined with the unit
// after it; one at the very end is written as three bytes like any other unit.
std::string toUtf8(const std::u16string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Shifts bind tighter than |, so U+00E9 gives C3 A9.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+732B splits into 7, 0x0C and 0x2B, giving E7 8C AB.
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Reached only through a surrogate pair: U+1F600 gives F0 9F 98 80.
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Splits each unit by arithmetic, so the low byte comes first whatever the machine's byte order:
// U+20AC gives AC 20. No byte order mark is written, and surrogates pass through as two units.
std::string toUtf16le(const std::u16string &text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Returns an empty string when the converter cannot be opened or the conversion fails.
std::string toEncoding(const std::u16string &text, const char *icuName) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(icuName, &err);
    // Four bytes a unit is what UTF-32 and the long forms of GB18030 take; the 16 more leave room
    // for the extra bytes of a stateful encoding.
    std::string out(text.size() * 4 + 16, '\0');
    // ICU calls return at once when err already holds a failure, so a failed open needs no test of
    // its own before this call.
    int32_t n = ucnv_fromUChars(cnv, &out[0], static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar *>(text.data()),
                                static_cast<int32_t>(text.size()), &err);
    ucnv_close(cnv);
    // n is the length actually written on success. Warnings count as success, so a result that
    // just lacks a terminating zero is kept.
    out.resize(U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
    return out;
}

std::vector<Corpus> makeCorpora(size_t bytes) {
    // The seed is fixed so that runs on one build measure the same bytes. The engine's sequence is
    // set by the C++ standard but that of the distributions is not, so another standard library
    // may give other text.
    std::mt19937 rng(7);
    const size_t sampleUnits = 1 << 20;
    std::u16string english = prose(asciiWords(), sampleUnits, rng, u"\n", 70, u" ");
    std::u16string englishCrlf = prose(asciiWords(), sampleUnits, rng, u"\r\n", 70, u" ");
    std::u16string western = prose(list(kWesternWords), sampleUnits, rng, u"\r\n", 70, u" ");
    // Half the units, because these characters take three bytes in UTF-8: 524,288 units still
    // encode to about 1.5 MiB.
    std::u16string japanese = prose(list(kJapanesePhrases), sampleUnits / 2, rng, u"\n", 40, u"");
    std::u16string chinese = prose(list(kChinesePhrases), sampleUnits / 2, rng, u"\n", 40, u"");
    // EBCDIC lines end with NL, which ICU writes for U+0085.
    std::u16string englishNel = english;
    // Works on a copy, so the UTF-8 and ASCII corpora keep their LF.
    for (char16_t &c : englishNel)
        if (c == u'\n') c = 0x0085;

    // Binds an encoding name to give the one-argument function sized expects. Only the pointer is
    // captured, so name must outlive the lambda, as a literal does.
    auto icu = [](const char *name) {
        return [name](const std::u16string &t) { return toEncoding(t, name); };
    };
    // The names are more than labels: the benchmark's speed targets are found by searching them
    // for texts such as UTF-8 or EBCDIC, so renaming a corpus can drop its target. The ASCII row
    // may use toUtf8 because ASCII text has the same bytes in windows-1252. An initializer list is
    // copied into the vector, so for a moment each corpus is held twice: ten of 32 MiB need about
    // 640 MiB.
    std::vector<Corpus> corpora = {
        {"English, UTF-8, LF", sized(english, bytes, toUtf8), 4025, CS_UTF8, "UTF-8", "UTF-8",
         false},
        {"English, UTF-8, CR LF", sized(englishCrlf, bytes, toUtf8), 4025, CS_UTF8, "UTF-8",
         "UTF-8", false},
        {"Japanese, UTF-8", sized(japanese, bytes, toUtf8), 4025, CS_UTF8, "UTF-8", "UTF-8", false},
        {"Chinese, UTF-8", sized(chinese, bytes, toUtf8), 4025, CS_UTF8, "UTF-8", "UTF-8", false},
        {"Japanese, UTF-16LE", sized(japanese, bytes, toUtf16le), 4004, CS_UTF16LE, "UTF-16LE",
         "UTF-16LE", false},
        {"Chinese, UTF-16LE", sized(chinese, bytes, toUtf16le), 4004, CS_UTF16LE, "UTF-16LE",
         "UTF-16LE", false},
        {"Japanese, Shift-JIS", sized(japanese, bytes, icu("windows-31j")), 4009, CS_SHIFTJIS,
         "windows-31j", "CP932", true},
        {"Western, windows-1252", sized(western, bytes, icu("windows-1252")), 4093, 0x14E40100u,
         "windows-1252", "CP1252", true},
        {"English, ASCII text", sized(english, bytes, toUtf8), 4004, 0x14E40100u, "windows-1252",
         "CP1252", true},
        {"English, EBCDIC 37", sized(englishNel, bytes, icu("ibm-37")), 4026, 0x40250100u, "ibm-37",
         "IBM037", false},
    };
    return corpora;
}

std::vector<WebCorpus> makeWebCorpora(size_t bytes) {
    // A generator of its own, so changes to makeCorpora leave these texts as they are.
    std::mt19937 rng(11);
    const size_t sampleUnits = 1 << 20;
    std::u16string english = webText(asciiWords(), sampleUnits, rng, u"\n", 70, u" ");
    std::u16string japanese = webText(list(kJapanesePhrases), sampleUnits, rng, u"\n", 40, u"");
    std::u16string chinese = webText(list(kChinesePhrases), sampleUnits, rng, u"\n", 40, u"");
    std::u16string russian = webText(list(kRussianWords), sampleUnits, rng, u"\n", 70, u" ");
    // Korean is written with spaces between words, unlike the Japanese and Chinese above, but
    // keeps their narrower lines.
    std::u16string korean = webText(list(kKoreanPhrases), sampleUnits, rng, u"\n", 40, u" ");
    std::u16string englishNel = english;
    for (char16_t &c : englishNel)
        if (c == u'\n') c = 0x0085;
    auto icu = [](const char *name) {
        return [name](const std::u16string &t) { return toEncoding(t, name); };
    };
    // Some of these strings are matched elsewhere: the end-to-end rows find their targets and the
    // job's input by the third field, and give "UTF-8, English" a target of its own by the first,
    // which also becomes the file name.
    return {
        {"UTF-8, English", sized(english, bytes, toUtf8), "utf-8", "UTF-8", "UTF-8"},
        {"UTF-8, Japanese", sized(japanese, bytes, toUtf8), "utf-8", "UTF-8", "UTF-8"},
        {"UTF-16LE, Japanese", sized(japanese, bytes, toUtf16le), "utf-16le", "UTF-16LE",
         "UTF-16LE"},
        {"Shift-JIS, Japanese", sized(japanese, bytes, icu("windows-31j")), "shift_jis", "CP932",
         "windows-31j"},
        {"EUC-JP, Japanese", sized(japanese, bytes, icu("EUC-JP")), "euc-jp", "EUC-JP", "EUC-JP"},
        {"GBK, Chinese", sized(chinese, bytes, icu("windows-936")), "gbk", "GBK", "windows-936"},
        {"windows-1251, Russian", sized(russian, bytes, icu("windows-1251")), "windows-1251",
         "CP1251", "windows-1251"},
        {"windows-949, Korean", sized(korean, bytes, icu("windows-949")), "windows-949", "CP949",
         "windows-949"},
        {"EBCDIC 37, English", sized(englishNel, bytes, icu("ibm-37")), "ibm037", "IBM037",
         "ibm-37"},
        // Encodings the host converts to UTF-8 before the filter reads them.
        {"GB18030, Chinese", sized(chinese, bytes, icu("gb18030")), "gb18030", "GB18030",
         "gb18030"},
        {"UTF-32LE, Japanese", sized(japanese, bytes, icu("UTF-32LE")), "utf-32le", "UTF-32LE",
         "UTF-32LE"},
        {"ISO-2022-KR, Korean", sized(korean, bytes, icu("ISO-2022-KR")), "iso-2022-kr",
         "ISO-2022-KR", "ISO-2022-KR"},
    };
}
