// One input's conversion: the decision, the file object the filter reads,
// the stream, the writer and the damage, behind one object pulled a read at
// a time.

#include "conversion.h"

#include <cerrno>
#include <optional>
#include <string>

#include "damage.h"
#include "encodings/byte_converter.h"
#include "input/transcoding_file.h"
#include "output/writers.h"
#include "pelmark.h"
#include "stream_driver.h"
#include "textfilter.h"
#include "thread_options.h"

namespace tfhost {

namespace {

// The filter's own default input buffer, where nobody has set one.
const uint32_t kFilterDefaultBufferKiB = 2;

// For its lifetime the calling thread's filter reads the conversion's
// settings (where it has its own: bufferKiB not 0).
class FilterScope {
  public:
    explicit FilterScope(const FilterSettings &s) {
        if (s.bufferKiB != 0) scope_.emplace(s.bufferKiB, s.textFlags);
    }

  private:
    std::optional<ThreadFilterOptions> scope_;
};

// The input buffer the filter reads this conversion with, in KiB.
uint32_t bufferKiBOf(const FilterSettings &s) {
    if (s.bufferKiB != 0) return s.bufferKiB;
    uint32_t kib = 0, size = sizeof kib;
    if (UTGetGlobalOption(OPT_BUFFER_KB, &kib, &size) != 0 || kib == 0)
        kib = kFilterDefaultBufferKiB;
    return kib;
}

Detection named(const Encoding *e) {
    Detection d;
    d.encoding = e;
    d.confidence = 100;
    d.reason = "named";
    return d;
}

// What the filter's own rule does with the first bytes of input: where it
// reads another encoding than d names, d says so and names what it reads.
void applyFilterRule(const std::string &start, Detection *d) {
    // The filter reads a transcoded encoding as UTF-8, never these bytes.
    if (d->encoding->family == Family::Transcoded) return;
    const Encoding *forced =
        filterUnicodeRule(reinterpret_cast<const uint8_t *>(start.data()), start.size());
    if (forced == nullptr || forced == d->encoding) return;
    bool marked = start.compare(0, 2, "\xFE\xFF") == 0 || start.compare(0, 2, "\xFF\xFE") == 0 ||
                  start.compare(0, 3, "\xEF\xBB\xBF") == 0;
    d->reason = std::string("the filter's own rule: ") +
                (marked ? "a byte-order mark" : "zero bytes on one side of the first 16 bytes") +
                ", over " + (d->reason == "named" ? "-e " : "") + d->encoding->name;
    d->overridden = d->encoding;
    d->runnerUp = nullptr;
    d->encoding = forced;
    d->confidence = 100;
}

// UTF-16 and UTF-32 text holds zero bytes: they are no sign of a binary file
// (in UTF-8 and every other encoding they are).
bool holdsZeroBytes(const Encoding &e) {
    return e.fileId == FILE_ID_UNICODE_TEXT;
}

// Below the caller's minimum confidence: read in the fallback where there is
// one, saying which guess fell short.
void applyMinimum(const ConvertOptions &options, Detection *d) {
    if (d->confidence >= options.minConfidence) return;
    d->belowMinimum = true;
    if (options.fallback == nullptr) return;
    d->reason = "confidence " + std::to_string(d->confidence) + " below " +
                std::to_string(options.minConfidence) + " for " + d->encoding->name + " (" +
                d->reason + "), the fallback";
    d->shortGuess = d->encoding;
    d->shortGuessConfidence = d->confidence;
    d->runnerUp = d->encoding;
    d->encoding = options.fallback;
    d->mixedWith = nullptr;
}

// The status of VwStreamOpen's result.
Status statusOfOpen(int32_t openResult) {
    if (openResult == 0) return Status::Ok;
    if (openResult == ERR_EMPTY_FILE) return Status::EmptyFile;
    if (openResult == ERR_NO_MEMORY) return Status::NoMemory;
    return Status::Refused;
}

// The status that identification alone gives the conversion.
Status statusOfDetection(const Detection &d, const ConvertOptions &options) {
    if (d.binary && !options.binary) return Status::BinaryFile;
    if (d.belowMinimum && options.fallback == nullptr) return Status::LowConfidence;
    return Status::Ok;
}

// The encoding to read input in, named by options or identified from a
// sample, and where the filter's own rule overrides that, what it reads.
Detection detectInput(InputFile &input, const ConvertOptions &options) {
    // A stream that pauses is judged on what it has given (see IdentifyOptions).
    input.pauseSamplesAfter(options.identify.streamPauseMs);
    std::string start = input.sample(16);
    Detection d;
    if (options.encoding != nullptr) {
        d = named(options.encoding);
        d.mixedWith = options.mixedWith;
        bool filterReadsUnicode =
            filterUnicodeRule(reinterpret_cast<const uint8_t *>(start.data()), start.size());
        if (!options.binary && !holdsZeroBytes(*options.encoding) && !filterReadsUnicode) {
            std::string sample = identificationSample(input);
            d.binary = looksLikeBinary(reinterpret_cast<const uint8_t *>(sample.data()),
                                       sample.size(), *options.encoding);
        }
    } else {
        d = identifyInput(input, options.identify);
        applyMinimum(options, &d);
    }
    applyFilterRule(start, &d);
    return d;
}

// The request that opens a stream of e (the file type options give, or e's own).
StreamRequest streamRequest(const Encoding &e, const ConvertOptions &options) {
    StreamRequest request;
    request.fileId = options.fileType >= 0 ? static_cast<uint32_t>(options.fileType) : e.fileId;
    request.fileCharset = e.charsetId;
    request.mappedCharset = e.charsetId;
    return request;
}

// The file object the filter reads input through: input's own, or a
// TranscodingFile over it kept in *transcoding; null when no converter opens.
HostFile *fileToRead(InputFile &input, const Detection &d,
                     std::unique_ptr<TranscodingFile> *transcoding) {
    std::unique_ptr<ByteConverter> converter;
    if (d.mixedWith != nullptr)
        converter = openMixedConverter(openByteConverter(d.mixedWith->icuName));
    else if (d.encoding->family == Family::Transcoded)
        converter = openByteConverter(d.encoding->icuName);
    else
        return input.hostFile();
    if (!converter) return nullptr;
    *transcoding = std::make_unique<TranscodingFile>(input.hostFile(), std::move(converter));
    return &(*transcoding)->ops;
}

}  // namespace

// The stream and what it writes with: the file object the filter reads, the
// driver, the writer (text or events) and, under strict, the check that
// stops it at damage. With a PieceSink it stands between the driver and the
// writer, writing out what is pending at each break and asking the sink
// whether the read ends there.
class Conversion::Writing : public Listener {
  public:
    Writing(InputFile &input, const ConvertOptions &options, const Encoding &e, Sink &sink,
            PieceSink *pieces)
        : pieces_(pieces) {
        if (options.events) {
            events_ = pieces != nullptr
                          ? std::make_unique<EventWriter>(sink, true, pieces->pieceBytes())
                          : std::make_unique<EventWriter>(sink, options.bidi);
        } else {
            Sink *to = &sink;
            // The line ends and the mark are settled from the input's head
            // before the first line is written.
            std::string head = options.lineEnds == LineEnds::Keep || options.keepBom
                                   ? input.sample(kLineEndHeadBytes)
                                   : std::string();
            LineEnd end = options.lineEnds == LineEnds::CrLf   ? LineEnd::CrLf
                          : options.lineEnds == LineEnds::Keep ? mostUsedLineEnd(head, e)
                                                               : LineEnd::Lf;
            if (end != LineEnd::Lf) {
                ends_ = std::make_unique<LineEndSink>(sink, end);
                to = ends_.get();
            }
            markFirst = options.keepBom && opensWithByteOrderMark(head, e);
            text_ = std::make_unique<TextWriter>(*to, options.bidi);
            text_->replacements().watchInput([&input] { return input.bytesRead(); });
        }
        writer_ = events_ ? static_cast<Listener *>(events_.get()) : text_.get();
    }
    ~Writing() override {
        driver.reset();  // the stream is closed before what it reads goes
        transcoding.reset();
    }

