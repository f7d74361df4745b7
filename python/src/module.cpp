// textfilter._core: the host library for Python. The public names, their
// documentation and the argument checks a reader looks for live in the
// package's __init__.py; this module does the work.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <new>

#include "batch_summary.h"
#include "call_options.h"
#include "errors.h"
#include "filter_info.h"
#include "output/atomic_output.h"
#include "output/overwrite_check.h"
#include "python_codecs.h"
#include "python_input.h"
#include "signals.h"
#include "text_stream.h"
#include "utf8_text.h"

namespace py = pybind11;

namespace tfpy {

namespace {

// The offset of the first damaged byte for Python: None where there is none.
py::object firstDamage(int64_t offset) {
    return offset < 0 ? py::none() : py::cast(offset);
}

py::dict describe(const tfhost::ConvertResult &result) {
    py::dict record;
    record["encoding"] = result.detection.encoding->name;
    record["confidence"] = result.detection.confidence;
    record["reason"] = result.detection.reason;
    record["bytes_in"] = result.bytesIn;
    record["bytes_out"] = result.bytesOut;
    record["damage"] = result.damage;
    record["first_damage"] = firstDamage(result.firstDamage);
    return record;
}

// Output between two looks at Python's signals during a conversion.
const size_t kSignalCheckBytes = 4 << 20;

// Passes the text on to a sink and, every kSignalCheckBytes, runs Python's
// signal handlers, so Ctrl-C stops a long conversion: the exception a handler
// raises fails the write, which ends the stream, and is raised again once the
// filter has stopped.
class SignalCheckingSink : public tfhost::Sink {
  public:
    SignalCheckingSink(tfhost::Sink &to, SignalWatch &signals) : to_(to), signals_(signals) {}

    bool write(const char *data, size_t size) override {
        sinceCheck_ += size;
        if (sinceCheck_ >= kSignalCheckBytes) {
            sinceCheck_ = 0;
            if (!signals_.check()) {
                errno = EINTR;
                return false;
            }
        }
        return to_.write(data, size);
    }

