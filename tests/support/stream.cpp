/*
 * Joins an in-memory file, a recorder and a driver into one opened stream, and reads it under the
 * answers held in the recorder. Each read runs the filter, and take then yields that read's events
 * as text. save and restore let a test return to an earlier position on the same stream.
 */
#include "stream.h"

namespace {

tfhost::StreamRequest withoutSection(uint32_t fileCharset, uint32_t fileId) {
    tfhost::StreamRequest request{fileId, fileCharset};
    request.section = false;
    return request;
}

}  // namespace

// Members initialise in declaration order: file and rec must exist before driver, and driver
// before the values taken from it.
Stream::Stream(std::string content, uint32_t fileCharset, uint32_t fileId)
    : file(std::move(content)),
      driver(&file.ops, withoutSection(fileCharset, fileId), rec),
      proc(driver.record()),
      info(driver.openInfo()),
      openResult(driver.openResult()) {
    rec.defaultCharset = info.outputCharset;
    file.log.clear();
}

Stream::~Stream() = default;

std::string Stream::read() {
    VwStreamRead(nullptr, proc);
    return rec.take();
}

std::string Stream::readAll() {
    rec.continueUntilEnd = true;
    VwStreamRead(nullptr, proc);
    // Put back so that a later read() follows its own answers again.
    rec.continueUntilEnd = false;
    return rec.take();
}

std::vector<std::string> Stream::readChunks(size_t maxReads) {
    std::vector<std::string> chunks;
    while (chunks.size() < maxReads) {
        rec.answers.assign(1, STOP_ANSWER);
        VwStreamRead(nullptr, proc);
        bool ended = !rec.events().empty() && rec.events().back() == "E";
        chunks.push_back(rec.take());
        if (ended) break;
    }
    return chunks;
}

std::string Stream::readBreakByBreak(size_t maxReads) {
    std::string all;
    // Empty parts add no space: "a", "" and "b" give "a b".
    for (const std::string &events : readChunks(maxReads))
        all += (all.empty() || events.empty() ? "" : " ") + events;
    return all;
}

std::array<uint8_t, VW_SAVE_DATA_SIZE> Stream::save() {
    std::array<uint8_t, VW_SAVE_DATA_SIZE> image{};
    // The tell precedes the copy; restore mirrors this with the data first, then the seek.
    VwStreamTell(nullptr, proc);
    VwGetData(image.data(), proc);
    return image;
}

void Stream::restore(const std::array<uint8_t, VW_SAVE_DATA_SIZE> &image) {
    VwSetData(image.data(), proc);
    VwStreamSeek(nullptr, proc);
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

std::string utf16(const std::vector<uint16_t> &units, bool bigEndian) {
    std::string out;
    for (uint16_t u : units) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        // 0x20AC becomes 20 AC in big-endian order and AC 20 otherwise.
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}
