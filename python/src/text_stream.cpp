// Reading a stream a batch at a time: the filter is driven one read at a time
// with the GIL released until a batch of text has collected, which Python then
// takes piece by piece.

#include "text_stream.h"

#include <new>

#include "convert.h"
#include "errors.h"
#include "output/writers.h"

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

}  // namespace

// The writer of the stream, its output, and where it is cut: every paragraph
// end is a piece end (and ends the read), and so is a split once the
// paragraph has grown past kPieceBytes.
class TextStream::Collector : public tfhost::Sink, public tfhost::Listener {
  public:
    Collector(Mode mode, bool bidi) {
        if (mode == Mode::Events)
            events_ = std::make_unique<tfhost::EventWriter>(*this, true, kPieceBytes);
        else
            text_ = std::make_unique<tfhost::TextWriter>(*this, bidi);
        writer_ = events_ ? static_cast<tfhost::Listener *>(events_.get()) : text_.get();
    }
    ~Collector() override {
        text_.reset();  // their last flush comes here
        events_.reset();
    }

    bool write(const char *data, size_t size) override {
        try {
            buffer.append(data, size);
            return true;
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            return false;
        }
    }

    void textRun(const uint16_t *units, uint32_t count, uint32_t charset) override {
        writer_->textRun(units, count, charset);
    }
    void specialChar(uint32_t kind) override { writer_->specialChar(kind); }
    void readSetup(uint32_t a, uint32_t b) override { writer_->readSetup(a, b); }
    void paraAttr(uint32_t attr, uint32_t a, uint32_t b, uint32_t c) override {
        writer_->paraAttr(attr, a, b, c);
    }
    void charsetSwitch(uint32_t charset) override { writer_->charsetSwitch(charset); }
    void sectionType(uint32_t a, uint32_t b, uint32_t c) override { writer_->sectionType(a, b, c); }
    void sectionFlags(uint32_t flags) override { writer_->sectionFlags(flags); }

    uint32_t breakChunk(uint32_t kind) override {
        uint32_t answer = writer_->breakChunk(kind);
        if (events_) {
            events_->flush();
            return answer;
        }
        text_->flush();
        if (kind == BREAK_SPLIT) {
            if (buffer.size() - pieceStart_ < kPieceBytes) return answer;
            endPiece();
            return STOP_ANSWER;
        }
        if (kind == BREAK_PARAGRAPH || buffer.size() > pieceStart_) endPiece();
        return STOP_ANSWER;
    }

    size_t waitingPieces() const { return ends_.size() - taken_; }

    // The next piece; call only when waitingPieces() > 0.
    py::str takePiece() {
        size_t start = taken_ == 0 ? 0 : ends_[taken_ - 1];
        size_t end = ends_[taken_++];
        return utf8(buffer.data() + start, end - start);
    }

    // Everything collected (the Events mode).
    py::str takeAll() {
        py::str all = utf8(buffer.data(), buffer.size());
        buffer.clear();
        return all;
    }

    // Drop the pieces taken, keeping the paragraph still growing.
    void compact() {
        if (taken_ == 0) return;
        size_t kept = ends_[taken_ - 1];
        buffer.erase(0, kept);
        ends_.clear();
        taken_ = 0;
        pieceStart_ -= kept;
    }

    std::string buffer;  // UTF-8, or JSON Lines

  private:
    void endPiece() {
        ends_.push_back(buffer.size());
        pieceStart_ = buffer.size();
    }

    std::unique_ptr<tfhost::TextWriter> text_;
    std::unique_ptr<tfhost::EventWriter> events_;
    tfhost::Listener *writer_;
    std::vector<size_t> ends_;  // offsets in buffer where pieces end
    size_t taken_ = 0;          // pieces Python has taken
    size_t pieceStart_ = 0;     // where the piece still growing starts
};

TextStream::TextStream(py::handle source, const CallOptions &options, Mode mode)
    : options_(options), mode_(mode) {
    source_ = std::make_unique<PythonSource>(source, options.headBytes());
    collector_ = std::make_unique<Collector>(mode, options.bidi);
    tfhost::Status status;
    int error = 0;
    int32_t openResult = 0;
    tfhost::Detection detection;
    {
        py::gil_scoped_release nogil;
        ThreadOptions scope(options_);
        tfhost::InterruptScope interrupts(signals_);
        status = source_->open(&error);
        if (status == tfhost::Status::Ok) {
            detection = tfhost::detectInput(source_->input(), options_.convertOptions());
        }
        if (status == tfhost::Status::Ok && detection.binary && !options_.binary)
            status = tfhost::Status::BinaryFile;
        if (status == tfhost::Status::Ok) {
            tfhost::StreamRequest request =
                tfhost::streamRequest(*detection.encoding, options_.convertOptions());
            HostFile *file =
                tfhost::fileToRead(source_->input(), *detection.encoding, &transcoding_);
            if (file == nullptr) {
                status = tfhost::Status::Refused;
            } else {
                driver_ = std::make_unique<tfhost::StreamDriver>(file, request, *collector_);
                openResult = driver_->openResult();
            }
        }
    }
    signals_.raisePending();
    source_->raisePending();
    if (status == tfhost::Status::Ok && openResult != 0) {
        driver_.reset();
        status = tfhost::statusOfOpen(openResult);
    }
    if (status != tfhost::Status::Ok) raiseStatus(status, error, source_->filename());
    encoding_ = detection.encoding->name;
    confidence_ = detection.confidence;
    reason_ = detection.reason;
}

TextStream::~TextStream() {
    driver_.reset();
}

bool TextStream::haveBatch() const {
    if (mode_ == Mode::Events) return collector_->buffer.size() >= kBatchBytes;
    size_t waiting = collector_->waitingPieces();
    return waiting >= kBatchPieces || (waiting > 0 && collector_->buffer.size() >= kBatchBytes);
}

void TextStream::readBatch() {
    py::gil_scoped_release nogil;
    ThreadOptions scope(options_);
    tfhost::InterruptScope interrupts(signals_);
    collector_->compact();
    while (!ended_ && !haveBatch())
        ended_ = !driver_->readOnce();
}

py::str TextStream::next() {
    std::unique_lock<std::mutex> hold(busy_, std::try_to_lock);
    if (!hold.owns_lock()) {
        PyErr_SetString(PyExc_RuntimeError, "the stream is being read by another thread");
        throw py::error_already_set();
    }
    if (!driver_) {
        PyErr_SetString(PyExc_ValueError, "the stream is closed");
        throw py::error_already_set();
    }
    if (mode_ == Mode::Paragraphs && collector_->waitingPieces() > 0)
        return collector_->takePiece();
    if (!ended_) readBatch();
    signals_.raisePending();
    source_->raisePending();
    if (mode_ == Mode::Events) {
        if (!collector_->buffer.empty()) return collector_->takeAll();
    } else if (collector_->waitingPieces() > 0) {
        return collector_->takePiece();
    }
    // A read that failed, or a stream that could not go back, ended the
    // input early: that is an error, not the end of the text.
    int error = 0;
    tfhost::Status status = source_->input().readStatus(&error);
    if (status != tfhost::Status::Ok) raiseStatus(status, error, source_->filename());
    throw py::stop_iteration();
}

void TextStream::close() {
    std::unique_lock<std::mutex> hold(busy_, std::try_to_lock);
    if (!hold.owns_lock()) {
        PyErr_SetString(PyExc_RuntimeError, "the stream is being read by another thread");
        throw py::error_already_set();
    }
    driver_.reset();
    collector_->buffer = std::string();
}

}  // namespace tfpy