    // The listener the driver calls.
    Listener &listener() { return pieces_ != nullptr ? *this : *writer_; }

    bool failed() const { return text_ ? text_->failed() : events_->failed(); }
    bool flush() { return text_ ? text_->flush() : events_->flush(); }
    uint64_t bytesWritten() const {
        return text_ ? text_->bytesWritten() : events_->bytesWritten();
    }
    int writeError() const { return text_ ? text_->writeError() : events_->writeError(); }
    ReplacementCounter &replacements() {
        return text_ ? text_->replacements() : events_->replacements();
    }
    EventWriter *events() { return events_.get(); }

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
        flush();
        bool ends = pieces_->breakEndsRead(kind);
        if (events_) return answer;  // the event writer cuts its own reads
        return ends ? STOP_ANSWER : answer;
    }

    std::unique_ptr<TranscodingFile> transcoding;  // read by driver
    HostFile *file = nullptr;                      // what the filter reads
    std::unique_ptr<StandingCheck> check;          // under strict, and for a stream
    std::unique_ptr<StreamDriver> driver;
    uint32_t outputCharset = 0, fileCharset = 0;

    bool markFirst = false;  // the text opens with UTF-8's byte-order mark

  private:
    PieceSink *pieces_;
    std::unique_ptr<LineEndSink> ends_;
    std::unique_ptr<TextWriter> text_;
    std::unique_ptr<EventWriter> events_;
    Listener *writer_;
};