  private:
    tfhost::Sink &to_;
    SignalWatch &signals_;
    size_t sinceCheck_ = 0;
};

// Convert source into sink with the GIL released; raise for a failure. A
// StrBuilder as the sink is told the input's size, and its text up to damage
// rides on the DecodeError.
tfhost::ConvertResult convert(py::handle source, const CallOptions &options, tfhost::Sink &sink,
                              StrBuilder *text = nullptr) {
    PythonSource input(source, options.headBytes());
    SignalWatch signals;
    SignalCheckingSink checked(sink, signals);
    tfhost::ConvertResult result;
    {
        py::gil_scoped_release nogil;
        tfhost::InterruptScope interrupts(signals);
        result.status = input.open(&result.error);
        if (result.status == tfhost::Status::Ok) {
            if (text != nullptr) text->expect(input.input().size());
            tfhost::Conversion conversion(input.input(), options.convertOptions(), checked);
            result = conversion.run();
        }
    }
    signals.raisePending();
    input.raisePending();
    if (text != nullptr) text->raisePending();
    if (result.status == tfhost::Status::LowConfidence)
        raiseLowConfidence(result.detection.encoding->name, result.detection.confidence,
                           input.filename());
    if (result.status == tfhost::Status::Damaged)
        raiseDamaged(result.firstDamage, input.filename(),
                     text != nullptr ? text->take() : py::str());
    if (result.status != tfhost::Status::Ok)
        raiseStatus(result.status, result.error, input.filename());
    return result;
}

// The options of read_text and open.
CallOptions textOptions(const std::optional<std::string> &encoding, bool bidi, bool formfeedAsNul,
                        int64_t bufferKiB, bool binary, bool strict, bool emptyFails,
                        const std::vector<std::string> &prefer,
                        const std::vector<std::string> &lang, int minConfidence,
                        const std::optional<std::string> &fallback) {
    CallOptions options = CallOptions::make(encoding, bidi, formfeedAsNul, bufferKiB, binary);
    options.strict = strict;
    options.emptyFails = emptyFails;
    options.identifyWith(prefer, lang, minConfidence, fallback);
    return options;
}

// The text, or with report (text, damage, first damage).
py::object readText(py::handle source, const std::optional<std::string> &encoding, bool bidi,
                    bool formfeedAsNul, int64_t bufferKiB, bool binary, bool strict,
                    bool emptyFails, const std::vector<std::string> &prefer,
                    const std::vector<std::string> &lang, int minConfidence,
                    const std::optional<std::string> &fallback, bool report) {
    CallOptions options = textOptions(encoding, bidi, formfeedAsNul, bufferKiB, binary, strict,
                                      emptyFails, prefer, lang, minConfidence, fallback);
    StrBuilder text;
    tfhost::ConvertResult result = convert(source, options, text, &text);
    if (!report) return text.take();
    return py::make_tuple(text.take(), result.damage, firstDamage(result.firstDamage));
}

// UTF-8 as a str through a StrBuilder, with its vector decoding or its plain
// twin: for the tests.
py::str strFromUtf8(const py::bytes &data, bool plain) {
    std::string bytes = data;
    StrBuilder text;
    if (plain) text.usePlainDecoder();
    if (!text.write(bytes.data(), bytes.size())) {
        text.raisePending();
        throw std::bad_alloc();
    }
    return text.take();
}

// Convert the file at inputPath into outputPath, whole or not at all: the
// text goes to a temporary file beside it, renamed over it once converted.
py::dict convertPath(py::handle inputPath, py::handle outputPath,
                     const std::optional<std::string> &encoding, bool bidi, bool formfeedAsNul,
                     int64_t bufferKiB, bool binary) {
    CallOptions options = CallOptions::make(encoding, bidi, formfeedAsNul, bufferKiB, binary);
    py::object os = py::module_::import("os");
    py::object target = os.attr("fspath")(outputPath);
    std::string targetBytes = os.attr("fsencode")(target).cast<std::string>();
    tfhost::AtomicOutput output;
    int error = 0;
    {
        py::gil_scoped_release nogil;
        if (!output.open(targetBytes)) error = errno;
    }
    if (error != 0) raiseStatus(tfhost::Status::WriteError, error, target);
    tfhost::ConvertResult result = convert(inputPath, options, output);
    {
        py::gil_scoped_release nogil;
        if (!output.commit()) error = errno;
    }
    if (error != 0) raiseStatus(tfhost::Status::WriteError, error, target);
    return describe(result);
}

// Remove what killed conversions left in folder (see removeLeftoverOutputs).
void removeLeftovers(py::handle folder) {
    py::object os = py::module_::import("os");
    std::string path = os.attr("fsencode")(folder).cast<std::string>();
    py::gil_scoped_release nogil;
    tfhost::removeLeftoverOutputs(path);
}

// The command's refusal of a run that would write over one of its inputs
// (see outputsThatAreInputs), for the Dask converter's plan.
std::vector<std::string> outputsThatAreInputs(const std::vector<py::object> &inputs,
                                              const std::vector<py::object> &outputs) {
    py::object fsencode = py::module_::import("os").attr("fsencode");
    auto paths = [&](const std::vector<py::object> &objects) {
        std::vector<std::string> bytes;
        for (const py::object &o : objects)
            bytes.push_back(fsencode(o).cast<std::string>());
        return bytes;
    };
    std::vector<std::string> in = paths(inputs), out = paths(outputs);
    py::gil_scoped_release nogil;
    return tfhost::outputsThatAreInputs(in, out);
}

py::object detect(py::handle source, bool all, const std::vector<std::string> &prefer,
                  const std::vector<std::string> &lang) {
    CallOptions options;
    options.identifyWith(prefer, lang, 0, std::nullopt);
    tfhost::ConvertOptions convertOptions = options.convertOptions();
    convertOptions.identify.candidates = all;
    convertOptions.binary = true;  // binary bytes too get their likeliest encoding
    PythonSource input(source, options.headBytes());
    tfhost::ConvertResult result;
    SignalWatch signals;
    {
        py::gil_scoped_release nogil;
        tfhost::InterruptScope interrupts(signals);
        result.status = input.open(&result.error);
        // What read_text would read it in, and the status it would give.
        if (result.status == tfhost::Status::Ok)
            result = tfhost::Conversion(input.input(), convertOptions).result();
    }
    signals.raisePending();
    input.raisePending();
    if (result.status != tfhost::Status::Ok)
        raiseStatus(result.status, result.error, input.filename());
    const tfhost::Detection &detection = result.detection;
    if (!all)
        return py::make_tuple(detection.encoding->name, detection.confidence, detection.reason);
    py::list candidates;
    for (const tfhost::Candidate &c : detection.candidates)
        candidates.append(py::make_tuple(
            c.encoding->name, c.confidence,
            c.language != nullptr ? py::object(py::str(c.language)) : py::object(py::none())));
    return std::move(candidates);
}

std::string encodingName(const std::string &name) {
    return CallOptions::make(name, false, false, 64, false).encoding->name;
}

py::list encodingTable() {
    py::list table;
    for (const tfhost::Encoding &e : tfhost::encodings()) {
        py::list aliases = py::str(e.aliases).attr("split")();
        for (const std::string &name : pythonCodecNames(e))
            aliases.append(name);
        table.append(py::make_tuple(e.name, py::tuple(aliases), e.label));
    }
    return table;
}

py::dict filterInfo() {
    py::dict info;
    info["save_record_size"] = tfhost::filterInfo16(VWINFO_SAVE_SIZE);
    info["file_types"] = tfhost::filterFileTypes();
    info["built"] = tfhost::filterBuildStamp();
    return info;
}

// A for loop over a stream's lines (readline() until "") or its pieces. The
// position is the stream's, so a loop left early leaves it after the last
// one given. The loop holds the Python object that owns the stream, which
// closes it when collected, so a stream nobody else holds stays open while
// it is looped over.
struct StreamLoop {
    py::object owner, stream;
    TextStream *core;  // stream's, looked up once
    bool lines;
    py::str next() {
        if (!lines) return core->next();
        py::str line = core->readLine(-1);
        if (PyUnicode_GET_LENGTH(line.ptr()) == 0) throw py::stop_iteration();
        return line;
    }
};

std::unique_ptr<TextStream> openStream(py::handle source,
                                       const std::optional<std::string> &encoding, bool bidi,
                                       bool formfeedAsNul, int64_t bufferKiB, bool binary,
                                       bool events, bool strict, bool emptyFails,
                                       const std::vector<std::string> &prefer,
                                       const std::vector<std::string> &lang, int minConfidence,
                                       const std::optional<std::string> &fallback) {
    CallOptions options = textOptions(encoding, bidi, formfeedAsNul, bufferKiB, binary, strict,
                                      emptyFails, prefer, lang, minConfidence, fallback);
    return std::make_unique<TextStream>(
        source, options, events ? TextStream::Mode::Events : TextStream::Mode::Paragraphs);
}

}  // namespace

}  // namespace tfpy

