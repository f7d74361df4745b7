// named_options.h -- a conversion's options by name, as a front end that
// takes them as text sets them ("strict" = "1", "lang" = "ru,uk"): the C
// API's tfh_options_set and the server's query options. One table, so an
// option added here reaches every such front end under the same name.

#ifndef TFHOST_NAMED_OPTIONS_H
#define TFHOST_NAMED_OPTIONS_H

#include <string>

#include "convert.h"

namespace tfhost {

enum class OptionError {
    None,
    UnknownOption,    // no option has that name
    BadValue,         // the value does not fit the option
    UnknownEncoding,  // "encoding", "prefer" or "fallback" names no known encoding
};

// Set one option of *options from its text; on an error the options stay as
// they were. The names: encoding (a name, "utf-8,ENC" for mixed text, or ""
// to identify), bidi, binary, strict, candidates (flags: 1/0, true/false,
// yes/no, on/off), prefer (a comma-separated list of encodings), lang (of
// ISO 639-1 codes), min-confidence (0 to 100) and fallback (an encoding, or
// "" for none). A value holding a control byte (NUL included) fits no option.
OptionError setNamedOption(ConvertOptions *options, const std::string &name,
                           const std::string &value);

// The names, comma-separated in the table's order (for messages).
const std::string &namedOptionNames();

// What a value the option rejected must look like, for people
// ("takes 1 or 0, true or false, yes or no, on or off").
std::string namedOptionUsage(const std::string &name);

}  // namespace tfhost

#endif
