// utf8_text.h -- a Python str made from a conversion's UTF-8, with the work
// done outside the GIL: only the allocation of the str needs it.

#ifndef TFPY_UTF8_TEXT_H
#define TFPY_UTF8_TEXT_H

#include <pybind11/pybind11.h>

#include <string>

namespace tfpy {

// utf8 as a str. Called with the GIL, which it releases to measure and to
// decode. Text that is not well-formed UTF-8 goes to Python's own decoder,
// which says why.
pybind11::str strFromUtf8(const std::string &utf8);

}  // namespace tfpy

#endif
