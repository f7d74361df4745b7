// The transcoding file object: the same bytes at every position whatever the
// repositions before, and each encoding it serves read through the filter in
// small host reads, with the filter's own repositions and a host that saves
// and returns, to the text its reference converter gives.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "input/transcoding_file.h"
#include "memory_file.h"
#include "pelmark.h"
#include "reference_converters.h"
#include "tfhost.h"

namespace {

const uint32_t kOriginEnd = 2;
const uint16_t kPlainText = 4004;

std::string repeat(const std::string &piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// CR LF and a lone CR as LF: the filter ends paragraphs so.
std::string withLineFeeds(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    return out;
}

std::string encoded(const std::string &reference, const std::string &utf8) {
    std::string bytes;
    EXPECT_TRUE(referenceEncode(reference, utf8, &bytes)) << reference;
    return bytes;
}

tfhost::TranscodingFile *open(MemoryFile &source, const char *converter,
                              const tfhost::TranscodingLimits &limits) {
    return new tfhost::TranscodingFile(&source.ops, tfhost::openByteConverter(converter), limits);
}

// Up to want bytes from offset on, read as the filter reads: a short read is
// not the end, only a read that gives nothing.
std::string readAt(HostFile *f, int64_t offset, uint32_t want) {
    std::string out(want, '\0');
    EXPECT_EQ(f->seek64(f, 0, offset), 0);
    uint32_t done = 0, got = 1;
    while (done < want && got > 0) {
        EXPECT_EQ(f->read(f, reinterpret_cast<uint8_t *>(&out[done]), want - done, &got), 0);
        done += got;
    }
    out.resize(done);
    return out;
}

TEST(TranscodingFile, GivesTheSameBytesAtEveryPositionAfterAnyReposition) {
    std::string text = repeat("Grüße, 世界 \xF0\x9F\x98\x80 line\n", 300);
    MemoryFile source(encoded("UTF-32LE", text));
    source.logging = false;
    source.readChunk = 1000;
    // Keep almost nothing and save states often, so that steps back convert
    // again from a checkpoint and the checkpoints are thinned out.
    std::unique_ptr<tfhost::TranscodingFile> file(open(source, "UTF-32LE", {16, 8}));
    HostFile *f = &file->ops;
    const std::string whole = readAt(f, 0, 1 << 20);
    ASSERT_EQ(whole, text);

    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        int64_t at = std::uniform_int_distribution<int64_t>(0, whole.size() + 8)(rng);
        uint32_t want = std::uniform_int_distribution<uint32_t>(1, 700)(rng);
        std::string expected =
            at < static_cast<int64_t>(whole.size()) ? whole.substr(at, want) : "";
        ASSERT_EQ(readAt(f, at, want), expected) << "at " << at;
        int64_t told = -1;
        f->tell64(f, &told);
        ASSERT_EQ(told, at + static_cast<int64_t>(expected.size()));
    }
    // From the end, and 32-bit positioning.
    EXPECT_EQ(f->seek(f, kOriginEnd, -5), 0);
    uint32_t told = 0;
    f->tell(f, &told);
    EXPECT_EQ(told, whole.size() - 5);
}

TEST(TranscodingFile, SourceFailuresAreReadFailures) {
    const std::string text = repeat("abc 한국어\n", 50);
    struct Case {
        const char *name;
        int failReadFrom;
        std::set<int> failingSeeks;
        bool returnToStart;
    };
    const std::vector<Case> cases = {
        {"the first source read fails", 1, {}, false},
        {"a return that converts again cannot reposition the source", 0, {1}, true},
    };
    for (const Case &c : cases) {
        MemoryFile source(encoded("JOHAB", text));
        source.failReadFrom = c.failReadFrom;
        source.failingSeeks = c.failingSeeks;
        source.readChunk = 64;
        std::unique_ptr<tfhost::TranscodingFile> file(open(source, "iconv:JOHAB", {16, 32}));
        HostFile *f = &file->ops;
        uint8_t buffer[256];
        uint32_t got = 0;
        if (c.returnToStart) {
            do
                ASSERT_EQ(f->read(f, buffer, sizeof buffer, &got), 0);
            while (got != 0);
            f->seek64(f, 0, 0);
        }
        EXPECT_NE(f->read(f, buffer, sizeof buffer, &got), 0) << c.name;
    }
}

// The text of one stream through the filter: runs decoded, paragraph ends and
// line breaks as "\n", tabs as "\t".
struct TextHost {
    tfhost::TextDecoder decoder;
    std::string text;
    bool ended = false;
};
TextHost *current = nullptr;

void onRun(const uint16_t *units, uint32_t count, uint32_t charset, uint32_t, uint32_t) {
    current->decoder.appendRun(units, count, charset, current->text);
}
void onSpecial(uint32_t kind, uint32_t, uint32_t) {
    current->text += kind == SPECIAL_TAB ? "\t" : "\n";
}
uint32_t onBreak(uint32_t kind, uint32_t, uint32_t, uint32_t) {
    if (kind == BREAK_PARAGRAPH) current->text += "\n";
    if (kind == BREAK_END_OF_INPUT) current->ended = true;
    return STOP_ANSWER;
}

// Read break by break to the end, saving at every fifth paragraph end; then
// return to each saved point and read to the end again.
void expectReadsLikeTheReference(const tfhost::Encoding &e, const std::string &reference,
                                 const std::string &utf8) {
    std::string bytes = encoded(reference, utf8);
    std::string decoded;
    ASSERT_TRUE(referenceDecode(reference, bytes, &decoded)) << e.name;
    const std::string expected = withLineFeeds(decoded);
    MemoryFile source(bytes);
    source.logging = false;
    source.readChunk = 7;
    std::unique_ptr<tfhost::TranscodingFile> file(open(source, e.icuName, {64, 256}));

    TextHost host;
    current = &host;
    VwProc *p = VwAllocProc();
    uint32_t local = 0;
    VwLocalUp(0, &local, p);
    VwSetSoRtn(SORTN_TEXT_RUN, reinterpret_cast<void (*)(void)>(onRun), p);
    VwSetSoRtn(SORTN_SPECIAL_CHAR, reinterpret_cast<void (*)(void)>(onSpecial), p);
    VwSetSoRtn(SORTN_BREAK, reinterpret_cast<void (*)(void)>(onBreak), p);
    OpenInfo info{0, e.charsetId, e.charsetId};
    // A file type that does not ask the host's mapping: the charset decides.
    ASSERT_EQ(VwStreamOpen(&file->ops, kPlainText, 0, &info, p), 0);
    VwStreamSection(nullptr, p);

    struct Saved {
        std::vector<uint8_t> image;
        size_t textSize;
    };
    std::vector<Saved> saved;
    for (int breaks = 1; !host.ended; ++breaks) {
        VwStreamRead(nullptr, p);
        bool paragraph = !host.text.empty() && host.text.back() == '\n';
        if (breaks % 5 == 0 && paragraph && !host.ended) {
            Saved s{std::vector<uint8_t>(VW_SAVE_DATA_SIZE), host.text.size()};
            VwStreamTell(nullptr, p);
            VwGetData(s.image.data(), p);
            saved.push_back(s);
        }
    }
    host.decoder.finish(host.text);
    EXPECT_EQ(host.text, expected) << e.name;
    EXPECT_GE(saved.size(), 2u) << e.name;
    for (const Saved &s : saved) {
        TextHost again;
        current = &again;
        VwSetData(s.image.data(), p);
        ASSERT_EQ(VwStreamSeek(nullptr, p), 0);
        while (!again.ended)
            VwStreamRead(nullptr, p);
        again.decoder.finish(again.text);
        EXPECT_EQ(again.text, expected.substr(s.textSize)) << e.name << " from " << s.textSize;
    }
    // The returns went further back than the kept text: converted again.
    EXPECT_GT(source.seeks, 0) << e.name;
    VwStreamClose(nullptr, p);
    VwLocalDown(0, &local);
    VwFreeProc(p);
    current = nullptr;
}

TEST(TranscodingFile, EveryTranscodedEncodingReadsLikeItsReference) {
    const std::string korean = "한국어 텍스트입니다. 漢字 ABC\n두 번째 줄\t탭\r\n\n";
    const std::string simplified = "中文文本，简体。ABC\n第二行\t测试\r\n\n";
    const std::string traditional = "中文文本，測試。\n第二行 繁體字\t標點\r\n\n";
    const std::string japanese = "日本語のテキスト、ｶﾀｶﾅ。\n二行目\tタブ\r\n\n";
    // Characters only JIS X 0213 has: a kana with a combining mark, a
    // character beyond U+FFFF, and one that the 2004 edition added.
    const std::string jisX0213 = japanese + "か゚ 𠀋 ㇰ 俱\n";
    struct Case {
        const char *encoding;
        const char *reference;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"utf-32le", "UTF-32LE", "Grüße \xF0\x9F\x98\x80 \xF0\xA0\x80\x8B ok\nשלום עולם\n"},
        {"utf-32be", "UTF-32BE", "Grüße \xF0\x9F\x98\x80 ok\n\tשלום\n"},
        {"utf-32", "UTF-32", "Grüße \xF0\x9F\x98\x80 ok\n\tשלום\n"},  // written with a mark
        {"gb18030", "GB18030", simplified + "€ \xF0\xA0\x80\x8B \xF0\x9F\x98\x80 ǹ\n"},
        {"hz-gb-2312", "icu:HZ", simplified},
        {"iso-2022-cn", "ISO-2022-CN", simplified},
        {"iso-2022-cn-ext", "ISO-2022-CN-EXT", simplified},
        {"big5-hkscs", "BIG5-HKSCS", traditional + "冇嘢 \xF0\xA8\x8B\xA2\n"},
        {"euc-tw", "EUC-TW", traditional},
        {"johab", "JOHAB", korean},
        {"iso-2022-kr", "ISO-2022-KR", korean + "가·나\n"},
        {"iso-2022-jp-2", "ISO-2022-JP-2", japanese + "한국어 中文 café Ελληνικά\n"},
        {"iso-2022-jp-3", "ISO-2022-JP-3", jisX0213},
        {"iso-2022-jp-2004", "ISO-2022-JP-3", jisX0213},
        {"shift_jis-2004", "SHIFT_JISX0213", jisX0213},
        {"euc-jis-2004", "EUC-JISX0213", jisX0213},
    };
    uint32_t kib = 1;  // the smallest buffer: a refill every kibibyte
    UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);
    for (const Case &c : cases) {
        const tfhost::Encoding *e = tfhost::findEncoding(c.encoding);
        ASSERT_NE(e, nullptr) << c.encoding;
        EXPECT_EQ(e->family, tfhost::Family::Transcoded) << c.encoding;
        expectReadsLikeTheReference(*e, c.reference, repeat(c.text, 60));
    }
    kib = 2;
    UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);
}

