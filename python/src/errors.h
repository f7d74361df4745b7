// errors.h -- the module's exception classes, and raising the right Python
// exception for a host library status.

#ifndef TFPY_ERRORS_H
#define TFPY_ERRORS_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "status.h"

namespace tfpy {

// Create textfilter.Error, and UnknownEncodingError, EmptyFileError,
// BinaryFileError and LowConfidenceError (each also a ValueError), and
// DecodeError (a UnicodeError) in m.
void addErrorClasses(pybind11::module_ &m);

// Raise (throw pybind11::error_already_set) for a status other than Ok:
// OSError and its subclasses for I/O, EmptyFileError, MemoryError, Error.
// filename names the input where there is one (None for bytes and streams).
[[noreturn]] void raiseStatus(tfhost::Status status, int error, pybind11::handle filename);

[[noreturn]] void raiseUnknownEncoding(const std::string &name);

// Raise LowConfidenceError for an input identified below min_confidence
// without a fallback: the encoding it was identified as, and how sure, in its
// message and as .encoding and .confidence.
[[noreturn]] void raiseLowConfidence(const std::string &encoding, int confidence,
                                     pybind11::handle filename);

// Raise DecodeError for damaged input under errors="strict": the byte offset
// of the first damaged byte (-1: not found again) in its message and as
// .offset, and as .text the text before it that the call would have returned.
[[noreturn]] void raiseDamaged(int64_t offset, pybind11::handle filename,
                               pybind11::str text = pybind11::str());

}  // namespace tfpy

#endif