Conversion::Conversion(InputFile &input, const ConvertOptions &options, Sink &sink)
    : input_(input), options_(options), sink_(&sink) {
    decide();
    if (result_.status == Status::Ok) open();
}

Conversion::Conversion(InputFile &input, const ConvertOptions &options, PieceSink &sink)
    : input_(input), options_(options), sink_(&sink), pieces_(&sink) {
    decide();
    if (result_.status == Status::Ok) open();
}

Conversion::Conversion(InputFile &input, const ConvertOptions &options)
    : input_(input), options_(options) {
    decide();
    // Without a stream, an input without bytes is told by its sample, as the
    // filter's open would tell it.
    if (result_.status == Status::Ok && input_.sample(1).empty()) {
        result_.empty = true;
        if (options_.emptyFails) result_.status = Status::EmptyFile;
    }
    int readError = 0;
    Status read = input_.readStatus(&readError);
    if (read != Status::Ok && result_.status == Status::Ok) {
        result_.status = read;
        result_.error = readError;
    }
}

Conversion::~Conversion() {
    if (writing_) input_.whenStalled(nullptr);
}

void Conversion::decide() {
    result_.detection = detectInput(input_, options_);
    result_.status = statusOfDetection(result_.detection, options_);
    result_.fileType = streamRequest(*result_.detection.encoding, options_).fileId;
}

void Conversion::open() {
    const Detection &d = result_.detection;
    writing_ = std::make_unique<Writing>(input_, options_, *d.encoding, *sink_, pieces_);
    Writing &w = *writing_;
    if (w.markFirst && !sink_->write(kUtf8Mark, kUtf8MarkBytes)) {
        result_.status = Status::WriteError;
        result_.error = errno;
        return;
    }
    // What is written goes out whenever the input has nothing for the
    // filter yet, so text from a pipe flows as it comes.
    input_.whenStalled([&w] { w.flush(); });
    w.file = fileToRead(input_, d, &w.transcoding);
    if (w.file == nullptr) {
        result_.status = Status::Refused;
        return;
    }
    FilterScope scope(options_.filter);
    w.driver =
        std::make_unique<StreamDriver>(w.file, streamRequest(*d.encoding, options_), w.listener());
    result_.status = statusOfOpen(w.driver->openResult());
    if (result_.status != Status::Ok && result_.status != Status::EmptyFile) return;
    w.outputCharset = w.driver->outputCharset();
    w.fileCharset = w.driver->fileCharset();
    // Under strict the check stops the writer at the first damage. A stream
    // keeps only its latest bytes, so the check also locates the damage of
    // text the filter read from one (the text a transcoding file made has
    // its damage from that file's converter) as it is written.
    bool locate = !w.transcoding && input_.isStream();
    if (result_.status == Status::Ok && (options_.strict || locate)) {
        w.check = std::make_unique<StandingCheck>(input_, *d.encoding, w.transcoding.get());
        w.check->setFileCharset(w.fileCharset);
        if (options_.strict)
            w.replacements().stopAtDamage(w.check.get());
        else
            w.replacements().locateDamage(w.check.get());
    }
    ended_ = false;
    if (result_.status == Status::EmptyFile) finish();
}

