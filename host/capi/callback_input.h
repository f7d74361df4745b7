// callback_input.h -- an input read through a C caller's read and seek
// callbacks, whose answers are checked before they are believed.

#ifndef TFH_CALLBACK_INPUT_H
#define TFH_CALLBACK_INPUT_H

#include <memory>

#include "input/input_file.h"
#include "textfilter_host.h"

namespace tfcapi {

// An input over read (and seek, when not null) with context. Without seek it
// is read forward once, with the bounded look-back of a stream. A callback
// that fails, or answers more bytes than were asked for, ends the input as a
// read error (callbackFailed() then says so).
class CallbackInput : public tfhost::InputFile {
  public:
    static std::unique_ptr<CallbackInput> make(tfh_read_fn read, tfh_seek_fn seek, void *context);
    virtual bool callbackFailed() const = 0;
};

}  // namespace tfcapi

#endif
