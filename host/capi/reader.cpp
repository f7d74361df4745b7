// Reading a file's text piece by piece: the filter is driven one read at a
// time, each read ending where a piece does, and the caller takes each piece
// into its own buffer with the input offset where it began.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "callback_input.h"
#include "damage.h"
#include "handles.h"
#include "output/writers.h"

namespace {

// A piece is cut at a paragraph end, or at the first split once it holds
// this many bytes; the filter's chunks are far smaller than the rest of
// TFH_PIECE_MAX, so a buffer of that size always holds one.
const size_t kPieceBytes = 64 * 1024;

struct Piece {
    size_t size;
    int64_t offset;
};

// The writer of the stream and the pieces it has finished.
class Collector : public tfhost::Sink, public tfhost::Listener {
  public:
    explicit Collector(bool bidi) : writer_(*this, bidi) {}

    bool write(const char *data, size_t size) override {
        try {
            text.append(data, size);
            return true;
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            return false;
        }
    }

    void textRun(const uint16_t *units, uint32_t count, uint32_t charset) override {
        writer_.textRun(units, count, charset);
    }
    void specialChar(uint32_t kind) override { writer_.specialChar(kind); }
    void readSetup(uint32_t a, uint32_t b) override { writer_.readSetup(a, b); }
    void paraAttr(uint32_t attr, uint32_t a, uint32_t b, uint32_t c) override {
        writer_.paraAttr(attr, a, b, c);
    }
    uint32_t breakChunk(uint32_t kind) override {
        uint32_t answer = writer_.breakChunk(kind);
        writer_.flush();
        if (kind == BREAK_SPLIT && growing() < kPieceBytes) return answer;
        if (growing() > 0) pieces.push_back({growing(), pieceOffset});
        return STOP_ANSWER;
    }

    // The sink failed (out of memory), or under strict the writer stopped
    // at damage, keeping the text before it.
    bool outOfMemory() const { return writer_.writeError() != 0; }
    bool stoppedAtDamage() { return writer_.replacements().damaged(); }
    tfhost::ReplacementCounter &replacements() { return writer_.replacements(); }
    // After a stop at damage: the text before it as the last piece.
    void finishAtDamage() {
        writer_.flush();
        if (growing() > 0) pieces.push_back({growing(), pieceOffset});
    }
    // Bytes of the piece still growing, after the finished ones.
    size_t growing() const { return text.size() - finished(); }
    size_t finished() const {
        size_t n = 0;
        for (const Piece &p : pieces)
            n += p.size;
        return n;
    }

    std::string text;          // the finished pieces, then the one growing
    std::deque<Piece> pieces;  // finished, in order
    int64_t pieceOffset = 0;   // where the growing piece began in the input

  private:
    tfhost::TextWriter writer_;
};

}  // namespace

struct tfh_reader {
    tfh_options options;
    std::unique_ptr<tfhost::InputFile> input;
    tfcapi::CallbackInput *callbacks = nullptr;  // input, when it is the caller's callbacks
    std::unique_ptr<Collector> collector;
    std::unique_ptr<tfhost::TranscodingFile> transcoding;  // read by driver, so declared first
    std::unique_ptr<tfhost::StreamDriver> driver;
    HostFile *file = nullptr;  // what the filter reads
    const tfhost::Encoding *encoding = nullptr;
    std::unique_ptr<tfhost::StandingCheck> strict;  // under strict: where damage begins
    bool ended = false;
    int error = TFH_OK;     // once set, every read returns it
    bool measured = false;  // damage holds the whole text's
    tfhost::Damage damage;
};