bool Conversion::pull() {
    return pullWhile([] { return false; });
}

bool Conversion::pullWhile(const std::function<bool()> &more) {
    if (ended_ || pulling_) return false;
    pulling_ = true;
    {
        FilterScope scope(options_.filter);
        Writing &w = *writing_;
        do {
            if (pieces_ != nullptr && pieces_->wantsOffset()) pieces_->pieceOffset(inputOffset());
            if (w.failed() || !w.driver->readOnce() || w.failed()) finish();
        } while (!ended_ && more());
    }
    pulling_ = false;
    return !ended_;
}

const ConvertResult &Conversion::run() {
    while (pull()) {
    }
    return result_;
}

void Conversion::finish() {
    Writing &w = *writing_;
    ended_ = true;
    input_.whenStalled(nullptr);
    if (!w.flush() && result_.status == Status::Ok) result_.status = Status::WriteError;
    // The text's damage (under strict: where it stopped); an event listing
    // ends with it, also for an empty input.
    bool measure = result_.status == Status::Ok ||
                   (w.events() != nullptr && result_.status == Status::EmptyFile);
    if (measure) {
        Damage d =
            damageWritten(w.replacements(), input_, *result_.detection.encoding, w.fileCharset,
                          w.check.get(), bufferKiBOf(options_.filter), w.transcoding.get());
        result_.damage = d.count;
        result_.firstDamage = d.firstOffset;
        if (w.replacements().damaged() && result_.status == Status::Ok)
            result_.status = Status::Damaged;
        if (w.events() != nullptr) {
            w.events()->summary(result_.damage, result_.firstDamage);
            if (!w.flush()) result_.status = Status::WriteError;
        }
    }
    result_.bytesOut = w.bytesWritten();
    result_.error = result_.status == Status::WriteError ? w.writeError() : 0;
    if (result_.status == Status::EmptyFile && !options_.emptyFails) {
        result_.status = Status::Ok;
        result_.empty = true;
    }
    // A read that failed, or a stream that could not go back, ended the
    // filter's input early: the output is not the whole file.
    int readError = 0;
    Status read = input_.readStatus(&readError);
    if (read != Status::Ok &&
        (result_.status == Status::Ok || result_.status == Status::EmptyFile)) {
        result_.status = read;
        result_.error = readError;
    }
    const Encoding &e = *result_.detection.encoding;
    result_.filterChoseUnicode = w.outputCharset == CS_UNICODE && e.family != Family::Unicode &&
                                 e.family != Family::Transcoded;
    result_.bytesIn = input_.bytesRead();
    if (pieces_ != nullptr) pieces_->textEnds();
}

namespace {

uint32_t littleEndian32(const uint8_t *b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

}  // namespace

int64_t Conversion::inputOffset() {
    if (!writing_ || !writing_->driver || writing_->driver->openResult() != 0) return -1;
    Writing &w = *writing_;
    // The position a save would keep (32 bits), placed by the file object's
    // own 64-bit position, which is at or a little past it.
    const FilterApi &api = w.driver->api();
    api.tell(w.file, w.driver->record());
    uint8_t image[VW_SAVE_DATA_SIZE];
    api.getData(image, w.driver->record());
    uint32_t saved = littleEndian32(image);
    int64_t now = 0;
    if (w.file->tell64 == nullptr || w.file->tell64(w.file, &now) != 0) return saved;
    return now - static_cast<int64_t>(static_cast<uint32_t>(static_cast<uint64_t>(now) - saved));
}

}  // namespace tfhost
