// Reading a stream a batch at a time: the conversion is pulled with the GIL
// released until a batch of text has collected, which Python then takes
// piece by piece, line by line or by characters.

#include "text_stream.h"

#include <cstring>

#include "errors.h"

namespace py = pybind11;

namespace tfpy {

namespace {

// Text collected before Python takes it: large enough that the GIL changes
// hands rarely, small next to a piece.
const size_t kBatchBytes = 64 * 1024;

// At most this many pieces wait in a batch (short paragraphs).
const size_t kBatchPieces = 4096;

py::str utf8(const char *data, size_t size) {
    PyObject *text = PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "strict");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

// Where the UTF-8 in [from, to) holds *count characters, *count made 0; or
// to, *count less the characters there.
size_t passCharacters(const char *text, size_t from, size_t to, int64_t *count) {
    for (size_t at = from; at < to; ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (*count == 0) return at;
        --*count;
    }
    return to;
}

}  // namespace

TextStream::TextStream(py::handle source, const CallOptions &options, Mode mode)
    : mode_(mode), collector_(kPieceBytes, false) {
    source_ = std::make_unique<PythonSource>(source, options.headBytes());
    filename_ = source_->filename();
    tfhost::ConvertOptions convertOptions = options.convertOptions();
    convertOptions.events = mode == Mode::Events;
    tfhost::Status status;
    int error = 0;
    {
        py::gil_scoped_release nogil;
        tfhost::InterruptScope interrupts(signals_);
        status = source_->open(&error);
        if (status == tfhost::Status::Ok) {
            conversion_ =
                std::make_unique<tfhost::Conversion>(source_->input(), convertOptions, collector_);
            status = conversion_->result().status;
            error = conversion_->result().error;
        }
    }
    signals_.raisePending();
    source_->raisePending();
    if (status == tfhost::Status::LowConfidence) {
        const tfhost::Detection &d = conversion_->detection();
        raiseLowConfidence(d.encoding->name, d.confidence, filename_);
    }
    if (status != tfhost::Status::Ok) raiseStatus(status, error, filename_);
    const tfhost::Detection &d = conversion_->detection();
    encoding_ = d.encoding->name;
    confidence_ = d.confidence;
    reason_ = d.reason;
    ended_ = conversion_->ended();  // an empty input: no text
    if (ended_) settleEnd();
}

TextStream::~TextStream() {
    conversion_.reset();
}

std::unique_lock<std::mutex> TextStream::enter() {
    std::unique_lock<std::mutex> hold(busy_, std::try_to_lock);
    if (!hold.owns_lock()) {
        PyErr_SetString(PyExc_RuntimeError, "the stream is being read by another thread");
        throw py::error_already_set();
    }
    if (closed_) {
        PyErr_SetString(PyExc_ValueError, "the stream is closed");
        throw py::error_already_set();
    }
    return hold;
}

bool TextStream::haveBatch() const {
    size_t waiting = collector_.waitingPieces();
    size_t bytes = collector_.wholeEnd() - collector_.taken();
    return waiting >= kBatchPieces || (waiting > 0 && bytes >= kBatchBytes);
}

void TextStream::readBatch(size_t pending) {
    {
        py::gil_scoped_release nogil;
        tfhost::InterruptScope interrupts(signals_);
        collector_.compact();
        auto more = [&] { return collector_.wholeEnd() <= pending || !haveBatch(); };
        if (!ended_ && more()) ended_ = !conversion_->pullWhile(more);
    }
    if (ended_)
        settleEnd();
    else
        source_->raisePending();
    signals_.raisePending();
}

void TextStream::settleEnd() {
    if (settled_) return;
    settled_ = true;
    final_ = conversion_->result();
    // The text is all collected: the input can go, as a file read to its end
    // would be closed, once what its file object raised (if it did) is raised.
    conversion_.reset();
    std::unique_ptr<PythonSource> source = std::move(source_);
    source->raisePending();
}

void TextStream::raiseEnd(py::str text) {
    if (final_.status == tfhost::Status::Damaged) raiseDamaged(final_.firstDamage, filename_, text);
    raiseStatus(final_.status, final_.error, filename_);
}

py::str TextStream::take(size_t end) {
    size_t start = collector_.taken();
    collector_.take(end);
    return utf8(collector_.text().data() + start, end - start);
}

py::str TextStream::takeAtEnd(size_t end) {
    py::str text = take(end);
    if (endedBadly()) raiseEnd(text);
    return text;
}

py::object TextStream::damage() const {
    return settled_ ? py::cast(final_.damage) : py::none();
}

py::object TextStream::firstDamage() const {
    return settled_ && final_.firstDamage >= 0 ? py::cast(final_.firstDamage) : py::none();
}

py::str TextStream::next() {
    std::unique_lock<std::mutex> hold = enter();
    for (;;) {
        if (collector_.waitingPieces() > 0) {
            // The listing of calls comes in whole lines, as much as is there.
            if (mode_ == Mode::Events) return take(collector_.wholeEnd());
            size_t end = collector_.nextPiece().end;
            if (end == collector_.taken()) {  // a paragraph the damage left empty
                collector_.take(end);
                continue;
            }
            // The last piece of a text that failed reaches the failure,
            // unless it ends its paragraph first.
            bool last = ended_ && end == collector_.wholeEnd();
            if (last && collector_.text()[end - 1] != '\n') return takeAtEnd(end);
            return take(end);
        }
        if (ended_) {
            if (endedBadly()) raiseEnd(py::str());
            throw py::stop_iteration();
        }
        readBatch(0);
    }
}

py::str TextStream::readLine(int64_t limit) {
    std::unique_lock<std::mutex> hold = enter();
    // What was looked at before the last batch came: taken() + seen.
    size_t seen = 0;
    int64_t left = limit;
    for (;;) {
        const char *text = collector_.text().data();
        size_t from = collector_.taken() + seen, to = collector_.wholeEnd();
        const void *lineEnd = std::memchr(text + from, '\n', to - from);
        size_t end = lineEnd != nullptr ? static_cast<const char *>(lineEnd) - text + 1 : to;
        if (limit >= 0) end = passCharacters(text, from, end, &left);
        if (lineEnd != nullptr || left == 0) return take(end);
        if (ended_) return takeAtEnd(end);
        seen = to - collector_.taken();
        readBatch(seen);
    }
}

py::str TextStream::read(int64_t count) {
    std::unique_lock<std::mutex> hold = enter();
    size_t seen = 0;
    int64_t left = count;
    for (;;) {
        const char *text = collector_.text().data();
        size_t from = collector_.taken() + seen, to = collector_.wholeEnd();
        size_t end = count >= 0 ? passCharacters(text, from, to, &left) : to;
        if (left == 0) return take(end);
        if (ended_) return takeAtEnd(end);
        seen = to - collector_.taken();
        readBatch(seen);
    }
}

void TextStream::close() {
    std::unique_lock<std::mutex> hold(busy_, std::try_to_lock);
    if (!hold.owns_lock()) {
        PyErr_SetString(PyExc_RuntimeError, "the stream is being read by another thread");
        throw py::error_already_set();
    }
    closed_ = true;
    conversion_.reset();
    source_.reset();
    collector_.clear();
}

}  // namespace tfpy
