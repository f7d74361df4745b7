// convert.h -- one file end to end: open it, identify its encoding unless
// the caller names it, run the stream and write the text (or the listing of
// the filter's calls) to a sink.

#ifndef TFHOST_CONVERT_H
#define TFHOST_CONVERT_H

#include <cstdint>
#include <memory>

#include "conversion.h"
#include "encodings/encodings.h"
#include "identify/identify.h"
#include "input/input_file.h"
#include "input/transcoding_file.h"
#include "output/sink.h"
#include "status.h"
#include "stream_driver.h"

namespace tfhost {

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
