// Identification: real text in each family comes out as its text, the chain's
// order and its ties, sampling further into a large input, and what the
// command says with --detect, -v and on a binary file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "tfhost.h"

namespace {

// text (UTF-8) in the encoding ICU names converter.
std::string encoded(const std::string &text, const char *converter) {
    // ICU functions return at once if the code passed in already holds a failure, so it must start
    // as success.
    UErrorCode err = U_ZERO_ERROR;
    // Four output bytes for each input byte cover the worst growth, ASCII to UTF-32, and the 16
    // extra leave room for escape sequences around a short text.
    std::vector<char> out(text.size() * 4 + 16);
    int32_t n = ucnv_convert(converter, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                             text.data(), static_cast<int32_t>(text.size()), &err);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns a string. After a failure the result is empty, because n may then
    // exceed what was written.
    EXPECT_TRUE(U_SUCCESS(err)) << converter;
    return std::string(out.data(), U_SUCCESS(err) ? static_cast<size_t>(n) : 0);
}

// text (UTF-8) in the encoding glibc iconv names converter (ICU lacks Johab).
std::string encodedByIconv(const std::string &text, const char *converter) {
    iconv_t cd = iconv_open(converter, "UTF-8");
    // iconv_open reports failure as the value -1 cast to iconv_t, not as a null pointer.
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << converter;
    std::string out(text.size() * 4 + 16, '\0');
    // iconv's signature wants a pointer to non-const input, though it only reads the bytes.
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size(), outLeft = out.size();
    char *to = &out[0];
    // iconv advances both pointers and lowers both counts as it works; the value -1 means it
    // stopped at something it could not convert.
    EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), static_cast<size_t>(-1)) << converter;
    iconv_close(cd);
    // outLeft is the room still unused, so the difference is the number of bytes written.
    out.resize(out.size() - outLeft);
    return out;
}

