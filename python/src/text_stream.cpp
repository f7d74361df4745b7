// Reading a stream a batch at a time: the filter is driven one read at a time
// with the GIL released until a batch of text has collected, which Python then
// takes piece by piece, line by line or by characters.

#include "text_stream.h"

#include <cstring>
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

    // What the writer counted (see ReplacementCounter).
    const tfhost::ReplacementCounter &replacements() const {
        return text_ ? text_->replacements() : events_->replacements();
    }
    void watchInput(std::function<uint64_t()> inputRead) {
        if (text_) text_->replacements().watchInput(std::move(inputRead));
    }
    void stopAtDamage(tfhost::ReplacementCheck *check) {
        if (text_)
            text_->replacements().stopAtDamage(check);
        else
            events_->replacements().stopAtDamage(check);
    }

    // Pieces not yet read to their end.
    size_t waitingPieces() const { return ends_.size() - next_; }
    // The text of whole pieces not yet read: [read(), whole()).
    size_t read() const { return read_; }
    size_t whole() const { return next_ < ends_.size() ? ends_.back() : read_; }

    // Where the piece read into ends; call only when waitingPieces() > 0.
    size_t pieceEnd() const { return ends_[next_]; }

    // The text from read() to end, which is read then.
    py::str take(size_t end) {
        size_t start = read_;
        read_ = end;
        while (next_ < ends_.size() && ends_[next_] <= read_)
            ++next_;
        return utf8(buffer.data() + start, end - start);
    }

    // Everything collected (the Events mode).
    py::str takeAll() {
        py::str all = utf8(buffer.data(), buffer.size());
        buffer.clear();
        return all;
    }

    // Drop the text read, keeping what is not and the piece still growing.
    void compact() {
        if (read_ == 0) return;
        buffer.erase(0, read_);
        ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(next_));
        for (size_t &end : ends_)
            end -= read_;
        next_ = 0;
        pieceStart_ -= read_;
        read_ = 0;
    }

    // Once the stream has ended: what the writer holds is written, and the
    // text after the last piece end made a piece.
    void finish() {
        if (text_) text_->flush();
        if (events_) events_->flush();
        if (text_ && buffer.size() > pieceStart_) endPiece();
    }
    // Then, once its count has been read, the writer let go (it watches the
    // input, which may go before this collector).
    void dropWriter() {
        text_.reset();
        events_.reset();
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
    size_t next_ = 0;           // the first of ends_ beyond read_
    size_t read_ = 0;           // what Python has read of buffer
    size_t pieceStart_ = 0;     // where the piece still growing starts
};

TextStream::TextStream(py::handle source, const CallOptions &options, Mode mode)
    : options_(options), mode_(mode) {
    source_ = std::make_unique<PythonSource>(source, options.headBytes());
    filename_ = source_->filename();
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
        if (status == tfhost::Status::Ok)
            status = tfhost::statusOfDetection(detection, options_.convertOptions());
        if (status == tfhost::Status::Ok) {
            tfhost::StreamRequest request =
                tfhost::streamRequest(*detection.encoding, options_.convertOptions());
            HostFile *file = tfhost::fileToRead(source_->input(), detection, &transcoding_);
            if (file == nullptr) {
                status = tfhost::Status::Refused;
            } else {
                readAs_ = detection.encoding;
                tfhost::InputFile &input = source_->input();
                collector_->watchInput([&input] { return input.bytesRead(); });
                driver_ = std::make_unique<tfhost::StreamDriver>(file, request, *collector_);
                openResult = driver_->openResult();
                if (openResult == 0 && options_.strict) {
                    standing_ = std::make_unique<tfhost::StandingCheck>(source_->input(), *readAs_);
                    standing_->setFileCharset(driver_->fileCharset());
                    collector_->stopAtDamage(standing_.get());
                }
            }
        }
    }
    signals_.raisePending();
    source_->raisePending();
    if (status == tfhost::Status::Ok && openResult != 0) {
        status = tfhost::statusOfOpen(openResult);
        // An empty input is a stream with no text, unless the caller asks.
        if (status == tfhost::Status::EmptyFile && !options_.emptyFails) {
            status = tfhost::Status::Ok;
            ended_ = true;
            settleEnd();
        } else {
            driver_.reset();
        }
    }
    if (status == tfhost::Status::LowConfidence)
        raiseLowConfidence(detection.encoding->name, detection.confidence, filename_);
    if (status != tfhost::Status::Ok) raiseStatus(status, error, filename_);
    encoding_ = detection.encoding->name;
    confidence_ = detection.confidence;
    reason_ = detection.reason;
}

