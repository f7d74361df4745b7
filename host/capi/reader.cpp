// Reading a file's text piece by piece: the filter is driven one read at a
// time, each read ending where a piece does, and the caller takes each piece
// into its own buffer with the input offset where it began.

#include <cstring>

#include "callback_input.h"
#include "handles.h"
#include "piece_collector.h"

namespace {

// A piece is cut at a paragraph end, or at the first split once it holds
// this many bytes; the filter's chunks are far smaller than the rest of
// TFH_PIECE_MAX, so a buffer of that size always holds one.
const size_t kPieceBytes = 64 * 1024;

}  // namespace

struct tfh_reader {
    std::unique_ptr<tfhost::InputFile> input;
    tfcapi::CallbackInput *callbacks = nullptr;  // input, when it is the caller's callbacks
    tfhost::PieceCollector pieces{kPieceBytes, true};
    std::unique_ptr<tfhost::Conversion> conversion;  // reads input, writes pieces
    int error = TFH_OK;                              // once set, every read returns it
    bool reading = false;        // inside tfh_reader_read (its callbacks may call back)
    bool closeWhenRead = false;  // tfh_reader_close came from inside a read
    // The damage of the whole text, once it has ended: U+FFFD written for
    // bytes that could not be read, and the offset of the first.
    uint64_t damage = 0;
    int64_t firstDamage = -1;
};

namespace {

using tfcapi::guarded;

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
    r->input = std::move(input);
    r->callbacks = callbacks;
    r->conversion = std::make_unique<tfhost::Conversion>(
        *r->input, tfcapi::optionsOf(options).convertOptions(), r->pieces);
    outcome = r->conversion->result();
    int code = tfcapi::codeOf(outcome.status);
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

// The code for the end of the text: TFH_END, or why the input ended early;
// the damage of the whole text is known from here on.
int endOf(tfh_reader &r) {
    const tfhost::ConvertResult &outcome = r.conversion->result();
    r.damage = outcome.damage;
    r.firstDamage = outcome.firstDamage;
    if (outcome.status == tfhost::Status::Damaged) return TFH_E_DAMAGED;
    if (r.callbacks != nullptr && r.callbacks->callbackFailed()) return TFH_E_CALLBACK;
    if (outcome.status == tfhost::Status::WriteError) return TFH_E_NO_MEMORY;  // the pieces' memory
    return outcome.status == tfhost::Status::Ok ? TFH_END : tfcapi::codeOf(outcome.status);
}

int read(tfh_reader &r, char *buffer, size_t size, size_t *length, int64_t *offset) {
    if (r.error != TFH_OK) return r.error;
    tfhost::PieceCollector &pieces = r.pieces;
    pieces.compact();
    while (pieces.waitingPieces() == 0 && r.conversion->pull()) {
    }
    const tfhost::ConvertResult &outcome = r.conversion->result();
    if (outcome.status == tfhost::Status::WriteError) {  // out of memory for the pieces
        r.error = TFH_E_NO_MEMORY;
        return r.error;
    }
    if (pieces.waitingPieces() == 0) {
        r.error = endOf(r);
        return r.error;
    }
    const tfhost::Piece &piece = pieces.nextPiece();
    *length = piece.end - pieces.taken();
    if (*length > size) return TFH_E_SMALL_BUFFER;
    std::memcpy(buffer, pieces.text().data() + pieces.taken(), *length);
    if (offset != nullptr) *offset = piece.offset;
    pieces.take(piece.end);
    return TFH_OK;
}

// A read, refused when it comes from inside another read of the same reader
// (its callbacks), which is left as it was.
int guardedRead(tfh_reader &r, char *buffer, size_t size, size_t *length, int64_t *offset) {
    if (r.reading) return TFH_E_REENTERED;
    r.reading = true;
    int code = guarded([&] { return read(r, buffer, size, length, offset); });
    r.reading = false;
    return code;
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
    int code = guardedRead(*reader, buffer, size, length, offset);
    if (reader->closeWhenRead && !reader->reading) delete reader;
    return code;
}

int tfh_reader_damage(const tfh_reader *reader, uint64_t *count, int64_t *first_offset) {
    if (reader == nullptr) return TFH_E_ARGUMENT;
    if (count != nullptr) *count = reader->damage;
    if (first_offset != nullptr) *first_offset = reader->firstDamage;
    return TFH_OK;
}

void tfh_reader_close(tfh_reader *reader) {
    if (reader == nullptr) return;
    // From inside a read's callback: closed once that read returns.
    if (reader->reading) {
        reader->closeWhenRead = true;
        return;
    }
    delete reader;
}

}  // extern "C"
