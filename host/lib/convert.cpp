// Converting one input: open, identify, run the stream, map the outcome.

#include "convert.h"

#include "damage.h"
#include "encodings/byte_converter.h"
#include "output/writers.h"
#include "stream_driver.h"

namespace tfhost {

namespace {

Detection named(const Encoding *e) {
    Detection d;
    d.encoding = e;
    d.confidence = 100;
    d.reason = "named";
    return d;
}

// Run the stream into writer, stopping early when the sink fails (or at
// damage, with check); the filter's status, then the sink's.
template <typename Writer>
Status runInto(Writer &writer, HostFile *file, const StreamRequest &request, StandingCheck *check,
               uint32_t *outputCharset, uint32_t *fileCharset) {
    StreamDriver driver(file, request, writer);
    Status status = statusOfOpen(driver.openResult());
    if (status != Status::Ok) return status;
    *outputCharset = driver.outputCharset();
    *fileCharset = driver.fileCharset();
    if (check != nullptr) {
        check->setFileCharset(driver.fileCharset());
        writer.replacements().stopAtDamage(check);
    }
    while (!writer.failed() && driver.readOnce()) {
    }
    return writer.flush() ? Status::Ok : Status::WriteError;
}

// The damage of a finished run, and under strict the status it makes.
template <typename Writer>
void noteDamage(Writer &writer, InputFile &input, const Encoding &e, uint32_t fileCharset,
                StandingCheck *check, ConvertResult *result) {
    Damage d = damageWritten(writer.replacements(), input, e, fileCharset, check);
    result->damage = d.count;
    result->firstDamage = d.firstOffset;
    if (writer.replacements().damaged() && result->status == Status::Ok)
        result->status = Status::Damaged;
}

}  // namespace

Status statusOfOpen(int32_t openResult) {
    if (openResult == 0) return Status::Ok;
    if (openResult == ERR_EMPTY_FILE) return Status::EmptyFile;
    if (openResult == ERR_NO_MEMORY) return Status::NoMemory;
    return Status::Refused;
}

namespace {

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

}  // namespace

namespace {

// UTF-16 and UTF-32 text holds zero bytes: they are no sign of a binary file
// (in UTF-8 and every other encoding they are).
bool holdsZeroBytes(const Encoding &e) {
    return e.fileId == FILE_ID_UNICODE_TEXT;
}

}  // namespace

namespace {

// Below the caller's minimum confidence: read in the fallback where there is one.
void applyMinimum(const ConvertOptions &options, Detection *d) {
    if (d->confidence >= options.minConfidence) return;
    d->belowMinimum = true;
    if (options.fallback == nullptr) return;
    d->reason = "confidence " + std::to_string(d->confidence) + " below " +
                std::to_string(options.minConfidence) + " for " + d->encoding->name + " (" +
                d->reason + "), the fallback";
    d->runnerUp = d->encoding;
    d->encoding = options.fallback;
}

}  // namespace

Status statusOfDetection(const Detection &d, const ConvertOptions &options) {
    if (d.binary && !options.binary) return Status::BinaryFile;
    if (d.belowMinimum && options.fallback == nullptr) return Status::LowConfidence;
    return Status::Ok;
}

Detection detectInput(InputFile &input, const ConvertOptions &options) {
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

StreamRequest streamRequest(const Encoding &e, const ConvertOptions &options) {
    StreamRequest request;
    request.fileId = options.fileType >= 0 ? static_cast<uint32_t>(options.fileType) : e.fileId;
    request.fileCharset = e.charsetId;
    request.mappedCharset = e.charsetId;
    return request;
}

HostFile *fileToRead(InputFile &input, const Encoding &e,
                     std::unique_ptr<TranscodingFile> *transcoding) {
    if (e.family != Family::Transcoded) return input.hostFile();
    std::unique_ptr<ByteConverter> converter = openByteConverter(e.icuName);
    if (!converter) return nullptr;
    *transcoding = std::make_unique<TranscodingFile>(input.hostFile(), std::move(converter));
    return &(*transcoding)->ops;
}

HostFile *fileToRead(InputFile &input, const Detection &d,
                     std::unique_ptr<TranscodingFile> *transcoding) {
    if (d.mixedWith == nullptr) return fileToRead(input, *d.encoding, transcoding);
    std::unique_ptr<ByteConverter> converter =
        openMixedConverter(openByteConverter(d.mixedWith->icuName));
    if (!converter) return nullptr;
    *transcoding = std::make_unique<TranscodingFile>(input.hostFile(), std::move(converter));
    return &(*transcoding)->ops;
}

ConvertResult convertInput(InputFile &input, const ConvertOptions &options, Sink &sink) {
    ConvertResult result;
    result.detection = detectInput(input, options);
    result.status = statusOfDetection(result.detection, options);
    if (result.status != Status::Ok) return result;
    const Encoding *e = result.detection.encoding;
    StreamRequest request = streamRequest(*e, options);
    result.fileType = request.fileId;
    std::unique_ptr<TranscodingFile> transcoding;
    HostFile *file = fileToRead(input, result.detection, &transcoding);
    if (file == nullptr) {
        result.status = Status::Refused;
        return result;
    }
    uint32_t outputCharset = 0, fileCharset = 0;
    StandingCheck check(input, *e);
    StandingCheck *strict = options.strict ? &check : nullptr;
    if (options.events) {
        EventWriter writer(sink, options.bidi);
        result.status = runInto(writer, file, request, strict, &outputCharset, &fileCharset);
        if (result.status == Status::Ok || result.status == Status::EmptyFile) {
            noteDamage(writer, input, *e, fileCharset, strict, &result);
            writer.summary(result.damage, result.firstDamage);
            if (!writer.flush()) result.status = Status::WriteError;
        }
        result.bytesOut = writer.bytesWritten();
        result.error = writer.writeError();
    } else {
        TextWriter writer(sink, options.bidi);
        writer.replacements().watchInput([&input] { return input.bytesRead(); });
        result.status = runInto(writer, file, request, strict, &outputCharset, &fileCharset);
        if (result.status == Status::Ok)
            noteDamage(writer, input, *e, fileCharset, strict, &result);
        result.bytesOut = writer.bytesWritten();
        result.error = writer.writeError();
    }
    if (result.status == Status::EmptyFile && !options.emptyFails) {
        result.status = Status::Ok;
        result.empty = true;
    }
    if (result.status != Status::WriteError) result.error = 0;
    // A read that failed, or a stream that could not go back, ended the
    // filter's input early: the output is not the whole file.
    int readError = 0;
    Status read = input.readStatus(&readError);
    if (read != Status::Ok && (result.status == Status::Ok || result.status == Status::EmptyFile)) {
        result.status = read;
        result.error = readError;
    }
    result.filterChoseUnicode = outputCharset == CS_UNICODE && e->family != Family::Unicode &&
                                e->family != Family::Transcoded;
    result.bytesIn = input.bytesRead();
    return result;
}

ConvertResult convertFile(const Source &source, const ConvertOptions &options, Sink &sink) {
    std::unique_ptr<InputFile> input;
    ConvertResult result;
    result.status = openInput(source, &input, &result.error);
    if (result.status != Status::Ok) return result;
    return convertInput(*input, options, sink);
}

ConvertResult identifyFile(const Source &source, const ConvertOptions &options) {
    std::unique_ptr<InputFile> input;
    ConvertResult result;
    result.status = openInput(source, &input, &result.error);
    if (result.status != Status::Ok) return result;
    if (input->sample(1).empty()) {
        int readError = 0;
        Status read = input->readStatus(&readError);
        result.status = read != Status::Ok ? read : Status::EmptyFile;
        result.error = readError;
        return result;
    }
    result.detection = detectInput(*input, options);
    result.status = statusOfDetection(result.detection, options);
    result.fileType = streamRequest(*result.detection.encoding, options).fileId;
    return result;
}

std::string resultMessage(const ConvertResult &result) {
    if (result.status == Status::Damaged)
        return result.firstDamage < 0
                   ? std::string("Damaged input (a byte its encoding cannot read)")
                   : "Damaged input at byte " + std::to_string(result.firstDamage) +
                         " (a byte its encoding cannot read)";
    return statusMessage(result.status, result.error);
}

}  // namespace tfhost
