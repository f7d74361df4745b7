// utf8_text.h -- a Python str made from a conversion's UTF-8, with the work
// done outside the GIL: only the allocation of the str needs it.

#ifndef TFPY_UTF8_TEXT_H
#define TFPY_UTF8_TEXT_H

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "sink.h"

namespace tfpy {

// The UTF-8 of a whole conversion, collected in blocks that each hold whole
// characters (every write does): a text of any length is gathered without
// being copied to grow.
class Utf8Blocks : public tfhost::Sink {
  public:
    bool write(const char *data, size_t size) override;

    // The text as a str. Called with the GIL, which it releases to measure and
    // to decode. Text that is not well-formed UTF-8 goes to Python's own
    // decoder, which says why.
    pybind11::str toStr() const;

  private:
    std::vector<std::string> blocks_;
};

}  // namespace tfpy

#endif
