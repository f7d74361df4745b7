// text_stream.h -- a stream open for Python to read: the text line by line,
// by characters or paragraph by paragraph, or the listing of the filter's
// calls chunk by chunk, pulled from the host library's conversion a batch at
// a time so memory stays flat however large the input.

#ifndef TFPY_TEXT_STREAM_H
#define TFPY_TEXT_STREAM_H

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>

#include "call_options.h"
#include "piece_collector.h"
#include "python_input.h"
#include "signals.h"

namespace tfpy {

class TextStream {
  public:
    enum class Mode { Paragraphs, Events };
    // Open source and decide how to read it (raises as read_text does).
    TextStream(pybind11::handle source, const CallOptions &options, Mode mode);
    ~TextStream();

    const std::string &encoding() const { return encoding_; }
    int confidence() const { return confidence_; }
    const std::string &reason() const { return reason_; }

    // The rest of the paragraph read into (its line end included; a
    // paragraph longer than kPieceBytes comes in pieces), or in Events mode
    // the next lines of JSON. Throws StopIteration at the end.
    pybind11::str next();
    // The rest of the line read into, with its "\n", or the next limit
    // characters of it when limit >= 0; "" at the end.
    pybind11::str readLine(int64_t limit);
    // The next count characters, or all that are left when count < 0; ""
    // at the end.
    pybind11::str read(int64_t count);
    // Each of these throws ValueError once closed, and RuntimeError while
    // another thread reads. The call that reaches a failure (damage under
    // errors="strict", a failed read) raises it and returns nothing; a
    // DecodeError holds as .text what the call would have returned. Lines
    // are never handed out cut: a line the damage cuts rides on the error.
    void close();
    bool closed() const { return closed_; }
    // Once the text has all been converted: U+FFFD written for bytes that
    // could not be read, and the input offset of the first (None: none);
    // None for both before.
    pybind11::object damage() const;
    pybind11::object firstDamage() const;

    // A paragraph is cut into pieces of about this many bytes of UTF-8.
    static constexpr size_t kPieceBytes = 1 << 20;

  private:
    std::unique_lock<std::mutex> enter();
    bool haveBatch() const;
    // Pull the conversion until text collected stands beyond the first
    // pending bytes not yet read, and a batch is there, or the text ends.
    void readBatch(size_t pending);
    // Once the text has ended: the final result kept, the input let go.
    void settleEnd();
    bool endedBadly() const { return final_.status != tfhost::Status::Ok; }
    // The collected text up to end, taken.
    pybind11::str take(size_t end);
    // The same, by a call that reached the end of the text: raises instead
    // when the text ended by a failure, the text on a DecodeError.
    pybind11::str takeAtEnd(size_t end);
    [[noreturn]] void raiseEnd(pybind11::str text);

    Mode mode_;
    SignalWatch signals_;  // a read interrupted by Ctrl-C
    std::unique_ptr<PythonSource> source_;
    tfhost::PieceCollector collector_;                // written by conversion_,
    std::unique_ptr<tfhost::Conversion> conversion_;  // which reads source_
    pybind11::object filename_;                       // for errors, once source_ has gone
    std::string encoding_, reason_;
    int confidence_ = 0;
    bool ended_ = false;    // the conversion has given all the text it will
    bool settled_ = false;  // final_ holds its final result
    bool closed_ = false;
    tfhost::ConvertResult final_;
    std::mutex busy_;
};

}  // namespace tfpy

#endif
