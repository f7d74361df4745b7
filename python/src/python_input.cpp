// Python sources as inputs: paths and bytes go to the host library's own
// inputs; a binary file object is read through a stream file object whose
// reader calls the object.

#include "python_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input/stream_file.h"

namespace py = pybind11;

namespace tfpy {

namespace {

[[noreturn]] void raiseType(const std::string &text) {
    PyErr_SetString(PyExc_TypeError, text.c_str());
    throw py::error_already_set();
}

// A buffer of any layout, held until the end of the scope.
struct BufferView {
    explicit BufferView(py::handle object) {
        if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_FULL_RO) != 0)
            throw py::error_already_set();
    }
    ~BufferView() { PyBuffer_Release(&view); }
    BufferView(const BufferView &) = delete;
    BufferView &operator=(const BufferView &) = delete;
    Py_buffer view{};
};

// Calls memoryview.release() at the end of the scope, leaving any exception
// that is on its way alone.
struct ReleaseOnExit {
    explicit ReleaseOnExit(py::handle view) : view_(view) {}
    ~ReleaseOnExit() {
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        PyObject *done = PyObject_CallMethod(view_.ptr(), "release", nullptr);
        Py_XDECREF(done);
        PyErr_Clear();  // a view with exports of its own stays, and says so
        PyErr_Restore(type, value, trace);
    }
    py::handle view_;
};

bool isPath(py::handle source) {
    return PyUnicode_Check(source.ptr()) || py::hasattr(source, "__fspath__");
}

}  // namespace

// A binary file object, read forward in chunks through a StreamFile, which
// keeps what the filter may step back to. Its first bytes are read ahead, so
// identification and the filter's open take them from memory. Every later
// read takes the GIL; an exception the file object raises ends the input and
// is raised again once the filter has stopped.
class PythonSource::FileObjectInput : public tfhost::InputFile {
  public:
    FileObjectInput(py::object file, size_t headBytes)
        : file_(std::move(file)),
          stream_([this](uint8_t *dst, size_t want) { return readWithGil(dst, want); }, headBytes) {
        if (py::hasattr(file_, "readinto")) readinto_ = file_.attr("readinto");
        read_ = file_.attr("read");
        stream_.sample(headBytes);
        raisePending();
    }

    HostFile *hostFile() override { return stream_.hostFile(); }
    uint64_t bytesRead() const override { return stream_.bytesRead(); }
    std::string sample(size_t maxBytes) override { return stream_.sample(maxBytes); }
    std::string sampleAt(uint64_t offset, size_t maxBytes) override {
        return stream_.kept(offset, maxBytes);
    }
    uint64_t keptFrom(uint64_t offset) override { return stream_.keptFrom(offset); }
    const tfhost::ReplacementTally *replacementTally() const override { return &stream_.tally(); }
    tfhost::Status readStatus(int *error) const override {
        *error = stream_.readError();
        if (*error != 0) return tfhost::Status::ReadError;
        return stream_.repositionFailed() ? tfhost::Status::CannotReposition : tfhost::Status::Ok;
    }

    void raisePending() {
        if (!pendingType_) return;
        PyErr_Restore(pendingType_.release().ptr(), pendingValue_.release().ptr(),
                      pendingTrace_.release().ptr());
        throw py::error_already_set();
    }

  private:
    // Up to want bytes from the file object into dst; 0 at its end. With the
    // GIL. The file object never sees dst: readinto() fills a buffer Python
    // owns, and what read() gives is copied out element by element.
    size_t pull(uint8_t *dst, size_t want) {
        want = std::min(want, kChunkBytes);
        if (readinto_) return pullInto(dst, want);
        py::object result = read_(want);
        if (PyUnicode_Check(result.ptr()))
            raiseType("the file object gives str: open it in binary mode ('rb')");
        if (!PyObject_CheckBuffer(result.ptr()))
            raiseType("the file object's read() must give bytes");
        BufferView bytes(result);
        size_t n = static_cast<size_t>(bytes.view.len);
        if (n > want) raiseType("the file object's read() gave more than was asked");
        // A strided view (memoryview(b)[::-1]) comes out as its elements.
        if (PyBuffer_ToContiguous(dst, &bytes.view, bytes.view.len, 'C') != 0)
            throw py::error_already_set();
        return n;
    }

