// tfhost.h -- the host library: everything a front end (the textfilter
// command, the Python module, a batch converter) needs to turn files into
// UTF-8 through the filter. A folder per concern, one header per part:
//
//   conversion.h            Conversion: one input's conversion, pulled a read at a time
//   convert.h               convertFile(): a conversion end to end, with a Status
//   piece_collector.h       PieceCollector: the text in memory, cut into pieces
//   detection_json.h        an identification as one JSON object
//   batch_summary.h         the line that ends a batch
//   status.h                why a conversion failed, and the line to print
//   stream_driver.h         StreamDriver: the filter's calling sequence, one read at a time
//   filter_info.h           what the filter reports about itself
//   input/                  what the filter reads
//     input_file.h          Source, the HostFile objects, openInput() and sampling
//     stream_file.h         StreamFile: reading what cannot seek, with a bounded look-back
//     transcoding_file.h    TranscodingFile: a file read as UTF-8 for the filter
//   output/                 where the text goes
//     sink.h                FdSink, StringSink
//     atomic_output.h       AtomicOutput: a file written whole or not at all
//     listener.h            Listener: what receives the filter's calls on a stream
//     writers.h             TextWriter and EventWriter, the Listeners that write a stream out
//     text_decoder.h        runs of units to UTF-8
//     utf8_output.h         UTF-16 to UTF-8 many units at a time, and the output buffer
//   encodings/              the encodings the host knows
//     encodings.h           names, labels, file types and character sets
//     byte_converter.h      the bytes of an encoding to UTF-16 through a named converter
//     replacement_tally.h   the U+FFFD that stood in a stream of bytes
//   identify/identify.h     identify(): the encoding of a sample, with confidence

#ifndef TFHOST_H
#define TFHOST_H

#include "batch_summary.h"
#include "conversion.h"
#include "convert.h"
#include "detection_json.h"
#include "encodings/byte_converter.h"
#include "encodings/encodings.h"
#include "encodings/replacement_tally.h"
#include "filter_info.h"
#include "identify/identify.h"
#include "input/input_file.h"
#include "input/stream_file.h"
#include "input/transcoding_file.h"
#include "output/atomic_output.h"
#include "output/listener.h"
#include "output/overwrite_check.h"
#include "output/replacement_count.h"
#include "output/sink.h"
#include "output/text_decoder.h"
#include "output/writers.h"
#include "piece_collector.h"
#include "status.h"
#include "stream_driver.h"

#endif
