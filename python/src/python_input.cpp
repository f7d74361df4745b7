// Python sources as inputs: paths and bytes go to the host library's own
// inputs; a binary file object is read through a HostFile of its own.

#include "python_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace py = pybind11;

namespace tfpy {

namespace {

const uint32_t kOriginStart = 0;
const uint32_t kOriginEnd = 2;

[[noreturn]] void raiseType(const std::string &text) {
    PyErr_SetString(PyExc_TypeError, text.c_str());
    throw py::error_already_set();
}

bool isPath(py::handle source) {
    return PyUnicode_Check(source.ptr()) || py::hasattr(source, "__fspath__");
}

}  // namespace

// A binary file object, read forward in chunks. Its first bytes are read
// ahead and kept, so identification and the filter's open never call into
// Python; after them the filter may return to any kept byte or stay where it
// is, and any other position is a failed seek, never a wrong byte. Every read
// takes the GIL; an exception the file object raises ends the input and is
// raised again once the filter has stopped.
class PythonSource::FileObjectInput : public tfhost::InputFile {
  public:
    FileObjectInput(py::object file, size_t headBytes) : file_(std::move(file)) {
        std::memset(&ops_.host, 0, sizeof ops_.host);
        ops_.host.read = readCallback;
        ops_.host.seek = seekCallback;
        ops_.host.tell = tellCallback;
        ops_.host.getInfo = getInfoCallback;
        ops_.host.seek64 = seek64Callback;
        ops_.host.tell64 = tell64Callback;
        ops_.self = this;
        if (py::hasattr(file_, "readinto")) readinto_ = file_.attr("readinto");
        read_ = file_.attr("read");
        readHead(headBytes);
    }

    HostFile *hostFile() override { return &ops_.host; }
    uint64_t bytesRead() const override { return handed_; }
    std::string sample(size_t maxBytes) override {
        return head_.substr(0, std::min(maxBytes, head_.size()));
    }

    void raisePending() {
        if (!pendingType_) return;
        PyErr_Restore(pendingType_.release().ptr(), pendingValue_.release().ptr(),
                      pendingTrace_.release().ptr());
        throw py::error_already_set();
    }

  private:
    struct Ops {
        HostFile host;  // first member: the filter's HostFile* is an Ops*
        FileObjectInput *self;
    };

    static FileObjectInput *of(HostFile *f) { return reinterpret_cast<Ops *>(f)->self; }

    void readHead(size_t headBytes) {
        head_.resize(headBytes);
        size_t got = 0;
        while (got < headBytes) {
            size_t n = pull(reinterpret_cast<uint8_t *>(&head_[got]), headBytes - got);
            if (n == 0) {
                atEnd_ = true;
                break;
            }
            got += n;
        }
        head_.resize(got);
        taken_ = got;
    }

    // Up to want bytes from the file object into dst; 0 at its end. With the GIL.
    size_t pull(uint8_t *dst, size_t want) {
        py::object result;
        if (readinto_) {
            py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromMemory(
                reinterpret_cast<char *>(dst), static_cast<Py_ssize_t>(want), PyBUF_WRITE));
            if (!view) throw py::error_already_set();
            result = readinto_(view);
            view.attr("release")();
            if (result.is_none()) raiseType("the file object has no data ready (non-blocking?)");
            Py_ssize_t n = result.cast<Py_ssize_t>();
            if (n < 0 || static_cast<size_t>(n) > want)
                raiseType("the file object's readinto() gave a wrong count");
            return static_cast<size_t>(n);
        }
        result = read_(want);
        if (PyUnicode_Check(result.ptr()))
            raiseType("the file object gives str: open it in binary mode ('rb')");
        if (!PyObject_CheckBuffer(result.ptr()))
            raiseType("the file object's read() must give bytes");
        py::buffer_info bytes = py::reinterpret_borrow<py::buffer>(result).request();
        size_t n = static_cast<size_t>(bytes.size * bytes.itemsize);
        if (n > want) raiseType("the file object's read() gave more than was asked");
        std::memcpy(dst, bytes.ptr, n);
        return n;
    }

    void stash(py::error_already_set &e) {
        e.restore();
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        pendingType_ = py::reinterpret_steal<py::object>(type);
        pendingValue_ = py::reinterpret_steal<py::object>(value);
        pendingTrace_ = py::reinterpret_steal<py::object>(trace);
    }

    int32_t read(uint8_t *dst, uint32_t want, uint32_t *got) {
        *got = 0;
        if (position_ < static_cast<int64_t>(head_.size())) {
            size_t n = std::min<size_t>(want, head_.size() - static_cast<size_t>(position_));
            std::memcpy(dst, head_.data() + position_, n);
            advance(n, got);
            return 0;
        }
        if (position_ != static_cast<int64_t>(taken_)) return 1;
        if (atEnd_ || want == 0) return 0;
        py::gil_scoped_acquire gil;
        try {
            size_t n = pull(dst, want);
            if (n == 0) atEnd_ = true;
            taken_ += n;
            advance(n, got);
            return 0;
        } catch (py::error_already_set &e) {
            stash(e);
        } catch (...) {
            PyErr_SetString(PyExc_RuntimeError, "reading the file object failed");
            py::error_already_set e;
            stash(e);
        }
        atEnd_ = true;
        return 1;
    }

    void advance(size_t n, uint32_t *got) {
        position_ += static_cast<int64_t>(n);
        handed_ += n;
        *got = static_cast<uint32_t>(n);
    }

    int32_t seek(uint32_t origin, int64_t offset) {
        int64_t target = offset;
        if (origin == kOriginEnd) {
            if (!atEnd_) return 1;  // the size of a stream is known only at its end
            target += static_cast<int64_t>(taken_);
        } else if (origin != kOriginStart) {
            target += position_;
        }
        bool kept = target >= 0 && target <= static_cast<int64_t>(head_.size());
        if (!kept && target != static_cast<int64_t>(taken_)) return 1;
        position_ = target;
        return 0;
    }

    static int32_t readCallback(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got) {
        return of(f)->read(dst, want, got);
    }
    static int32_t seekCallback(HostFile *f, uint32_t origin, int32_t offset) {
        return of(f)->seek(origin, offset);
    }
    static int32_t seek64Callback(HostFile *f, uint32_t origin, int64_t offset) {
        return of(f)->seek(origin, offset);
    }
    static int32_t tellCallback(HostFile *f, uint32_t *offset) {
        *offset = static_cast<uint32_t>(of(f)->position_);
        return 0;
    }
    static int32_t tell64Callback(HostFile *f, int64_t *offset) {
        *offset = of(f)->position_;
        return 0;
    }
    static int32_t getInfoCallback(HostFile *, uint32_t id, void *) {
        return id == FI_USE_SEEK64 ? 0 : 1;
    }

    Ops ops_;
    py::object file_, readinto_, read_;
    std::string head_;
    uint64_t taken_ = 0;   // bytes taken from the file object
    uint64_t handed_ = 0;  // bytes handed to the filter
    int64_t position_ = 0;
    bool atEnd_ = false;
    py::object pendingType_, pendingValue_, pendingTrace_;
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

uint64_t PythonSource::sizeHint() const {
    if (haveView_) return static_cast<uint64_t>(view_.len);
    struct stat st;
    if (fileObject_ == nullptr && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return static_cast<uint64_t>(st.st_size);
    return 0;
}

void PythonSource::raisePending() {
    if (fileObject_ != nullptr) fileObject_->raisePending();
}

}  // namespace tfpy
