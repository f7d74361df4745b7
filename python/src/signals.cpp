// Running Python's signal handlers from a thread without the GIL.

#include "signals.h"

namespace py = pybind11;

namespace tfpy {

SignalWatch::~SignalWatch() {
    // A null type_ means nothing is held, so the GIL is not needed.
    if (type_ == nullptr) return;
    py::gil_scoped_acquire gil;
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(trace_);
}

bool SignalWatch::check() {
    // A second fetch would overwrite, and leak, the exception already kept.
    if (type_ != nullptr) return false;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return true;
    PyErr_Fetch(&type_, &value_, &trace_);
    return false;
}

void SignalWatch::raisePending() {
    if (type_ == nullptr) return;
    PyErr_Restore(type_, value_, trace_);
    // PyErr_Restore took over the references; clearing them stops the destructor releasing them
    // again.
    type_ = value_ = trace_ = nullptr;
    throw py::error_already_set();
}

}  // namespace tfpy
