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
#include "output/sink.h"
#include "status.h"

namespace tfhost {

// Open source, identify it (unless options name the encoding), run the stream
// and write to sink. Statuses: the open's (NoSuchFile, PermissionDenied,
// IsDirectory, ReadError), BinaryFile for an input that looks binary (unless
// options.binary), LowConfidence below options.minConfidence without a
// fallback, the filter's (NoMemory, Refused; EmptyFile with
// options.emptyFails), Damaged under options.strict, then WriteError. What
// was written before a failure stays written.
ConvertResult convertFile(const Source &source, const ConvertOptions &options, Sink &sink);

// The same for an input already open: a Conversion pulled to its end.
ConvertResult convertInput(InputFile &input, const ConvertOptions &options, Sink &sink);

// Open source and settle its encoding as convertFile would, converting
// nothing: the same detection and the same statuses up to the conversion
// (an input without bytes is empty text, result.empty, or EmptyFile with
// options.emptyFails; BinaryFile unless options.binary; LowConfidence).
ConvertResult identifyFile(const Source &source, const ConvertOptions &options);
// The same for an input already open.
ConvertResult identifyOpenInput(InputFile &input, const ConvertOptions &options);

// The one-line text for a failed result (statusMessage with its errno).
std::string resultMessage(const ConvertResult &result);

}  // namespace tfhost

#endif
