// Converting one input: open, identify, run the stream, map the outcome.

#include "convert.h"

#include "stream_driver.h"
#include "writers.h"

namespace tfhost {

namespace {

Detection named(const Encoding *e) {
    Detection d;
    d.encoding = e;
    d.confidence = 100;
    d.reason = "named";
    return d;
}

// Run the stream into writer, stopping early when the sink fails; the
// filter's status, then the sink's.
template <typename Writer>
Status runInto(Writer &writer, HostFile *file, const StreamRequest &request,
               uint32_t *outputCharset) {
    StreamDriver driver(file, request, writer);
    Status status = statusOfOpen(driver.openResult());
    if (status != Status::Ok) return status;
    *outputCharset = driver.outputCharset();
    while (!writer.failed() && driver.readOnce()) {
    }
    return writer.flush() ? Status::Ok : Status::WriteError;
}

}  // namespace

Status statusOfOpen(int32_t openResult) {
    if (openResult == 0) return Status::Ok;
    if (openResult == ERR_EMPTY_FILE) return Status::EmptyFile;
    if (openResult == ERR_NO_MEMORY) return Status::NoMemory;
    return Status::Refused;
}

Detection detectInput(InputFile &input, const ConvertOptions &options) {
    if (options.encoding != nullptr) return named(options.encoding);
    std::string sample = input.sample(kSampleBytes);
    return identify(reinterpret_cast<const uint8_t *>(sample.data()), sample.size());
}

StreamRequest streamRequest(const Encoding &e, const ConvertOptions &options) {
    StreamRequest request;
    request.fileId = options.fileType >= 0 ? static_cast<uint32_t>(options.fileType) : e.fileId;
    request.fileCharset = e.charsetId;
    request.mappedCharset = e.charsetId;
    return request;
}

ConvertResult convertInput(InputFile &input, const ConvertOptions &options, Sink &sink) {
    ConvertResult result;
    result.detection = detectInput(input, options);
    const Encoding *e = result.detection.encoding;
    StreamRequest request = streamRequest(*e, options);
    result.fileType = request.fileId;
    uint32_t outputCharset = 0;
    if (options.events) {
        EventWriter writer(sink, options.bidi);
        result.status = runInto(writer, input.hostFile(), request, &outputCharset);
        result.bytesOut = writer.bytesWritten();
        result.error = writer.writeError();
    } else {
        TextWriter writer(sink, options.bidi);
        result.status = runInto(writer, input.hostFile(), request, &outputCharset);
        result.bytesOut = writer.bytesWritten();
        result.error = writer.writeError();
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
    result.filterChoseUnicode = outputCharset == CS_UNICODE && e->family != Family::Unicode;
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

std::string resultMessage(const ConvertResult &result) {
    return statusMessage(result.status, result.error);
}

}  // namespace tfhost
