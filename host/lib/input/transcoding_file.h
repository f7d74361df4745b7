// transcoding_file.h -- reading an encoding the filter has no reader for:
// a file object that converts another file's bytes to UTF-8 as the filter
// reads it, so line ends, tabs, paragraphs and runs still come from the
// filter's UTF-8 reader.

#ifndef TFHOST_TRANSCODING_FILE_H
#define TFHOST_TRANSCODING_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "encodings/byte_converter.h"
#include "textfilter.h"

namespace tfhost {

// How much of the converted text a TranscodingFile keeps for repositioning.
struct TranscodingLimits {
    // Converted bytes kept before the read position: a step back this far
    // costs no conversion. The filter steps back at most a few hundred bytes.
    size_t keepBehind = 64 * 1024;
    // Converted bytes between two saved converter states. A reposition
    // further back than keepBehind converts again from the state before it.
    size_t checkpointEvery = 1024 * 1024;
};

// A HostFile whose bytes are the text of another HostFile (the source),
// converted to UTF-8 as they are read. Every position it takes and reports,
// and so every position the filter reports (VwStreamTell, the save record),
// is an offset in that UTF-8 text, not in the source.
//
// It reads the source forward in pieces from offset 0, and repositions the
// source only where the source does not already stand there: to convert again
// from a saved state. A source that cannot seek is therefore read once,
// unless the reader returns further back than the kept text. A read gives
// what is converted and reads the source again only when nothing is, so the
// text of a pipe that pauses reaches the filter before the pipe goes on (a
// short read is not the end).
struct TranscodingFile {
    HostFile ops;  // first member: the filter sees this

    TranscodingFile(HostFile *source, std::unique_ptr<ByteConverter> converter,
                    const TranscodingLimits &limits = TranscodingLimits());
    ~TranscodingFile();
    TranscodingFile(const TranscodingFile &) = delete;
    TranscodingFile &operator=(const TranscodingFile &) = delete;

    // What the converter has read of the source as far as conversion has
    // gone: the U+FFFD it wrote for bytes it could not read, the source
    // offset of the first, and the U+FFFD that stood in the source. It runs
    // ahead of the reads by a source piece at most; a return that converts
    // again counts nothing twice.
    ConverterReading reading() const;

    struct State;
    State *state;  // owned; a plain pointer keeps the object's layout standard
};

}  // namespace tfhost

#endif