namespace {

using tfcapi::guarded;

uint32_t littleEndian32(const uint8_t *b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Where the filter stands in its input: the position a save would keep
// (32 bits), placed by the file object's own 64-bit position, which is at or
// a little past it.
int64_t filterOffset(tfh_reader &r) {
    const tfhost::FilterApi &api = r.driver->api();
    api.tell(r.file, r.driver->record());
    uint8_t image[VW_SAVE_DATA_SIZE];
    api.getData(image, r.driver->record());
    uint32_t saved = littleEndian32(image);
    int64_t now = 0;
    if (r.file->tell64 == nullptr || r.file->tell64(r.file, &now) != 0) return saved;
    return now - static_cast<int64_t>(static_cast<uint32_t>(static_cast<uint64_t>(now) - saved));
}

// Detect, open the stream; the result code, *outcome what was decided.
int start(tfh_reader &r, tfhost::ConvertResult *outcome) {
    tfhost::ConvertOptions c = r.options.convertOptions();
    outcome->detection = tfhost::detectInput(*r.input, c);
    tfhost::Status identified = tfhost::statusOfDetection(outcome->detection, c);
    if (identified != tfhost::Status::Ok) return tfcapi::codeOf(identified);
    const tfhost::Encoding &e = *outcome->detection.encoding;
    tfhost::StreamRequest request = tfhost::streamRequest(e, c);
    outcome->fileType = request.fileId;
    r.file = tfhost::fileToRead(*r.input, outcome->detection, &r.transcoding);
    if (r.file == nullptr) return TFH_E_REFUSED;
    r.collector = std::make_unique<Collector>(c.bidi);
    r.encoding = &e;
    r.driver = std::make_unique<tfhost::StreamDriver>(r.file, request, *r.collector);
    tfhost::Status status = tfhost::statusOfOpen(r.driver->openResult());
    if (status == tfhost::Status::EmptyFile) {  // no text, and no error
        outcome->empty = true;
        r.ended = true;
        return TFH_OK;
    }
    if (status == tfhost::Status::Ok && r.options.strict) {
        r.strict = std::make_unique<tfhost::StandingCheck>(*r.input, e);
        r.strict->setFileCharset(r.driver->fileCharset());
        r.collector->replacements().stopAtDamage(r.strict.get());
    }
    return tfcapi::codeOf(status);
}

// Open a reader over input (already open, or failed with status/error);
// callbacks is input when it is the caller's callbacks.
int openReader(std::unique_ptr<tfhost::InputFile> input, tfhost::Status status, int error,
               const tfh_options *options, tfh_reader **reader, tfh_result **result,
               tfcapi::CallbackInput *callbacks = nullptr) {
    tfhost::ConvertResult outcome;
    outcome.status = status;
    outcome.error = error;
    if (status != tfhost::Status::Ok) return tfcapi::deliver(outcome, result);
    auto r = std::make_unique<tfh_reader>();
    r->options = tfcapi::optionsOf(options);
    r->input = std::move(input);
    r->callbacks = callbacks;
    int code;
    {
        tfcapi::ThreadFilterOptions scope(r->options);
        code = start(*r, &outcome);
    }
    if (code != TFH_OK && callbacks != nullptr && callbacks->callbackFailed())
        code = TFH_E_CALLBACK;
    tfcapi::deliver(outcome, result);
    if (code == TFH_OK) *reader = r.release();
    return code;
}

int openSource(const tfhost::Source &source, const tfh_options *options, tfh_reader **reader,
               tfh_result **result) {
    if (reader == nullptr) return TFH_E_ARGUMENT;
    *reader = nullptr;
    if (result != nullptr) *result = nullptr;
    return guarded([&] {
        std::unique_ptr<tfhost::InputFile> input;
        int error = 0;
        tfhost::Status status = tfhost::openInput(source, &input, &error);
        return openReader(std::move(input), status, error, options, reader, result);
    });
}

// The damage of the whole text, once it has ended.
void noteDamage(tfh_reader &r) {
    if (r.measured || r.driver == nullptr || r.driver->openResult() != 0) return;
    r.damage = tfhost::damageWritten(r.collector->replacements(), *r.input, *r.encoding,
                                     r.driver->fileCharset(), r.strict.get());
    r.measured = true;
}

// The code for the end of the text: TFH_END, or why the input ended early.
int endOf(tfh_reader &r) {
    noteDamage(r);
    if (r.collector->stoppedAtDamage()) return TFH_E_DAMAGED;
    int error = 0;
    tfhost::Status status = r.input->readStatus(&error);
    if (r.callbacks != nullptr && r.callbacks->callbackFailed()) return TFH_E_CALLBACK;
    return status == tfhost::Status::Ok ? TFH_END : tfcapi::codeOf(status);
}

// Read on until a piece is finished or the text ends.
void readPiece(tfh_reader &r) {
    tfcapi::ThreadFilterOptions scope(r.options);
    Collector &c = *r.collector;
    while (c.pieces.empty() && !r.ended) {
        if (c.growing() == 0) c.pieceOffset = filterOffset(r);
        r.ended = !r.driver->readOnce();
        if (c.outOfMemory()) {
            r.error = TFH_E_NO_MEMORY;
            return;
        }
        if (c.stoppedAtDamage()) {
            c.finishAtDamage();
            r.ended = true;
        }
    }
}

int read(tfh_reader &r, char *buffer, size_t size, size_t *length, int64_t *offset) {
    if (r.error != TFH_OK) return r.error;
    readPiece(r);
    if (r.error != TFH_OK) return r.error;
    Collector &c = *r.collector;
    if (c.pieces.empty()) {
        r.error = endOf(r);
        return r.error;
    }
    Piece piece = c.pieces.front();
    *length = piece.size;
    if (piece.size > size) return TFH_E_SMALL_BUFFER;
    std::memcpy(buffer, c.text.data(), piece.size);
    c.text.erase(0, piece.size);
    c.pieces.pop_front();
    if (offset != nullptr) *offset = piece.offset;
    return TFH_OK;
}

}  // namespace

extern "C" {

int tfh_reader_open_path(const char *path, const tfh_options *options, tfh_reader **reader,
                         tfh_result **result) {
    if (path == nullptr) return TFH_E_ARGUMENT;
    return openSource(tfcapi::pathSource(path), options, reader, result);
}

int tfh_reader_open_fd(int fd, const tfh_options *options, tfh_reader **reader,
                       tfh_result **result) {
    if (fd < 0) return TFH_E_ARGUMENT;
    return openSource(tfhost::Source::descriptor(fd), options, reader, result);
}

int tfh_reader_open_bytes(const void *data, size_t size, const tfh_options *options,
                          tfh_reader **reader, tfh_result **result) {
    if (data == nullptr && size != 0) return TFH_E_ARGUMENT;
    return openSource(tfhost::Source::memory(data, size), options, reader, result);
}

int tfh_reader_open_callbacks(tfh_read_fn read, tfh_seek_fn seek, void *context,
                              const tfh_options *options, tfh_reader **reader,
                              tfh_result **result) {
    if (read == nullptr || reader == nullptr) return TFH_E_ARGUMENT;
    *reader = nullptr;
    if (result != nullptr) *result = nullptr;
    return guarded([&] {
        std::unique_ptr<tfcapi::CallbackInput> input =
            tfcapi::CallbackInput::make(read, seek, context);
        tfcapi::CallbackInput *callbacks = input.get();
        return openReader(std::move(input), tfhost::Status::Ok, 0, options, reader, result,
                          callbacks);
    });
}

int tfh_reader_read(tfh_reader *reader, char *buffer, size_t size, size_t *length,
                    int64_t *offset) {
    if (reader == nullptr || buffer == nullptr || length == nullptr) return TFH_E_ARGUMENT;
    return guarded([&] { return read(*reader, buffer, size, length, offset); });
}

int tfh_reader_damage(const tfh_reader *reader, uint64_t *count, int64_t *first_offset) {
    if (reader == nullptr) return TFH_E_ARGUMENT;
    if (count != nullptr) *count = reader->damage.count;
    if (first_offset != nullptr) *first_offset = reader->damage.firstOffset;
    return TFH_OK;
}

void tfh_reader_close(tfh_reader *reader) {
    delete reader;
}

}  // extern "C"