TextStream::~TextStream() {
    driver_.reset();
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
    if (mode_ == Mode::Events) return collector_->buffer.size() >= kBatchBytes;
    size_t waiting = collector_->waitingPieces();
    size_t bytes = collector_->buffer.size() - collector_->read();
    return waiting >= kBatchPieces || (waiting > 0 && bytes >= kBatchBytes);
}

void TextStream::readBatch(size_t pending) {
    {
        py::gil_scoped_release nogil;
        ThreadOptions scope(options_);
        tfhost::InterruptScope interrupts(signals_);
        collector_->compact();
        while (!ended_ && (collector_->whole() <= pending || !haveBatch()))
            ended_ = !driver_->readOnce() || collector_->replacements().damaged();
    }
    signals_.raisePending();
    source_->raisePending();
    if (ended_) settleEnd();
}

void TextStream::settleEnd() {
    if (measured_) return;
    collector_->finish();
    // A read that failed, or a stream that could not go back, ended the
    // input early: that is an error, not the end of the text.
    endStatus_ = source_->input().readStatus(&endError_);
    if (readAs_ != nullptr) {
        const tfhost::ReplacementCounter &counted = collector_->replacements();
        py::gil_scoped_release nogil;
        ThreadOptions scope(options_);  // the measure asks how far this stream's filter reads ahead
        tfhost::Damage d = tfhost::damageWritten(counted, source_->input(), *readAs_,
                                                 driver_->fileCharset(), standing_.get());
        damage_ = d.count;
        firstDamage_ = d.firstOffset;
        if (endStatus_ == tfhost::Status::Ok && counted.damaged())
            endStatus_ = tfhost::Status::Damaged;
    }
    measured_ = true;
    collector_->dropWriter();
    // The text is all collected: the input can go, as a file read to its end
    // would be closed.
    driver_.reset();
    standing_.reset();
    transcoding_.reset();
    source_.reset();
}

void TextStream::raiseEnd(py::str text) {
    if (endStatus_ == tfhost::Status::Damaged) raiseDamaged(firstDamage_, filename_, text);
    raiseStatus(endStatus_, endError_, filename_);
}

py::str TextStream::takeAtEnd(size_t end) {
    py::str text = collector_->take(end);
    if (endedBadly()) raiseEnd(text);
    return text;
}

py::object TextStream::damage() const {
    return measured_ ? py::cast(damage_) : py::none();
}

py::object TextStream::firstDamage() const {
    return measured_ && firstDamage_ >= 0 ? py::cast(firstDamage_) : py::none();
}

py::str TextStream::next() {
    std::unique_lock<std::mutex> hold = enter();
    if (mode_ == Mode::Events) {
        if (collector_->buffer.empty() && !ended_) readBatch(0);
        if (!collector_->buffer.empty()) return collector_->takeAll();
        if (endedBadly()) raiseEnd(py::str());
        throw py::stop_iteration();
    }
    for (;;) {
        if (collector_->waitingPieces() > 0) {
            size_t end = collector_->pieceEnd();
            if (end == collector_->read()) {  // a paragraph the damage left empty
                collector_->take(end);
                continue;
            }
            // The last piece of a text that failed reaches the failure,
            // unless it ends its paragraph first.
            bool last = ended_ && end == collector_->whole();
            if (last && collector_->buffer[end - 1] != '\n') return takeAtEnd(end);
            return collector_->take(end);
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
    // What was looked at before the last batch came: read() + seen.
    size_t seen = 0;
    int64_t left = limit;
    for (;;) {
        const char *text = collector_->buffer.data();
        size_t from = collector_->read() + seen, to = collector_->whole();
        const void *lineEnd = std::memchr(text + from, '\n', to - from);
        size_t end = lineEnd != nullptr ? static_cast<const char *>(lineEnd) - text + 1 : to;
        if (limit >= 0) end = passCharacters(text, from, end, &left);
        if (lineEnd != nullptr || left == 0) return collector_->take(end);
        if (ended_) return takeAtEnd(end);
        seen = to - collector_->read();
        readBatch(seen);
    }
}

py::str TextStream::read(int64_t count) {
    std::unique_lock<std::mutex> hold = enter();
    size_t seen = 0;
    int64_t left = count;
    for (;;) {
        const char *text = collector_->buffer.data();
        size_t from = collector_->read() + seen, to = collector_->whole();
        size_t end = count >= 0 ? passCharacters(text, from, to, &left) : to;
        if (left == 0) return collector_->take(end);
        if (ended_) return takeAtEnd(end);
        seen = to - collector_->read();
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
    driver_.reset();
    standing_.reset();
    transcoding_.reset();
    collector_->buffer = std::string();
}

}  // namespace tfpy
