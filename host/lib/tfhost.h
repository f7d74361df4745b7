// tfhost.h -- the host library: everything a front end (the textfilter
// command, the Python module, a batch converter) needs to turn files into
// UTF-8 through the filter. One header per concern:
//
//   convert.h         convertFile(): one file end to end, with a Status
//   status.h          why a conversion failed, and the line to print
//   input_file.h      Source, the HostFile objects, openInput() and sampling
//   sink.h            where the output goes (FdSink, StringSink)
//   atomic_output.h   AtomicOutput: a file written whole or not at all
//   stream_file.h     StreamFile: reading what cannot seek, with a bounded look-back
//   identify/identify.h  identify(): the encoding of a sample, with confidence
//   encodings.h       the encodings the host knows
//   stream_driver.h   StreamDriver: the filter's calling sequence, one read at a time
//   writers.h         TextWriter and EventWriter, the Listeners that write a stream out
//   text_decoder.h    runs of units to UTF-8
//   filter_info.h     what the filter reports about itself
//   byte_converter.h  the bytes of an encoding to UTF-16 through a named converter
//   transcoding_file.h  TranscodingFile: a file read as UTF-8 for the filter

#ifndef TFHOST_H
#define TFHOST_H

#include "atomic_output.h"
#include "byte_converter.h"
#include "convert.h"
#include "encodings.h"
#include "filter_info.h"
#include "identify/identify.h"
#include "input_file.h"
#include "sink.h"
#include "status.h"
#include "stream_driver.h"
#include "stream_file.h"
#include "text_decoder.h"
#include "transcoding_file.h"
#include "writers.h"

#endif