// Sequences cut between pieces, and bytes no converter accepts.
TEST(TranscodingFile, MalformedBytesBecomeReplacementCharacters) {
    struct Case {
        const char *converter;
        std::string bytes;
        std::string expected;  // UTF-8
    };
    const std::vector<Case> cases = {
        {"UTF-32LE", std::string("A\0\0\0\0\0\x11\0B\0", 10), "A\uFFFD\uFFFD"},
        {"iconv:GB18030", "a\x81\x30\x81\x30\xFF", "a\u0080\uFFFD"},
        {"iconv:JOHAB", "\x88\x61z\xFF", "\uAC00z\uFFFD"},
        {"iconv:GB18030", "\x82\x35\x90\x37\xFE\x59\x84\x31\xA5\x30z",
         "\u9FB4\u9FB4\uFFFDz"},  // the 2005 and 2022 forms; unmapped, one U+FFFD
        {"ISO-2022-KR",
         "\x1B$)C\x0E\x30\x21\x21\x24\x0F"
         "a",
         "\uAC00\u00B7a"},
        {"ISO-2022-KR", "\x1B$)C\x0E\x30\x21\nb\x0E\x30\x21",
         "\uAC00\nb\uAC00"},              // a line end ends the shift
        {"UTF-16LE", "=\xD8", "\uFFFD"},  // a pair's first half cut by the end
        {"x-user-defined", "a\x80", "a\uF780"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<tfhost::ByteConverter> cnv = tfhost::openByteConverter(c.converter);
        ASSERT_NE(cnv, nullptr) << c.converter;
        std::string out;
        // One byte at a time: a sequence cut between pieces is held.
        for (size_t i = 0; i < c.bytes.size(); ++i)
            cnv->convert(&c.bytes[i], 1, false, out);
        cnv->convert(nullptr, 0, true, out);
        EXPECT_EQ(out, c.expected) << c.converter;
    }
}

// A copy of a converter taken in a shift or under a designation reads on as
// the original does.
TEST(TranscodingFile, AConverterCopyKeepsTheShiftState) {
    struct Case {
        const char *converter;
        std::string before, after;
    };
    const std::vector<Case> cases = {
        {"iconv:ISO-2022-JP-2", "\x1B$B0!", "0!\x1B(Ba"},
        {"iconv:ISO-2022-JP-2", "\x1B$(C0!", "0!\x1B(Ba"},
        {"iconv:ISO-2022-JP-3", "\x1B$(Q0!", "0!\x1B(Ba"},
        // Escape sequences glibc does not take are text to it, the ESC a
        // control and the rest read under the designation before.
        {"iconv:ISO-2022-JP-3", "\x1B$B0!\x1B$A", "0!\x1B(Ba"},
        {"iconv:ISO-2022-JP-2", "\x1B$B0!\x1B$(70", "0!\x1B(Ba"},
        {"iconv:ISO-2022-JP-2", "\x1B$B0!\x0E", "0!\x1B(Ba"},
        {"ISO-2022-KR", "\x1B$)C\x0E\x30\x21",
         "\x30\x21\x0F"
         "a"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<tfhost::ByteConverter> cnv = tfhost::openByteConverter(c.converter);
        ASSERT_NE(cnv, nullptr) << c.converter;
        std::string first;
        cnv->convert(c.before.data(), c.before.size(), false, first);
        std::unique_ptr<tfhost::ByteConverter> copy = cnv->clone();
        ASSERT_NE(copy, nullptr) << c.converter;
        std::string expected, got;
        cnv->convert(c.after.data(), c.after.size(), true, expected);
        copy->convert(c.after.data(), c.after.size(), true, got);
        EXPECT_EQ(got, expected) << c.converter;
        EXPECT_EQ(expected.find("\uFFFD"), std::string::npos) << c.converter;
    }
}

}  // namespace
