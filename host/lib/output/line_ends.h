// line_ends.h -- how each line of the text ends, and the byte-order mark.
//
// The filter reports every line end of its input (LF, CR, CR LF, LF CR, CR CR
// LF, LF LF CR, EBCDIC's NL, U+2028) as a break of one kind, which the
// writers turn into LF: each LF of the text is a line end, and none came from
// the input as a character. The line ends the input had are gone by then, so
// keeping them means choosing one from the input's bytes before the text
// begins: the kind its head uses most, written for every line.

#ifndef TFHOST_LINE_ENDS_H
#define TFHOST_LINE_ENDS_H

#include <cstddef>
#include <string>

#include "encodings/encodings.h"
#include "output/sink.h"

namespace tfhost {

enum class LineEnd { Lf, CrLf, Cr };

// What a caller asks for: every line ended alike, or as the input ends most.
enum class LineEnds { Lf, CrLf, Keep };

// Bytes of the input's head that Keep counts line ends in.
const size_t kLineEndHeadBytes = 16 * 1024;

// The line end head uses most, counted in e's own units: bytes (EBCDIC's NL
// and LF both LF), UTF-16 or UTF-32 units in their byte order. CR LF and LF
// CR count as CR LF, and so do CR CR LF and LF LF CR, which the filter reads
// as one line end; LF where head holds none (and on a tie, before CR LF and CR).
LineEnd mostUsedLineEnd(const std::string &head, const Encoding &e);

// Whether head opens with the byte-order mark of e (UTF-8, UTF-16, UTF-32).
bool opensWithByteOrderMark(const std::string &head, const Encoding &e);

// The UTF-8 byte-order mark.
extern const char kUtf8Mark[];
const size_t kUtf8MarkBytes = 3;

// Passes the text on with each LF written as end.
class LineEndSink : public Sink {
  public:
    LineEndSink(Sink &to, LineEnd end) : to_(to), end_(end) {}
    bool write(const char *data, size_t size) override;

  private:
    Sink &to_;
    LineEnd end_;
};

}  // namespace tfhost

#endif
