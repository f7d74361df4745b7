// line_ends.h -- text with CR LF line ends. The filter reports every line end
// of its input as one kind of break, which the writer turns into LF, so each
// LF of the text is a line end and none came from the input as a character.

#ifndef TEXTFILTER_CLI_LINE_ENDS_H
#define TEXTFILTER_CLI_LINE_ENDS_H

#include "output/sink.h"

// Passes the text on with each LF written as CR LF.
class CrlfSink : public tfhost::Sink {
  public:
    explicit CrlfSink(tfhost::Sink &to) : to_(to) {}
    bool write(const char *data, size_t size) override;

  private:
    tfhost::Sink &to_;
};

#endif
