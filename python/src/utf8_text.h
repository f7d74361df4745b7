// utf8_text.h -- a Python str made from a conversion's UTF-8, with the work
// done outside the GIL: only the allocation of the str needs it.

#ifndef TFPY_UTF8_TEXT_H
#define TFPY_UTF8_TEXT_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "output/sink.h"

namespace tfpy {

// The text of a whole conversion built straight into a str, written a piece
// of UTF-8 at a time (every write holds whole characters) while the filter
// runs without the GIL. The str starts as narrow as its first piece allows
// and is widened when a later piece holds a larger character; its
// room is sized from the input and grown by doubling, so the text is decoded
// once, into pages that only the str ever touches.
class StrBuilder : public tfhost::Sink {
  public:
    StrBuilder() = default;
    ~StrBuilder() override;  // with the GIL
    StrBuilder(const StrBuilder &) = delete;
    StrBuilder &operator=(const StrBuilder &) = delete;

    // The input's size in bytes (0: not known), which bounds the characters
    // of most texts: the first room the str is given. Call before writing.
    void expect(uint64_t inputBytes);

    // Decode with the plain loops only, never the vector ones: the twin the
    // tests hold them equal to.
    void usePlainDecoder() { plain_ = true; }

    // Called without the GIL, which it takes only to allocate.
    bool write(const char *data, size_t size) override;

    // After a failed conversion, with the GIL: raise why a piece was not
    // well-formed UTF-8, as Python's own decoder says it, if that was the
    // failure.
    void raisePending();

    // The text as a str, with the GIL; the builder is left empty.
    pybind11::str take();

  private:
    bool makeRoom(size_t count, Py_UCS4 maxChar);
    PyObject *str_ = nullptr;
    size_t length_ = 0, capacity_ = 0, firstRoom_ = 0;
    Py_UCS4 maxChar_ = 0;
    bool plain_ = false;
    std::string illFormed_;  // the piece that was not well-formed UTF-8
};

}  // namespace tfpy

#endif
