// The fast path from runs to UTF-8 against its plain twin: TextDecoder's
// decodeRun against appendRun, on every unit value of every character set, on
// the samples and on the benchmark's corpora read through the filter. (The
// UTF-16 kernel at each level: host_kernels_test.cpp.)

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corpora.h"
#include "tfhost.h"

namespace {

// Feeds the same runs to a decoder's plain and fast forms.
class TwinDecoders {
  public:
    void run(const uint16_t *units, uint32_t count, uint32_t charset) {
        plainDecoder_.appendRun(units, count, charset, plain_);
        size_t at = fast_.size();
        fast_.resize(at + tfhost::TextDecoder::maxBytes(count));
        char *end = fastDecoder_.decodeRun(units, count, charset, &fast_[at]);
        fast_.resize(static_cast<size_t>(end - fast_.data()));
    }
    void finish() {
        plainDecoder_.finish(plain_);
        size_t at = fast_.size();
        fast_.resize(at + tfhost::TextDecoder::maxBytes(0));
        fast_.resize(static_cast<size_t>(fastDecoder_.finish(&fast_[at]) - fast_.data()));
    }
    const std::string &plain() const { return plain_; }
    const std::string &fast() const { return fast_; }

  private:
    tfhost::TextDecoder plainDecoder_, fastDecoder_;
    std::string plain_, fast_;
};

// Every unit value of every character set in runs of an odd length (so each
// unit meets the eight-unit blocks at every offset), then interleaved with
// ASCII, then each unit followed by each of the units that depend on the one
// before (EUC-JP's three-byte lead, UTF-16 surrogates).
TEST(TextDecoder, FastFormMatchesThePlainOneOnEveryUnitOfEverySet) {
    std::vector<uint32_t> charsets = {CS_UNICODE, CS_KATAKANA, 0x77770100u};
    for (const tfhost::Encoding &e : tfhost::encodings())
        if (e.family != tfhost::Family::Unicode) charsets.push_back(e.charsetId);
    std::vector<uint16_t> ascending(0x10000), withAscii, afterHeld;
    for (uint32_t u = 0; u < 0x10000; ++u) {
        ascending[u] = static_cast<uint16_t>(u);
        withAscii.insert(withAscii.end(), {static_cast<uint16_t>(u), 'A'});
        afterHeld.insert(afterHeld.end(),
                         {0x8F, static_cast<uint16_t>(u), 0xD83D, static_cast<uint16_t>(u)});
    }
    for (uint32_t charset : charsets) {
        TwinDecoders twins;
        for (const std::vector<uint16_t> *units : {&ascending, &withAscii, &afterHeld})
            for (size_t at = 0; at < units->size(); at += 37)
                twins.run(units->data() + at,
                          static_cast<uint32_t>(std::min<size_t>(37, units->size() - at)), charset);
        twins.finish();
        ASSERT_EQ(twins.fast(), twins.plain()) << "charset 0x" << std::hex << charset;
    }
}

// Runs as the filter gives them, to both forms of a decoder.
class TwinListener : public tfhost::Listener {
  public:
    void textRun(const uint16_t *units, uint32_t count, uint32_t charset) override {
        twins.run(units, count, charset);
    }
    void specialChar(uint32_t) override { twins.finish(); }
    uint32_t breakChunk(uint32_t kind) override {
        twins.finish();
        return kind == BREAK_END_OF_INPUT ? STOP_ANSWER : 0;
    }
    TwinDecoders twins;
};

void expectSameThroughTheFilter(const std::string &bytes, const tfhost::Encoding &e,
                                const std::string &name) {
    tfhost::BufferFile file(bytes);
    HostFile *read = &file.ops;
    std::unique_ptr<tfhost::TranscodingFile> transcoding;
    if (e.family == tfhost::Family::Transcoded) {
        transcoding = std::make_unique<tfhost::TranscodingFile>(
            &file.ops, tfhost::openByteConverter(e.icuName));
        read = &transcoding->ops;
    }
    tfhost::StreamRequest request{e.fileId, e.charsetId, e.charsetId};
    TwinListener listener;
    tfhost::StreamOutcome outcome = tfhost::runStream(read, request, listener);
    ASSERT_EQ(outcome.openResult, 0) << name;
    EXPECT_FALSE(listener.twins.plain().empty()) << name;
    EXPECT_TRUE(listener.twins.fast() == listener.twins.plain()) << name;
}

std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(TextDecoder, FastFormMatchesThePlainOneOnEverySample) {
    std::istringstream manifest(readBytes(std::string(SAMPLES_DIR) + "/MANIFEST"));
    std::string file, encoding;
    while (manifest >> file >> encoding)
        expectSameThroughTheFilter(readBytes(std::string(SAMPLES_DIR) + "/" + file),
                                   *tfhost::findEncoding(encoding), file);
}

TEST(TextDecoder, FastFormMatchesThePlainOneOnTheBenchmarkCorpora) {
    const size_t bytes = 256 << 10;
    for (const Corpus &c : makeCorpora(bytes)) {
        tfhost::Encoding e = *tfhost::findEncodingByCharset(c.charset);
        e.fileId = static_cast<uint16_t>(c.fileId);
        expectSameThroughTheFilter(c.bytes, e, c.name);
    }
    for (const WebCorpus &c : makeWebCorpora(bytes))
        expectSameThroughTheFilter(c.bytes, *tfhost::findEncoding(c.textfilterName), c.name);
}

}  // namespace