tfhost::Detection identified(const std::string &bytes) {
    // Leaves identify's last parameter at its default, unlike WhereDetectorsGoWrong, which passes
    // true.
    return tfhost::identify(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

std::string trimmed(std::string s) {
    // Strips line feeds and spaces from the end alone, so comparisons ignore how a text finishes
    // but not its inner line ends.
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// What the host makes of bytes it is not told the encoding of.
std::string readWithoutLabel(const std::string &bytes, tfhost::ConvertResult *r) {
    // The empty options name no encoding, so the conversion has to identify the bytes first. The
    // full result goes out through r, so that a failing test can print what was chosen and why.
    tfhost::StringSink sink;
    *r = tfhost::convertFile(tfhost::Source::memory(bytes.data(), bytes.size()), {}, sink);
    return trimmed(sink.text);
}

// Encoded in four different Cyrillic pages below, which place the same letters at different byte
// values.
const char kRussian[] =
    "Утилита читает файлы по очереди и выводит их содержимое на стандартный вывод. Если "
    "файл не задан, читается стандартный ввод.";
// Holds і and ї, which KOI8-U has and KOI8-R lacks, so reading it as the Russian page would not
// give the text back.
const char kUkrainian[] =
    "Команда читає файли по черзі й виводить їхній вміст на стандартний вивід. Якщо файл не "
    "вказано, читається стандартний ввід.";
// Has no capital alpha with tonos, so its bytes are the same in windows-1253 and ISO-8859-7;
// greekLines() adds the letter that separates the two.
const char kGreek[] =
    "Η εντολή διαβάζει τα αρχεία με τη σειρά και γράφει το περιεχόμενό τους στην τυπική "
    "έξοδο. Αν δεν δοθεί αρχείο, διαβάζεται η τυπική είσοδος.";
const char kHebrew[] =
    "הפקודה קוראת את הקבצים לפי הסדר וכותבת את תוכנם לפלט התקני. אם לא ניתן קובץ, "
    "נקרא הקלט התקני.";
const char kArabic[] =
    "يقرأ البرنامج الملفات بالترتيب ويكتب محتواها إلى المخرج القياسي. إذا لم يحدد أي ملف، "
    "تتم قراءة المدخل القياسي.";
const char kThai[] =
    "โปรแกรมนี้อ่านแฟ้มตามลำดับและเขียนเนื้อหาไปยังเอาต์พุตมาตรฐาน "
    "ถ้าไม่ได้ระบุแฟ้มจะอ่านจากอินพุตมาตรฐาน";
// The letters ı and ş matter here: windows-1254 stores them at 0xFD and 0xFE, where windows-1252
// has ý and þ.
const char kTurkish[] =
    "Komut dosyaları sırayla okur ve içeriklerini standart çıktıya yazar. Hiçbir dosya "
    "belirtilmezse standart girdi okunur, böylece işlem sürer.";
// The letter ś decides between the two Polish pages: it is 0xB6 in ISO-8859-2 and 0x9C in
// windows-1250, while ć and ż have the same byte in both.
const char kPolish[] =
    "Polecenie czyta pliki po kolei i wypisuje ich zawartość na standardowe wyjście. Jeśli "
    "nie podano żadnego pliku, czytane jest standardowe wejście, aż do końca.";
// Its few letters beyond ASCII all stand in the last clause, which leaves little evidence for a
// single-byte page.
const char kGerman[] =
    "Der Befehl liest die Dateien der Reihe nach und schreibt ihren Inhalt auf die "
    "Standardausgabe. Wird keine Datei angegeben, liest er die Standardeingabe, bis sie "
    "endet; größere Dateien werden übersprungen.";
// DOS and Mac code pages differ from windows-1252 only in their letters:
// telling them apart takes a few sentences.
const char kGermanLetter[] =
    "Sehr geehrte Frau Müller, für Ihre Nachricht vom Dienstag danke ich Ihnen herzlich. Die "
    "Unterlagen über die Größe der Räume schicke ich Ihnen gerne zu; die Übergabe könnte am "
    "Freitag früh stattfinden. Mit freundlichen Grüßen, Jürgen Weiß";
const char kJapanese[] =
    "このコマンドはファイルを順番に読み込み、その内容を標準出力に書き出します。"
    "ファイルが指定されない場合は標準入力を読みます。";
// Mostly kana: nearly every UTF-16 unit's two bytes are printable ASCII.
const char kJapaneseKana[] =
    "わたしはきのう、ともだちといっしょにやまへいきました。"
    "そこでおおきなきをみて、しゃしんをたくさんとりました。";
// The same sentence as kTraditional, in simplified characters, for the mainland encodings; the
// other goes with windows-950.
const char kChinese[] =
    "该命令按顺序读取文件，并将其内容写到标准输出。如果没有指定文件，则读取标准输入。";
const char kTraditional[] =
    "該命令按順序讀取檔案，並將其內容寫到標準輸出。如果沒有指定檔案，則讀取標準輸入。";
const char kKorean[] =
    "이 명령은 파일을 차례로 읽어 그 내용을 표준 출력에 씁니다. 파일을 지정하지 않으면 "
    "표준 입력을 읽습니다.";

// Compares the decoded text and not the encoding's name, because several pages can decode the same
// bytes to the same text and any of them is then a right answer.
TEST(Identify, RealTextInEachFamilyReadsAsItsText) {
    struct Case {
        const char *text;
        const char *converter;  // ICU's name for the bytes' encoding
    };
    // The UTF-16 and UTF-32 converters named with LE or BE write no byte-order mark, so those
    // cases must be recognised from the pattern of the bytes.
    const Case cases[] = {
        {kRussian, "koi8-r"},           {kRussian, "windows-1251"}, {kRussian, "ibm-866"},
        {kRussian, "iso-8859-5"},       {kGreek, "windows-1253"},   {kGreek, "iso-8859-7"},
        {kHebrew, "windows-1255"},      {kArabic, "windows-1256"},  {kThai, "windows-874"},
        {kTurkish, "windows-1254"},     {kPolish, "iso-8859-2"},    {kPolish, "windows-1250"},
        {kGerman, "windows-1252"},      {kJapanese, "windows-31j"}, {kJapanese, "EUC-JP"},
        {kJapanese, "ISO-2022-JP"},     {kChinese, "windows-936"},  {kTraditional, "windows-950"},
        {kKorean, "windows-949"},       {kGerman, "UTF-8"},         {kRussian, "UTF-16LE"},
        {kGerman, "UTF-16BE"},          {kJapanese, "UTF-16LE"},    {kChinese, "UTF-16BE"},
        {kGerman, "UTF-32LE"},          {kKorean, "UTF-32BE"},      {kChinese, "ISO-2022-CN"},
        {kKorean, "ISO-2022-KR"},       {kUkrainian, "KOI8-U"},     {kUkrainian, "windows-1251"},
        {kUkrainian, "x-mac-cyrillic"}, {kGermanLetter, "ibm-852"}, {kGermanLetter, "macintosh"},
        {kGermanLetter, "ibm-850"},     {kGerman, "ibm-273"},       {kJapaneseKana, "UTF-16LE"},
        {kJapaneseKana, "UTF-16BE"},
    };
    for (const Case &c : cases) {
        tfhost::ConvertResult r;
        std::string text = readWithoutLabel(encoded(c.text, c.converter), &r);
        EXPECT_EQ(text, c.text) << c.converter << ": read as " << r.detection.encoding->name << " ("
                                << r.detection.reason << ")";
    }
    tfhost::ConvertResult r;
    EXPECT_EQ(readWithoutLabel(encodedByIconv(kKorean, "JOHAB"), &r), kKorean)
        << "Johab: read as " << r.detection.encoding->name << " (" << r.detection.reason << ")";
}

// Many lines of Greek whose capital alpha with tonos (0xA2 in windows-1253,
// 0xB6 in ISO-8859-7) starts words, past the bytes the detectors look at.
std::string greekLines() {
    std::string text;
    // Each of the 400 lines holds the deciding capital twice; the rest of the line is encoded
    // alike in both pages.
    for (int i = 0; i < 400; ++i)
        text += std::string(kGreek) +
                " \u0386\u03BB\u03BB\u03BF\u03B9 \u03AC\u03BD\u03B8\u03C1\u03C9\u03C0\u03BF\u03B9 "
                "\u0386\u03BD\u03BD\u03B1.\n";
    return text;
}

TEST(Identify, WhereDetectorsGoWrong) {
    struct Case {
        const char *name;
        std::string bytes;
        const char *encoding;
    };
    // Korean of rare syllables, Hanja and circled letters, which Big5-HKSCS
    // also decodes.
    const std::string rareKorean =
        "\uB620\uBC29\uAC01\uD558 \uD3B2\uC2DC\uCF5C\uB77C\n\u326F\u326F\uB0A9!! "
        "\u56E0\u4E5D\u6708\uD328\uBBA4\uB994\uAD88 \u24E1\u24D6\uD6C0 \uAE0D\uB4A4 "
        "\u24D4\uB3A8 \u326F. .\n\u4E9E\uC601\u24D4\uB2A5\uD6F9 . . . . \uC11C\uC6B8"
        "\uB904 \uB390\uD559\u4E59 \u5BB6\uD6C0 ! ! !\u3160.\u3160\n";
    const std::string jisX0213 =
        "\u3053\u308C\u306F\u65E5\u672C\u8A9E\u3067\u3059\u3002\U0002000B \u3068 \u4E02 "
        "\u3068 \u9DD7 \u3092\u542B\u307F\u307E\u3059\u3002\n";
    const Case cases[] = {
        {"katakana in EUC-JP are no Johab",
         encoded("\u30C6\u30AD\u30B9\u30C8\u30D5\u30A1\u30A4\u30EB\n", "EUC-JP"), "euc-jp"},
        {"HZ", encoded("\u8FD9\u662F\u4E00\u4E2A\u7B80\u5355\u7684\u6D4B\u8BD5\u3002\n", "HZ"),
         "hz-gb-2312"},
        {"a tilde in ASCII is no HZ", "cd ~/src && make ~{a}\n", "utf-8"},
        {"ISO-8859-7 by its capital alpha", encoded(greekLines(), "iso-8859-7"), "iso-8859-7"},
        {"windows-1253 by its capital alpha", encoded(greekLines(), "windows-1253"),
         "windows-1253"},
        {"a 13-byte line of GBK", encoded("\u4E2D\u6587\u6D4B\u8BD5\u4E00\u4E0B\n", "GBK"), "gbk"},
        {"23 bytes of Big5-HKSCS",
         encodedByIconv("\U0002010C\u011A\u9D6E\u7F53\u6D06\n\u00CA\u00CA\u0304\u00EA "
                        "\u00EA\u00EA\u0304\n",
                        "BIG5-HKSCS"),
         "big5-hkscs"},
        {"rare Korean in windows-949", encoded(rareKorean, "windows-949"), "windows-949"},
        {"rare Korean in Johab", encodedByIconv(rareKorean, "JOHAB"), "johab"},
        // JIS X 0213's characters beyond JIS X 0208, which Shift-JIS and EUC-JP lack.
        {"JIS X 0213 in Shift_JIS-2004", encodedByIconv(jisX0213 + jisX0213, "SHIFT_JISX0213"),
         "shift_jis-2004"},
        {"JIS X 0213 in EUC-JIS-2004", encodedByIconv(jisX0213 + jisX0213, "EUC-JISX0213"),
         "euc-jis-2004"},
        // A short file that ends in a letter beyond ASCII: the end of the
        // file cuts no double-byte sequence.
        {"Latin-1 ending in a letter", "Modus nicht zur\xFC", "windows-1252"},
        {"Latin-1 ending in a capital", "        Diese  \xDC", "windows-1252"},
    };
    for (const Case &c : cases) {
        tfhost::Detection d = tfhost::identify(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                               c.bytes.size(), true);
        EXPECT_STREQ(d.encoding->name, c.encoding) << c.name << ": " << d.reason;
    }
}

const char kLithuanian[] =
    "Komanda skaito failus i\u0161 eil\u0117s ir ra\u0161o j\u0173 turin\u012F \u012F "
    "standartin\u0119 "
    "i\u0161vest\u012F. Jei failas nenurodytas, skaitoma standartin\u0117 \u012Fvestis, kol ji "
    "baigiasi; \u010Dia n\u0117ra joki\u0173 \u017Eymi\u0173.";
const char kPortuguese[] =
    "O comando l\u00EA os arquivos em sequ\u00EAncia e escreve o conte\u00FAdo na sa\u00EDda "
    "padr\u00E3o. Se nenhum arquivo for indicado, l\u00EA a entrada padr\u00E3o at\u00E9 o fim; "
    "as op\u00E7\u00F5es s\u00E3o poucas e a execu\u00E7\u00E3o \u00E9 r\u00E1pida.";
const char kVietnamese[] =
    "L\u1EC7nh n\u00E0y \u0111\u1ECDc c\u00E1c t\u1EC7p theo th\u1EE9 t\u1EF1 v\u00E0 ghi "
    "n\u1ED9i dung c\u1EE7a ch\u00FAng ra \u0111\u1EA7u ra chu\u1EA9n. N\u1EBFu kh\u00F4ng c\u00F3 "
    "t\u1EC7p n\u00E0o, l\u1EC7nh \u0111\u1ECDc \u0111\u1EA7u v\u00E0o chu\u1EA9n.";

// The DOS and Mac pages, and Vietnamese as Windows writes it (a base letter
// and a combining tone mark), each read in its own page: never as another
// script's page (Hebrew as Cyrillic), nor as a page of the same script that
// scrambles its letters.
TEST(Identify, OldPagesReadAsTheirText) {
    struct Case {
        const char *text;
        const char *iconv;     // glibc's name, for the bytes
        const char *encoding;  // what the text reads as
    };
    const Case cases[] = {
        {kHebrew, "CP862", "ibm862"},
        {kGreek, "CP737", "ibm737"},
        {kGreek, "CP869", "ibm869"},
        {kTurkish, "CP857", "ibm857"},
        {kLithuanian, "CP775", "ibm775"},
        {kPortuguese, "CP860", "ibm860"},
        {kUkrainian, "CP1125", "cp1125"},
        {kPolish, "MAC-CENTRALEUROPE", "x-mac-centraleurroman"},
        {kVietnamese, "CP1258", "windows-1258"},
    };
    for (const Case &c : cases) {
        std::string text;
        for (int i = 0; i < 3; ++i)
            text += std::string(c.text) + "\n";
        std::string bytes = encodedByIconv(text, c.iconv);
        tfhost::Detection d = identified(bytes);
        EXPECT_STREQ(d.encoding->name, c.encoding) << c.iconv << ": " << d.reason;
        // The same as one line of a short file, decided by the scoring.
        d = identified(encodedByIconv(std::string(c.text) + "\n", c.iconv));
        EXPECT_STREQ(d.encoding->name, c.encoding) << c.iconv << " (one line): " << d.reason;
    }
    // Mac Greek, whose letters at 0x80..0x9F ISO-8859-7 takes for C1 controls.
    tfhost::ConvertResult r;
    std::string greek = std::string(kGreek) + "\n" + kGreek + "\n";
    EXPECT_EQ(readWithoutLabel(encoded(greek, "x-mac-greek"), &r), trimmed(greek))
        << r.detection.encoding->name << ": " << r.detection.reason;
}

// Hints as the man page states them, on text of each hint's language in its
// pages: a language named makes the answer a page of its script whenever one
// reads the sample; a preferred page that reads it wins unless it reads far
// worse; --all lists the clean readings with the runner-up. A hint is never
// worse than none.
TEST(Identify, HintsAreObeyedAndNeverWorseThanNone) {
    struct Case {
        const char *text, *converter, *lang, *prefer;
        bool icu;  // converter is ICU's name, else glibc's
    };
    const Case cases[] = {
        {kGreek, "x-mac-greek", "el", "x-mac-greek", true},
        {kGreek, "iso-8859-7", "el", "iso-8859-7", true},
        {kHebrew, "CP862", "he", "ibm862", false},
        {kRussian, "koi8-r", "ru", "koi8-r", true},
        {kUkrainian, "CP1125", "uk", "cp1125", false},
        {kTurkish, "CP857", "tr", "ibm857", false},
        {kPolish, "ibm-852", "pl", "ibm852", true},
        {kGermanLetter, "macintosh", "de", "macintosh", true},
        {kArabic, "windows-1256", "ar", "windows-1256", true},
    };
    auto reading = [](const std::string &bytes, const tfhost::IdentifyHints &hints) {
        tfhost::ConvertOptions options;
        options.identify.hints = hints;
        tfhost::StringSink sink;
        tfhost::ConvertResult r =
            tfhost::convertFile(tfhost::Source::memory(bytes.data(), bytes.size()), options, sink);
        return std::make_pair(trimmed(sink.text), r.detection);
    };
    for (const Case &c : cases) {
        const std::string bytes =
            c.icu ? encoded(c.text, c.converter) : encodedByIconv(c.text, c.converter);
        const bool rightWithout = reading(bytes, {}).first == c.text;
        tfhost::IdentifyHints byLanguage, byEncoding;
        byLanguage.languages = {c.lang};
        byEncoding.prefer = {tfhost::findEncoding(c.prefer)};
        auto withLanguage = reading(bytes, byLanguage);
        auto withEncoding = reading(bytes, byEncoding);
        EXPECT_EQ(withLanguage.first, c.text) << c.lang << ": " << withLanguage.second.reason;
        EXPECT_STREQ(withEncoding.second.encoding->name, c.prefer) << withEncoding.second.reason;
        if (rightWithout) {
            EXPECT_EQ(withEncoding.first, c.text) << c.prefer;
        }
        // The runner-up is always among the candidates, and they are clean.
        tfhost::IdentifyOptions all;
        all.candidates = true;
        tfhost::Detection d = tfhost::identify(reinterpret_cast<const uint8_t *>(bytes.data()),
                                               bytes.size(), true, all);
        ASSERT_FALSE(d.candidates.empty());
        EXPECT_LE(d.candidates.size(), tfhost::kMaxCandidates);
        EXPECT_EQ(d.candidates[0].encoding, d.encoding);
        if (d.runnerUp != nullptr) {
            bool listed = false;
            for (const tfhost::Candidate &k : d.candidates)
                listed = listed || k.encoding == d.runnerUp;
            EXPECT_TRUE(listed) << c.converter << ": " << d.runnerUp->name;
        }
    }
}

// Sibling pages decided by the bytes where they differ, over the detectors:
// a Greek catalogue whose capital alpha with tonos starts words (0xB6 in
// ISO-8859-7, a pilcrow in windows-1253; 0xA2 in windows-1253, a quotation
// mark in ISO-8859-7) reads in its own page, at any length.
TEST(Identify, SiblingPagesAreDecidedByTheBytesWhereTheyDiffer) {
    std::string catalogue;
    for (int i = 0; i < 600; ++i)
        catalogue += "msgid \"Cancel " + std::to_string(i) +
                     "\"\nmsgstr \"\u0386\u03BA\u03C5\u03C1\u03BF " + std::to_string(i) +
                     "\"\n\nmsgid \"Other\"\nmsgstr \"\u0386\u03BB\u03BB\u03BF\"\n\n";
    for (const char *page : {"iso-8859-7", "windows-1253"}) {
        tfhost::ConvertResult r;
        std::string text = readWithoutLabel(encoded(catalogue, page), &r);
        EXPECT_STREQ(r.detection.encoding->name, page) << r.detection.reason;
        EXPECT_EQ(text, trimmed(catalogue)) << page;
    }
}

// 150 lines of text in UTF-8, then the same in a legacy page.
std::string utf8ThenLegacy(const char *text, const char *converter, std::string *utf8Part) {
    std::string legacyPart;
    // Cleared first, so that a string the caller has used before does not end up in the result.
    utf8Part->clear();
    for (int i = 0; i < 150; ++i) {
        *utf8Part += std::string(text) + "\n";
        // Both halves say the same thing, so a correct reading of the returned bytes is utf8Part
        // twice over, which is what the callers compare with.
        legacyPart += encoded(text, converter) + "\n";
    }
    return *utf8Part + legacyPart;
}

// GBK whose short lines happen to be valid UTF-8 (the pairs of these nine
// characters spell six UTF-8 sequences) is GBK, not UTF-8 mixed with another
// page: a line that reads as well in the file's other encoding is no
// evidence of UTF-8.
TEST(Identify, LegacyLinesThatLookLikeUtf8AreNotMixed) {
    const std::string chance = "\u934E\u75AF\u5162\u9309\u682C\u57BB\u7F03\u0445\u7144";
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += std::string(kChinese) + "\n" + (i % 10 == 0 ? chance + "\n" : "");
    const std::string bytes = encoded(text, "GBK");
    ASSERT_NE(bytes.find("\xE5\x84\xB7\xE8\xBE\xA4"), std::string::npos);
    tfhost::ConvertResult r;
    EXPECT_EQ(readWithoutLabel(bytes, &r), trimmed(text)) << r.detection.reason;
    EXPECT_STREQ(r.detection.encoding->name, "gbk") << r.detection.reason;
    EXPECT_EQ(r.detection.mixedWith, nullptr);
}

TEST(Identify, UtfEightAndALegacyPageInOneFileReadAsBoth) {
    std::string russian;
    std::string bytes = utf8ThenLegacy(kRussian, "windows-1251", &russian);
    tfhost::ConvertResult r;
    EXPECT_EQ(readWithoutLabel(bytes, &r), trimmed(russian + russian));
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the reason is left open.
    EXPECT_EQ(r.detection.reason.rfind("mixed: valid UTF-8 and windows-1251", 0), 0u)
        << r.detection.reason;
    // No replacement characters: the windows-1251 half was decoded by its own page, not as broken
    // UTF-8.
    EXPECT_EQ(r.damage, 0u);

    // Named, the same; a byte neither reads (0xD2 is no character in
    // windows-1253) is damage.
    std::string greek;
    std::string path = scratchDir() + "/mixed.txt";
    // The call also fills greek with the UTF-8 half. The stray 0xD2 gets a line of its own at the
    // end, so exactly one U+FFFD is expected there.
    writeFile(path, utf8ThenLegacy(kGreek, "windows-1253", &greek) + "\xD2\n");
    CommandResult named = runTextfilter({"-v", "-e", "utf-8,windows-1253", path});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, greek + greek + "\uFFFD\n");
    EXPECT_NE(named.err.find("damage: 1 U+FFFD"), std::string::npos) << named.err;
    // A pair of encodings is refused as a usage error, status 2, when UTF-8 is not part of it.
    EXPECT_EQ(runTextfilter({"-e", "koi8-r,windows-1251", path}).status, 2);
}

TEST(Identify, TheChainsOrderAndItsTies) {
    struct Case {
        const char *name;
        std::string sample;
        const char *encoding;
    };
    std::string latin1 = encoded(kGerman, "ISO-8859-1");
    // Lengths are given wherever a sample holds zero bytes, as a plain literal would end at the
    // first one. The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer
    // one must be tried first. A null encoding accepts any answer outside the Unicode family. In
    // the last but one case 0x93 and 0x94 are curly quotes in windows-1252 but control codes in
    // ISO-8859-1.
    const Case cases[] = {
        {"a UTF-32 mark before UTF-16's", std::string("\xFF\xFE\0\0h\0\0\0", 8), "utf-32le"},
        {"a UTF-16 mark over zero bytes", std::string("\xFE\xFF\0h\0i", 6), "utf-16be"},
        {"zero bytes on one side", std::string("h\0e\0l\0l\0o\0", 10), "utf-16le"},
        {"zero bytes on one side past a CJK word",
         encoded("日本語 is written in kanji and kana.\n", "UTF-16LE"), "utf-16le"},
        {"escapes in ASCII are ISO-2022-JP", "\x1B$B$3$s\x1B(B ok", "iso-2022-jp"},
        {"a later edition's escape decides", "\x1B$B$3$s\x1B(B and \x1B$(O$3\x1B(B",
         "iso-2022-jp-3"},
        {"JIS X 0213:2004", "\x1B$(Q$3$s\x1B(B ok", "iso-2022-jp-2004"},
        {"a Korean set in Japanese text", "\x1B$B$3\x1B$(C0!\x1B(B ok", "iso-2022-jp-2"},
        {"an escape alone is no ISO-2022", "\x1B[1mbold\x1B[0m", "utf-8"},
        {"valid UTF-8 over a declaration", "<meta charset=\"koi8-r\">caf\xC3\xA9", "utf-8"},
        {"a declaration the bytes agree with",
         "<meta charset=\"windows-1251\">" + encoded(kRussian, "windows-1251"), "windows-1251"},
        {"short Latin-1 is not UTF-16", "caf\xE9 ok", nullptr},
        {"odd-length CJK-looking bytes are not UTF-16", "\x4E\x2D\x65\x87\x4E", nullptr},
        {"ISO-8859-1 with C1 bytes is windows-1252", "\x93" + latin1 + "\x94", "windows-1252"},
        {"nothing to go on", "\x81", "windows-1252"},
    };
    for (const Case &c : cases) {
        tfhost::Detection d = identified(c.sample);
        // Fatal, because the checks below dereference the encoding.
        ASSERT_NE(d.encoding, nullptr) << c.name;
        EXPECT_FALSE(d.reason.empty()) << c.name;
        if (c.encoding != nullptr)
            EXPECT_STREQ(d.encoding->name, c.encoding) << c.name << ": " << d.reason;
        else
            EXPECT_NE(d.encoding->family, tfhost::Family::Unicode) << c.name << ": " << d.reason;
    }
    // A declaration the bytes break is not trusted.
    tfhost::Detection lied = identified("<meta charset=\"utf-8\">" + encoded(kRussian, "koi8-r"));
    // The KOI8-R bytes are not valid UTF-8, which rules out the declared encoding and leaves the
    // decision to the text itself.
    EXPECT_STREQ(lied.encoding->name, "koi8-r") << lied.reason;
}

TEST(Identify, SampleSeesPastAnAsciiStart) {
    // Lines of ASCII, or one ASCII line running into the first Latin-1 one.
    for (const char *afterAscii : {"\n", ""}) {
        // 200 KiB of ASCII is longer than the 128 KiB a sample may hold, so a sample taken from
        // the front alone would contain no Latin-1 at all. The loop then fills the file to at
        // least 300 KiB.
        std::string bytes = std::string(200 * 1024, 'a') + afterAscii;
        while (bytes.size() < 300 * 1024)
            bytes += encoded(kGerman, "ISO-8859-1") + "\n";
        std::string path = scratchDir() + "/ascii-then-latin1.txt";
        writeFile(path, bytes);
        std::unique_ptr<tfhost::InputFile> input;
        // Fatal, since input is dereferenced on the next line.
        ASSERT_EQ(tfhost::openInput(tfhost::Source::path(path), &input), tfhost::Status::Ok);
        EXPECT_LE(tfhost::identificationSample(*input).size(), size_t{128 * 1024});
        tfhost::StringSink sink;
        tfhost::ConvertResult r = tfhost::convertFile(tfhost::Source::path(path), {}, sink);
        // Looks for two whole German lines in a row, which works in both rounds even though the
        // first German line may be joined to the run of ASCII.
        EXPECT_NE(sink.text.find(std::string(kGerman) + "\n" + kGerman), std::string::npos)
            << "read as " << r.detection.encoding->name << " (" << r.detection.reason << ")";
    }
}

// A megabyte of ASCII lines, then Russian in windows-1251.
std::string asciiThenRussian() {
    std::string bytes;
    // Each line is 29 bytes, so the loop stops at 36158 lines, 1048582 bytes. That is 6 past 1
    // MiB, so the first MiB holds nothing but ASCII.
    while (bytes.size() < 1024 * 1024)
        bytes += "plain ASCII for a long while\n";
    for (int i = 0; i < 40; ++i)
        bytes += encoded(kRussian, "windows-1251") + "\n";
    return bytes;
}

TEST(Identify, AStreamIsReadPastItsAsciiStart) {
    std::string bytes = asciiThenRussian();
    // No limit is given here, so the reader gets beyond the ASCII and finds the Russian before it
    // settles on an encoding.
    CommandResult r = runTextfilter({"-v", "-"}, bytes, true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("-: windows-1251 ("), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(std::string(kRussian) + "\n" + kRussian), std::string::npos);
    // The first line, 29 bytes with its line feed, must still come out: what was read ahead for
    // identification is converted too.
    EXPECT_EQ(r.out.substr(0, 29), "plain ASCII for a long while\n");

    // Bounded by bytes: the reason says so.
    CommandResult bounded = runTextfilter({"-v", "--stream-read-ahead", "1", "-"}, bytes, true);
    // A limit of 1 MiB ends just before the first Russian byte, so the answer is UTF-8 and the
    // reason names the bound that was reached.
    EXPECT_NE(
        bounded.err.find("utf-8 (plain ASCII, read as UTF-8 (ASCII for the 1 MiB read ahead)"),
        std::string::npos)
        << bounded.err;
}

// Made files whose evidence a sample cut at line ends used to lose, and the
// samples: by path (from a file on standard input, which can seek) and
// through a pipe that does not pause, each reads as the same encoding and
// text. A long line keeps the window around its first byte beyond ASCII.
TEST(Identify, APipeAndAPathReadTheSameBytesAlike) {
    const std::string japanese =
        encoded("\u3053\u308C\u306F\u65E5\u672C\u8A9E\u3067\u3059", "windows-31j");
    auto asciiLine = [](size_t n) { return std::string(n - 1, 'x') + "\n"; };
    struct Made {
        const char *name;
        std::string bytes;
        const char *encoding;
    };
    std::vector<Made> made;
    {
        // A log of 2,990-byte lines, one Shift-JIS phrase at column 2000 of line 100.
        std::string log;
        for (int i = 0; i < 200; ++i) {
            std::string line(2989, 'a' + i % 26);
            if (i == 100) line.replace(2000, japanese.size(), japanese);
            log += line + "\n";
        }
        made.push_back({"a log of long lines", log, "shift_jis"});
    }
    {
        // A megabyte of ASCII with the Japanese on its second-to-last line.
        std::string late;
        while (late.size() < (1 << 20))
            late += asciiLine(80);
        late += "see " + japanese + " here\nthe end\n";
        made.push_back({"late evidence", late, "shift_jis"});
    }
    {
        // 70,000 bytes: the head ASCII, the Russian after it.
        std::string small;
        while (small.size() < 66000)
            small += asciiLine(100);
        while (small.size() < 70000)
            small += encoded(kRussian, "windows-1251") + "\n";
        made.push_back({"70,000 bytes", small, "windows-1251"});
    }
    {
        // Minified: one line of 300,000 bytes, a Greek word 200,000 bytes in.
        std::string line(300000, 'z');
        std::string greek = encoded(std::string(kGreek), "windows-1253");
        line.replace(200000, greek.size(), greek);
        made.push_back({"one long line", line + "\n", "windows-1253"});
    }
    // Converted (the whole input read, so a pipe is never closed early), with
    // -v saying what each was read as.
    for (const Made &m : made) {
        CommandResult byPath = runTextfilter({"-v", "-"}, m.bytes, false);
        CommandResult piped = runTextfilter({"-v", "-"}, m.bytes, true);
        EXPECT_EQ(byPath.err.substr(0, byPath.err.find(" (")),
                  std::string("textfilter: -: ") + m.encoding)
            << m.name;
        EXPECT_EQ(piped.err, byPath.err) << m.name;
        EXPECT_TRUE(piped.out == byPath.out) << m.name;
    }
    for (const char *name :
         {"chinese-big5.txt", "chinese-gbk.txt", "ebcdic37.txt", "hebrew-1255.txt",
          "japanese-iso2022jp.txt", "japanese-sjis.txt", "korean-uhc.txt", "russian-koi8r.txt",
          "utf16le-bom.txt", "utf8-crlf.txt"}) {
        std::string bytes = readFile(std::string(SAMPLES_DIR) + "/" + name);
        CommandResult byPath = runTextfilter({"-v", "-"}, bytes, false);
        CommandResult piped = runTextfilter({"-v", "-"}, bytes, true);
        EXPECT_EQ(piped.out, byPath.out) << name;
        EXPECT_EQ(piped.err, byPath.err) << name;
    }
}

TEST(Identify, AStreamThatPausesIsDecidedOnWhatItHas) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // 102400 bytes, the figure the reason must quote further down.
    std::string start(100 * 1024, 'a');
    std::string rest = encoded(kRussian, "windows-1251");
    // The start is in the pipe before reading begins, so the only pause the
    // reader can see is the writer's, however late a loaded machine runs it.
    ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(start.size()));
    ASSERT_EQ(write(fds[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
    // The writer stays silent for 1000 ms against a tolerated pause of 50 ms, so the decision
    // falls while just the ASCII start has arrived.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(write(fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
        // Closing the write end is what gives the reader its end of file; without it the
        // conversion would wait forever.
        close(fds[1]);
    });
    tfhost::ConvertOptions options;
    options.identify.streamPauseMs = 50;
    tfhost::StringSink sink;
    tfhost::ConvertResult r =
        tfhost::convertFile(tfhost::Source::descriptor(fds[0]), options, sink);
    // The thread uses fds and rest by reference, so it has to finish before they go away.
    writer.join();
    close(fds[0]);
    EXPECT_EQ(r.detection.encoding->name, std::string("utf-8"));
    EXPECT_NE(r.detection.reason.find("the stream paused after 102400 bytes"), std::string::npos)
        << r.detection.reason;
    // The Russian bytes arrive after UTF-8 was chosen, so their text is not compared; more output
    // than the start alone shows that reading went on after the pause.
    EXPECT_EQ(sink.text.size() > start.size(), true) << "every byte is still read";
}

// Short lines, some with a tab.
std::string itemLines() {
    std::string text;
    // Every fourth line gets a tab and PAID, ten of the forty, so tabs are frequent enough to
    // count as controls if they are misread.
    for (int i = 1; i <= 40; ++i)
        text += "ITEM " + std::to_string(i) + (i % 4 == 0 ? "\tPAID" : "") + "\n";
    return text;
}

// text in EBCDIC, its lines ended by NL (0x15) as mainframe text ends them.
std::string ebcdicLines(const std::string &text, const char *converter = "ibm-37") {
    std::string bytes = encoded(text, converter);
    for (char &b : bytes)
        if (b == '\x25') b = '\x15';
    return bytes;
}

// The EBCDIC pages whose letters read alike are told by the bytes where they
// differ (the euro sign, the brackets), the Greek page by its letters; each
// file reads as its text.
TEST(Identify, EbcdicPagesAreToldApart) {
    const std::string euro =
        "Der Preis betr\u00E4gt 20 \u20AC f\u00FCr die \u00DCbernachtung, "
        "Gr\u00F6\u00DFe und Qualit\u00E4t sind gut.\n";
    const std::string brackets = "if (a[i] > b[j]) then swap the two values and go on.\n";
    struct Case {
        std::string text;
        const char *converter, *encoding;
    };
    const Case cases[] = {
        {euro + euro, "ibm-1141", "ibm1141"},
        {"The total is 20 \u20AC for each night at the hotel.\n", "ibm-1140", "ibm1140"},
        {brackets + brackets, "ibm-1047", "ibm1047"},
        {std::string(kGreek) + "\n" + kGreek + "\n", "ibm-875", "ibm875"},
        {std::string(kGerman) + "\n", "ibm-273", "ibm273"},
    };
    for (const Case &c : cases) {
        tfhost::ConvertResult r;
        std::string text = readWithoutLabel(ebcdicLines(c.text, c.converter), &r);
        EXPECT_STREQ(r.detection.encoding->name, c.encoding) << r.detection.reason;
        EXPECT_EQ(text, trimmed(c.text)) << c.converter;
    }
}

TEST(Identify, BinaryBytesAreFlagged) {
    struct Case {
        const char *name;
        std::string sample;
        bool binary;
    };
    const Case cases[] = {
        {"an executable",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                     20),
         true},
        {"one NUL in a few units is no UTF-16", std::string("abc\0def\n", 8), true},
        {"UTF-16's zeros", std::string("h\0i\0", 4), false},
        {"tabs, line ends, form feed", "line\tone\r\nline two\f\n", false},
        {"EBCDIC's tabs and new lines", ebcdicLines(itemLines()), false},
        {"EBCDIC fields split by tabs", ebcdicLines("NAME\tCITY\tNOTE\nSMITH\tBOSTON\tPAID\n"),
         false},
        {"a bell in a short text",
         "abc\x07"
         "def\n",
         false},
        {"a stray control in a short text",
         "abc\x01"
         "def\n",
         false},
        {"an overstruck manual page", "N\bNA\bAM\bME\bE\n    ls\n", false},
        {"compressed data without a NUL",
         std::string("\x1F\x8B\x08\x08\x02\x11\x8F\x13\x7A\x05"
                     "\x91\x03\xC4\x16\xEE\x1C\x84\x19\x9A\x12"),
         true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(identified(c.sample).binary, c.binary) << c.name;

    // Named, the encoding's own controls are text too.
    std::string bytes = ebcdicLines(itemLines());
    tfhost::ConvertOptions named;
    named.encoding = tfhost::findEncoding("ibm037");
    tfhost::StringSink sink;
    tfhost::ConvertResult r =
        tfhost::convertFile(tfhost::Source::memory(bytes.data(), bytes.size()), named, sink);
    EXPECT_EQ(r.status, tfhost::Status::Ok);
    EXPECT_EQ(trimmed(sink.text), trimmed(itemLines()));
}

TEST(Command, DetectNamesEachFileAndConvertsNothing) {
    std::string dir = scratchDir();
    writeFile(dir + "/ru.txt", encoded(kRussian, "koi8-r"));
    writeFile(dir + "/de.txt", std::string("Gr\xC3\xB6\xC3\x9F"
                                           "e, \xC3\xBC"
                                           "ber\n"));
    writeFile(dir + "/empty.txt", "");
    CommandResult r = runTextfilter({"--detect", dir + "/ru.txt", dir + "/de.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, dir.size() + 17), dir + "/ru.txt: koi8-r (");
    EXPECT_NE(r.out.find(dir + "/de.txt: utf-8 (confidence 100)\n"), std::string::npos) << r.out;

    CommandResult failed = runTextfilter(
        {"--detect", dir + "/none.txt", dir + "/empty.txt", "/bin/ls", dir + "/de.txt"});
    EXPECT_EQ(failed.status, 1);
    // An empty file is no failure: it converts to empty text.
    EXPECT_EQ(failed.out, dir + "/empty.txt: empty\n" + dir + "/de.txt: utf-8 (confidence 100)\n");
    EXPECT_NE(failed.err.find("none.txt: No such file or directory"), std::string::npos)
        << failed.err;
    EXPECT_EQ(failed.err.find("empty.txt"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("/bin/ls: Binary file"), std::string::npos) << failed.err;
    // The status converting gives.
    EXPECT_EQ(runTextfilter({"--detect", dir + "/empty.txt"}).status, 0);
    EXPECT_EQ(runTextfilter({dir + "/empty.txt"}).status, 0);
}

TEST(Command, DetectAsJsonListsEachFileAndItsCandidates) {
    std::string dir = scratchDir();
    writeFile(dir + "/zh.txt", encoded("\u4E2D\u6587\u6D4B\u8BD5\u4E00\u4E0B\n", "GBK"));
    writeFile(dir + "/empty.txt", "");
    // The explicit length of 16 keeps the zero bytes. The literal is split after "\x7F" because
    // the E that follows is itself a hex digit.
    writeFile(dir + "/nul.bin", std::string("\x7F"
                                            "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                                            16));
    CommandResult r = runTextfilter({"--detect", "--json", "--all", dir + "/zh.txt",
                                     dir + "/empty.txt", dir + "/nul.bin", dir + "/none.txt"});
    // The status reports failure even though each of the four files still gets its own line of
    // JSON.
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines;
    // Splits the output at line feeds: end is set in the loop's condition before the body uses it,
    // and text after the last line feed would be dropped.
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    // Fatal, because the checks below index up to lines[3].
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(
        lines[0].rfind("{\"file\":\"" + dir + "/zh.txt\",\"type\":\"text\",\"encoding\":\"gbk\"," +
                           "\"confidence\":",
                       0),
        0u)
        << lines[0];
    EXPECT_NE(lines[0].find("\"language\":\"zh\""), std::string::npos) << lines[0];
    // The candidate list starts with the encoding that was chosen, so the winner is repeated there
    // and not left out.
    EXPECT_NE(lines[0].find("\"candidates\":[{\"encoding\":\"gbk\""), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "{\"file\":\"" + dir + "/empty.txt\",\"type\":\"empty\"}");
    EXPECT_EQ(lines[2], "{\"file\":\"" + dir + "/nul.bin\",\"type\":\"binary\"}");
    // With --json an unreadable file is reported among the results, where the plain form prints to
    // standard error.
    EXPECT_EQ(lines[3],
              "{\"file\":\"" + dir + "/none.txt\",\"error\":\"No such file or directory\"}");

    // Plain --all: the best on the file's line, the others below it.
    CommandResult all = runTextfilter({"--detect", "--all", dir + "/zh.txt"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out.rfind(dir + "/zh.txt: gbk (confidence ", 0), 0u) << all.out;
    // The other candidates follow on lines indented by two spaces.
    EXPECT_NE(all.out.find("\n  "), std::string::npos) << all.out;
}

TEST(Command, BelowTheMinimumConfidenceAFileFailsOrFallsBack) {
    std::string dir = scratchDir();
    // One letter beyond ASCII: readable in many pages, none of them sure.
    writeFile(dir + "/vague.txt", "caf\xE9\n");
    CommandResult sure = runTextfilter({"--detect", dir + "/vague.txt"});
    ASSERT_EQ(sure.status, 0);
    int confidence = std::stoi(sure.out.substr(sure.out.find("confidence ") + 11));
    ASSERT_LT(confidence, 100);
    std::string above = std::to_string(confidence + 1);

    CommandResult failed = runTextfilter({"--min-confidence", above, dir + "/vague.txt"});
    EXPECT_EQ(failed.status, 4);
    EXPECT_TRUE(failed.out.empty());
    EXPECT_NE(failed.err.find("vague.txt: Identified below the minimum confidence"),
              std::string::npos)
        << failed.err;
    CommandResult detected =
        runTextfilter({"--detect", "--min-confidence", above, dir + "/vague.txt"});
    EXPECT_EQ(detected.status, 4);

    CommandResult fellBack = runTextfilter(
        {"--min-confidence", above, "--fallback", "ibm850", "-v", dir + "/vague.txt"});
    EXPECT_EQ(fellBack.status, 0);
    EXPECT_EQ(fellBack.out, "caf\u00DA\n");
    EXPECT_NE(fellBack.err.find("vague.txt: ibm850 (confidence "), std::string::npos)
        << fellBack.err;

    // --detect names the fallback, and the guess that fell short with its confidence.
    CommandResult detectedFallback = runTextfilter(
        {"--detect", "--min-confidence", above, "--fallback", "ibm850", dir + "/vague.txt"});
    EXPECT_EQ(detectedFallback.status, 0);
    EXPECT_EQ(detectedFallback.out,
              dir + "/vague.txt: ibm850 (fallback: " +
                  sure.out.substr(sure.out.find(": ") + 2,
                                  sure.out.find(" (") - sure.out.find(": ") - 2) +
                  ", confidence " + std::to_string(confidence) + ", below " + above + ")\n");
    // A fallback without a minimum would never be read: a usage error.
    CommandResult alone = runTextfilter({"--fallback", "ibm850", dir + "/vague.txt"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_TRUE(alone.out.empty());
    EXPECT_EQ(alone.err.rfind("textfilter: --fallback needs --min-confidence", 0), 0u) << alone.err;

    // At or above the minimum nothing changes; a named encoding is never below it.
    EXPECT_EQ(
        runTextfilter({"--min-confidence", std::to_string(confidence), dir + "/vague.txt"}).status,
        0);
    EXPECT_EQ(runTextfilter({"--min-confidence", "100", "-e", "latin1", dir + "/vague.txt"}).out,
              "caf\u00E9\n");
}

TEST(Command, HintsWeighOnlyAmongWhatTheBytesAllow) {
    std::string dir = scratchDir();
    writeFile(dir + "/vague.txt", "caf\xE9\n");
    writeFile(dir + "/utf8.txt", "caf\xC3\xA9\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The expected strings are prefixes, as the confidence after them may vary. Either hint tips
    // the choice for a lone 0xE9, which many pages can read, but the valid UTF-8 file keeps its
    // encoding against both hints at once.
    const Case cases[] = {
        {{"--prefer", "iso-8859-2", dir + "/vague.txt"}, dir + "/vague.txt: iso-8859-2"},
        {{"--lang", "pl,cs", dir + "/vague.txt"}, dir + "/vague.txt: windows-1250"},
        {{"--prefer", "koi8-r", "--lang", "ru", dir + "/utf8.txt"}, dir + "/utf8.txt: utf-8"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--detect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandResult r = runTextfilter(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
    }
    // A language given as a word and an unknown encoding name are both usage errors, status 2,
    // rather than hints silently ignored.
    EXPECT_EQ(runTextfilter({"--detect", "--lang", "russian", dir + "/vague.txt"}).status, 2);
    EXPECT_EQ(runTextfilter({"--detect", "--prefer", "nothing", dir + "/vague.txt"}).status, 2);
}

TEST(Command, VerboseSaysHowSureAndWhatTheFilterOverrode) {
    std::string dir = scratchDir();
    writeFile(dir + "/ru.txt", encoded(kRussian, "windows-1251"));
    CommandResult r = runTextfilter({"-v", dir + "/ru.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("ru.txt: windows-1251 ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; confidence "), std::string::npos) << r.err;
    // The first and the last occurrence coincide, so the word appears exactly once.
    EXPECT_EQ(r.err.find("confidence"), r.err.rfind("confidence")) << "said once: " << r.err;

    // The length of 6 covers the mark and two UTF-16LE units, including the final zero byte that a
    // plain literal would lose.
    writeFile(dir + "/marked.txt", std::string("\xFF\xFEh\0i\0", 6));
    CommandResult over = runTextfilter({"-v", "-e", "koi8-r", dir + "/marked.txt"});
    EXPECT_EQ(over.status, 0);
    // The mark wins over the encoding named with -e and does not itself appear in the output.
    EXPECT_EQ(over.out, "hi");
    EXPECT_NE(over.err.find("marked.txt: utf-16le (the filter's own rule: a byte-order mark, "
                            "over -e koi8-r"),
              std::string::npos)
        << over.err;
}

TEST(Command, ABinaryFileFailsUnlessTheUserInsists) {
    // Identified, or named in an encoding whose text holds no zero bytes.
    const std::vector<std::vector<std::string>> named = {
        {}, {"-e", "windows-1252"}, {"-e", "utf-8"}, {"-e", "gb18030"}};
    // args is a copy, since the body adds to it. After push_back it has at least one element, so
    // args[0] is valid even for the empty case, where it is the path itself.
    for (std::vector<std::string> args : named) {
        args.push_back("/bin/ls");
        CommandResult r = runTextfilter(args);
        EXPECT_EQ(r.status, 1) << args[0];
        // The whole of standard error is compared, so the message must appear once and with
        // nothing beside it.
        EXPECT_EQ(r.err, "textfilter: /bin/ls: Binary file\n");
        EXPECT_TRUE(r.out.empty());
        // Put in front, which moves the earlier first argument to args[1], the label used below.
        // The same arguments then succeed and produce output.
        args.insert(args.begin(), "--binary");
        CommandResult insisted = runTextfilter(args);
        EXPECT_EQ(insisted.status, 0) << args[1];
        EXPECT_FALSE(insisted.out.empty());
    }
}

}  // namespace