PYBIND11_MODULE(_core, m) {
    using namespace tfpy;
    m.doc() = "The conversion engine behind the textfilter package (use textfilter itself).";
    addErrorClasses(m);
    m.attr("__version__") = TF_VERSION;
    m.attr("PIECE_BYTES") = TextStream::kPieceBytes;

    py::arg source("source"), encoding("encoding"), bidi("bidi"), formfeed("formfeed_as_nul"),
        bufferKb("buffer_kb"), binary("binary");
    py::arg_v strict("strict", false), emptyFails("empty_fails", false);
    py::arg_v prefer("prefer", std::vector<std::string>()),
        lang("lang", std::vector<std::string>()), minConfidence("min_confidence", 0),
        fallback("fallback", py::none());
    m.def("read_text", &readText, source, encoding, bidi, formfeed, bufferKb, binary, strict,
          emptyFails, prefer, lang, minConfidence, fallback, py::arg_v("report", false));
    m.def("convert_path", &convertPath, py::arg("input"), py::arg("output"), encoding, bidi,
          formfeed, bufferKb, binary);
    m.def("_str_from_utf8", &strFromUtf8, py::arg("data"), py::arg("plain"));
    m.def("remove_leftovers", &removeLeftovers, py::arg("folder"));
    m.def("batch_summary", &tfhost::batchSummary, py::arg("files"), py::arg("bytes"),
          py::arg("seconds"), py::arg("failed"));
    m.def(
        "is_temporary_output",
        [](const std::string &path) { return tfhost::isMarkedTemporaryOutput(path); },
        py::arg("path"));
    m.def("outputs_that_are_inputs", &outputsThatAreInputs, py::arg("inputs"), py::arg("outputs"));
    m.def("detect", &detect, source, py::arg("all"), py::arg("prefer"), py::arg("lang"));
    m.def("encodings", &encodingTable);
    m.def("encoding_name", &encodingName, py::arg("name"));
    m.def("info", &filterInfo);
    m.def("open_stream", &openStream, source, encoding, bidi, formfeed, bufferKb, binary,
          py::arg("events"), strict, emptyFails, prefer, lang, minConfidence, fallback);

    py::class_<TextStream>(m, "TextStream")
        .def_property_readonly("encoding", &TextStream::encoding)
        .def_property_readonly("confidence", &TextStream::confidence)
        .def_property_readonly("reason", &TextStream::reason)
        .def_property_readonly("closed", &TextStream::closed)
        .def_property_readonly("damage", &TextStream::damage)
        .def_property_readonly("first_damage", &TextStream::firstDamage)
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &TextStream::next)
        .def("readline", &TextStream::readLine, py::arg("limit"))
        .def("read", &TextStream::read, py::arg("count"))
        .def(
            "lines",
            [](py::object self, py::object owner) {
                TextStream *core = &self.cast<TextStream &>();
                return StreamLoop{std::move(owner), std::move(self), core, true};
            },
            py::arg("owner"))
        .def(
            "pieces",
            [](py::object self, py::object owner) {
                TextStream *core = &self.cast<TextStream &>();
                return StreamLoop{std::move(owner), std::move(self), core, false};
            },
            py::arg("owner"))
        .def("close", &TextStream::close);
    py::class_<StreamLoop>(m, "StreamLoop")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &StreamLoop::next);
}
