// python_input.h -- what a Python caller may pass as a source (a path, bytes
// in memory, a binary file object) opened as an input of the host library.

#ifndef TFPY_PYTHON_INPUT_H
#define TFPY_PYTHON_INPUT_H

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "input/input_file.h"
#include "status.h"

namespace tfpy {

// A source taken apart while the GIL is held, opened later without it.
// Paths and memory are read with the GIL released; a file object is read in
// chunks, the GIL taken for each.
class PythonSource {
  public:
    // Classify source: str or os.PathLike is a path; bytes, bytearray and
    // memoryview are the bytes themselves (held, not copied, until this
    // object goes); anything with a read method is a binary file object.
    // Throws TypeError for anything else. headBytes: how much of a file
    // object is read ahead, so that identification and the filter's open
    // take it from memory.
    PythonSource(pybind11::handle source, size_t headBytes);
    ~PythonSource();
    PythonSource(const PythonSource &) = delete;
    PythonSource &operator=(const PythonSource &) = delete;

    // Open the input; call without the GIL. On failure *error holds the errno.
    tfhost::Status open(int *error);
    tfhost::InputFile &input() { return *input_; }

    // The path for error messages (None for bytes and file objects).
    pybind11::object filename() const { return filename_; }

    // After the filter has read: raise the exception a file object's read
    // method raised, if it did. Call with the GIL.
    void raisePending();

  private:
    class FileObjectInput;
    std::string path_;
    pybind11::object filename_;
    Py_buffer view_{};
    bool haveView_ = false;
    FileObjectInput *fileObject_ = nullptr;  // owned by input_ when set
    std::unique_ptr<tfhost::InputFile> input_;
};

}  // namespace tfpy

#endif
