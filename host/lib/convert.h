// convert.h -- one file end to end: open it, identify its encoding unless
// the caller names it, run the stream and write the text (or the listing of
// the filter's calls) to a sink.

#ifndef TFHOST_CONVERT_H
#define TFHOST_CONVERT_H

#include <cstdint>
#include <memory>

#include "encodings/encodings.h"
#include "identify/identify.h"
#include "input/input_file.h"
#include "input/transcoding_file.h"
#include "output/sink.h"
#include "status.h"
#include "stream_driver.h"

namespace tfhost {

// Bytes looked at to identify a file's encoding.
const size_t kSampleBytes = 64 * 1024;

struct ConvertOptions {
    const Encoding *encoding = nullptr;  // null: identify
    long fileType = -1;                  // -1: the encoding's own file type
    bool bidi = false;                   // mark right-to-left paragraphs (see TextWriter)
    bool events = false;                 // list every call as JSON Lines (see EventWriter)
    bool binary = false;                 // read an input that looks binary all the same
    // Stop at the first byte that cannot be read (Status::Damaged), with what
    // came before it written.
    bool strict = false;
    bool emptyFails = false;  // an input without bytes is Status::EmptyFile, not empty text
    IdentifyOptions identify;            // hints, and whether to list the candidates
    // An identified encoding below this confidence fails the input with
    // LowConfidence, or where fallback is set reads it in fallback instead.
    int minConfidence = 0;
    const Encoding *fallback = nullptr;
    // With encoding UTF-8: the text is mixed, UTF-8 and this legacy encoding
    // (read each valid UTF-8 sequence as UTF-8, every other byte in it).
    const Encoding *mixedWith = nullptr;
};

struct ConvertResult {
    Status status = Status::Ok;
    int error = 0;  // errno for the I/O statuses, else 0
    // The encoding read, and why (confidence 100 and reason "named" when the
    // options named it). Set once the input is open.
    Detection detection;
    uint32_t fileType = 0;            // the file type passed to the filter
    bool filterChoseUnicode = false;  // the filter found Unicode where the host did not
    uint64_t bytesIn = 0;             // bytes the filter read
    uint64_t bytesOut = 0;            // bytes written to the sink
    bool empty = false;               // the input holds no byte (converted to no text)
    // U+FFFD written for bytes that could not be read (see damage.h; under
    // strict the first only), and the input offset of the first (-1: none,
    // or not found again).
    uint64_t damage = 0;
    int64_t firstDamage = -1;
};

// Open source, identify it (unless options name the encoding), run the stream
// and write to sink. Statuses: the open's (NoSuchFile, PermissionDenied,
// IsDirectory, ReadError), BinaryFile for an input that looks binary (unless
// options.binary), LowConfidence below options.minConfidence without a
// fallback, the filter's (NoMemory, Refused; EmptyFile with
// options.emptyFails), Damaged under options.strict, then WriteError. What
// was written before a failure stays written.
ConvertResult convertFile(const Source &source, const ConvertOptions &options, Sink &sink);

// The same for an input already open.
ConvertResult convertInput(InputFile &input, const ConvertOptions &options, Sink &sink);

// The pieces of convertInput, for front ends that drive the stream themselves
// (a StreamDriver read by read):
// the encoding to read input in, named by options or identified from a sample
// (where the filter's own rule overrides that, what the filter reads, with
// the choice it overrode in Detection::overridden);
Detection detectInput(InputFile &input, const ConvertOptions &options);
// the status that identification alone gives the conversion (BinaryFile,
// LowConfidence or Ok);
Status statusOfDetection(const Detection &d, const ConvertOptions &options);
// the request that opens a stream of e (the file type options give, or e's own);
StreamRequest streamRequest(const Encoding &e, const ConvertOptions &options);
// the file object the filter reads input through in e: input's own, or for an
// encoding no reader fits a TranscodingFile over it, kept in *transcoding
// (which must outlive the stream); null when e's converter cannot be opened;
HostFile *fileToRead(InputFile &input, const Encoding &e,
                     std::unique_ptr<TranscodingFile> *transcoding);
// the same for a detection, which may be mixed (Detection::mixedWith);
HostFile *fileToRead(InputFile &input, const Detection &d,
                     std::unique_ptr<TranscodingFile> *transcoding);
// and the status of VwStreamOpen's result.
Status statusOfOpen(int32_t openResult);

// Open source and settle its encoding as convertFile would, converting
// nothing: the same detection and the same statuses up to the conversion
// (EmptyFile for an input without bytes, BinaryFile unless options.binary,
// LowConfidence).
ConvertResult identifyFile(const Source &source, const ConvertOptions &options);

// The one-line text for a failed result (statusMessage with its errno).
std::string resultMessage(const ConvertResult &result);

}  // namespace tfhost

#endif
