// The exception classes and the mapping from a status to one of them.

#include "errors.h"

#include <cerrno>

namespace py = pybind11;

namespace tfpy {

namespace {

// These are null until addErrorClasses has run, so it must come before anything here that raises
// one of them. Each keeps the reference newClass received and is not released, so the class stays
// valid even if the module's attribute is deleted.
PyObject *errorClass = nullptr;
PyObject *unknownEncodingClass = nullptr;
PyObject *emptyFileClass = nullptr;
PyObject *binaryFileClass = nullptr;
PyObject *decodeClass = nullptr;
PyObject *lowConfidenceClass = nullptr;

PyObject *newClass(py::module_ &m, const char *name, const char *doc, PyObject *bases) {
    // Python takes the part before the last dot as the class's __module__, so tracebacks show
    // textfilter.Error and not the name of the extension module.
    std::string qualified = std::string("textfilter.") + name;
    PyObject *cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (cls == nullptr) throw py::error_already_set();
    // The module gets a reference of its own through the borrow; the one from creation goes to the
    // caller.
    m.add_object(name, py::reinterpret_borrow<py::object>(cls));
    return cls;
}

// Python unpacks the args tuple into the constructor's arguments when it builds the exception. The
// error must be set before the throw, because error_already_set picks up the pending one, and the
// GIL must be held.
[[noreturn]] void raise(PyObject *cls, py::tuple args) {
    PyErr_SetObject(cls, args.ptr());
    throw py::error_already_set();
}

// OSError(errno, text, filename) picks the subclass (FileNotFoundError, ...).
[[noreturn]] void raiseOSError(int error, const std::string &text, py::handle filename) {
    if (filename.is_none()) raise(PyExc_OSError, py::make_tuple(error, text));
    raise(PyExc_OSError, py::make_tuple(error, text, filename));
}

// The first three statuses have one fitting code whatever error holds, which lets OSError choose
// FileNotFoundError, PermissionError or IsADirectoryError. The others keep the system's own code,
// so a failed write with ENOSPC stays ENOSPC, and a 0 is replaced because it would read as
// success.
int errnoOf(tfhost::Status status, int error) {
    switch (status) {
        case tfhost::Status::NoSuchFile:
            return ENOENT;
        case tfhost::Status::PermissionDenied:
            return EACCES;
        case tfhost::Status::IsDirectory:
            return EISDIR;
        case tfhost::Status::CannotReposition:
            return error != 0 ? error : ESPIPE;
        default:
            return error != 0 ? error : EIO;
    }
}

}  // namespace

void addErrorClasses(py::module_ &m) {
    // Created first, since the base tuples below hold this class itself and not the variable.
    errorClass =
        newClass(m, "Error", "Base class of the errors textfilter raises itself.", PyExc_Exception);
    // The errors that describe what the caller gave are ValueErrors too, as
    // Python's own for a wrong value or undecodable bytes are.
    py::tuple valueBases = py::make_tuple(py::handle(errorClass), py::handle(PyExc_ValueError));
    unknownEncodingClass =
        newClass(m, "UnknownEncodingError", "The encoding named is not one textfilter reads.",
                 valueBases.ptr());
    emptyFileClass = newClass(m, "EmptyFileError", "The input holds no byte.", valueBases.ptr());
    binaryFileClass = newClass(m, "BinaryFileError",
                               "The input looks binary (NUL and control bytes); binary=True "
                               "reads it all the same.",
                               valueBases.ptr());
    lowConfidenceClass = newClass(m, "LowConfidenceError",
                                  "The encoding was identified below min_confidence and no "
                                  "fallback was given; .encoding and .confidence say what it "
                                  "was identified as.",
                                  valueBases.ptr());
    // UnicodeError is a ValueError already, so DecodeError is caught as one too. It accepts a lone
    // message, which is what raiseDamaged passes; UnicodeDecodeError would demand five arguments.
    py::tuple decodeBases = py::make_tuple(py::handle(errorClass), py::handle(PyExc_UnicodeError));
    decodeClass = newClass(m, "DecodeError",
                           "errors=\"strict\": the input holds bytes its encoding cannot read; "
                           ".offset is where the first is (None when it was not found again), "
                           ".text the text before it that the call would have returned.",
                           decodeBases.ptr());
}

// Every branch ends in a call that throws, so no case runs into the next. In module.cpp, convert
// handles Damaged and LowConfidence before it comes here, because their own functions carry more
// detail.
void raiseStatus(tfhost::Status status, int error, py::handle filename) {
    std::string text = tfhost::statusMessage(status, error);
    switch (status) {
        case tfhost::Status::EmptyFile:
            raise(emptyFileClass, py::make_tuple(text));
        case tfhost::Status::NoMemory:
            raise(PyExc_MemoryError, py::make_tuple(text));
        case tfhost::Status::BinaryFile:
            raise(binaryFileClass, py::make_tuple(text));
        case tfhost::Status::Refused:
            raise(errorClass, py::make_tuple(text));
        case tfhost::Status::Damaged:
            // With no position at hand, -1 leaves the byte out of the message and makes .offset
            // None; .text is the empty default.
            raiseDamaged(-1, filename);
        default:
            raiseOSError(errnoOf(status, error), text, filename);
    }
}

void raiseDamaged(int64_t offset, py::handle filename, py::str text) {
    // Only a negative offset means unknown, as 0 is the first byte. Offset 12 in a.txt gives
    // "a.txt: Damaged input at byte 12" and then the reason.
    std::string where = offset < 0 ? "" : " at byte " + std::to_string(offset);
    std::string name = filename.is_none() ? "" : py::str(filename).cast<std::string>() + ": ";
    // The instance is built here, not left to Python as in raise, because the attributes have to
    // be set on it first. PyErr_SetObject then uses that instance as it is.
    py::object error = py::reinterpret_borrow<py::object>(decodeClass)(
        name + "Damaged input" + where + " (a byte its encoding cannot read)");
    error.attr("offset") = offset < 0 ? py::none() : py::cast(offset);
    error.attr("text") = text;
    PyErr_SetObject(decodeClass, error.ptr());
    throw py::error_already_set();
}

void raiseLowConfidence(const std::string &encoding, int confidence, py::handle filename) {
    std::string name = filename.is_none() ? "" : py::str(filename).cast<std::string>() + ": ";
    // An input a.txt identified as X at 40 ends up as "a.txt: ", the status text and " (X,
    // confidence 40)".
    std::string text = name + tfhost::statusMessage(tfhost::Status::LowConfidence) + " (" +
                       encoding + ", confidence " + std::to_string(confidence) + ")";
    py::object error = py::reinterpret_borrow<py::object>(lowConfidenceClass)(text);
    error.attr("encoding") = encoding;
    error.attr("confidence") = confidence;
    PyErr_SetObject(lowConfidenceClass, error.ptr());
    throw py::error_already_set();
}

// Reached from encodingNamed while the options are still being checked, before the input is
// opened, so there is no filename to give.
void raiseUnknownEncoding(const std::string &name) {
    raise(unknownEncodingClass, py::make_tuple("unknown encoding: " + name));
}

}  // namespace tfpy