    size_t pullInto(uint8_t *dst, size_t want) {
        py::object buffer = scratch(want);
        py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(buffer.ptr()));
        if (!view) throw py::error_already_set();
        py::object result;
        {
            // Whatever happens, the view the file object was handed is
            // released, so keeping it gives nothing to write through.
            ReleaseOnExit release(view);
            result = readinto_(view);
        }
        // A slice or an export the file object kept still points into the
        // buffer: leave it to the file object and take a new one next time.
        if (reinterpret_cast<PyByteArrayObject *>(buffer.ptr())->ob_exports > 0)
            scratch_ = py::object();
        if (result.is_none()) raiseType("the file object has no data ready (non-blocking?)");
        Py_ssize_t n = result.cast<Py_ssize_t>();
        if (n < 0 || static_cast<size_t>(n) > want)
            raiseType("the file object's readinto() gave a wrong count");
        std::memcpy(dst, PyByteArray_AS_STRING(buffer.ptr()), static_cast<size_t>(n));
        return static_cast<size_t>(n);
    }

    // A bytearray of want bytes that nothing else holds a view of.
    py::object &scratch(size_t want) {
        if (!scratch_)
            scratch_ = py::reinterpret_steal<py::object>(PyByteArray_FromStringAndSize(nullptr, 0));
        if (!scratch_ || PyByteArray_Resize(scratch_.ptr(), static_cast<Py_ssize_t>(want)) != 0)
            throw py::error_already_set();
        return scratch_;
    }

    // The StreamFile's reader: called without the GIL by the filter, and with
    // it while the head is read ahead.
    long readWithGil(uint8_t *dst, size_t want) {
        if (pendingType_) return fail();
        py::gil_scoped_acquire gil;
        try {
            return static_cast<long>(pull(dst, want));
        } catch (py::error_already_set &e) {
            stash(e);
        } catch (...) {
            PyErr_SetString(PyExc_RuntimeError, "reading the file object failed");
            py::error_already_set e;
            stash(e);
        }
        return fail();
    }

    static long fail() {
        errno = EIO;
        return -1;
    }

    void stash(py::error_already_set &e) {
        e.restore();
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        pendingType_ = py::reinterpret_steal<py::object>(type);
        pendingValue_ = py::reinterpret_steal<py::object>(value);
        pendingTrace_ = py::reinterpret_steal<py::object>(trace);
    }

    // The most one call of read() or readinto() is asked for.
    static constexpr size_t kChunkBytes = 1 << 20;

    py::object file_, readinto_, read_;
    py::object scratch_;  // readinto()'s buffer, a bytearray
    py::object pendingType_, pendingValue_, pendingTrace_;
    tfhost::StreamFile stream_;
};

PythonSource::PythonSource(py::handle source, size_t headBytes) : filename_(py::none()) {
    if (isPath(source)) {
        py::module_ os = py::module_::import("os");
        filename_ = os.attr("fspath")(source);
        path_ = os.attr("fsencode")(filename_).cast<std::string>();
        if (path_ == "-") path_ = "./-";  // a file of that name, not standard input
        return;
    }
    if (PyObject_CheckBuffer(source.ptr())) {
        if (PyObject_GetBuffer(source.ptr(), &view_, PyBUF_SIMPLE) != 0) {
            PyErr_Clear();
            raiseType("a source in memory must be contiguous bytes");
        }
        haveView_ = true;
        return;
    }
    if (py::hasattr(source, "read")) {
        py::object textBase = py::module_::import("io").attr("TextIOBase");
        if (py::isinstance(source, textBase))
            raiseType("a file object must be binary: open it with mode 'rb'");
        auto file = std::make_unique<FileObjectInput>(py::reinterpret_borrow<py::object>(source),
                                                      headBytes);
        fileObject_ = file.get();
        input_ = std::move(file);
        return;
    }
    raiseType(std::string("source must be a path, bytes or a binary file object, not ") +
              Py_TYPE(source.ptr())->tp_name);
}

PythonSource::~PythonSource() {
    input_.reset();
    if (haveView_) PyBuffer_Release(&view_);
}

tfhost::Status PythonSource::open(int *error) {
    *error = 0;
    if (input_) return tfhost::Status::Ok;
    if (haveView_)
        return tfhost::openInput(tfhost::Source::memory(view_.buf, static_cast<size_t>(view_.len)),
                                 &input_, error);
    return tfhost::openInput(tfhost::Source::path(path_), &input_, error);
}

void PythonSource::raisePending() {
    if (fileObject_ != nullptr) fileObject_->raisePending();
}

}  // namespace tfpy
