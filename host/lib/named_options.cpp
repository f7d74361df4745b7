/*
 * Sets one conversion option from a name and a text value. A table pairs an option name with a
 * setter and a usage phrase; setNamedOption finds the row, refuses values holding control bytes
 * and passes the rest to the setter. The setters write to the options only once the value is
 * accepted, so a failed call leaves the options as they were. The name list and the usage text
 * come from the same table, so a new row reaches all three public functions.
 */
#include "named_options.h"

#include <cerrno>
#include <cstdlib>

namespace tfhost {

namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xD0 would be negative there and
// count as below 0x20. Tab and newline are refused too.
bool holdsControlByte(const std::string &text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// Words match whole and in lower case only: "TRUE" and "" both give BadValue and leave *flag
// alone.
OptionError setFlag(bool *flag, const std::string &value) {
    static const char *const kTrue[] = {"1", "true", "yes", "on"};
    static const char *const kFalse[] = {"0", "false", "no", "off"};
    for (const char *word : kTrue)
        if (value == word) {
            *flag = true;
            return OptionError::None;
        }
    for (const char *word : kFalse)
        if (value == word) {
            *flag = false;
            return OptionError::None;
        }
    return OptionError::BadValue;
}

OptionError setEncodingOrNone(const Encoding **e, const std::string &value) {
    if (value.empty()) {
        *e = nullptr;
        return OptionError::None;
    }
    const Encoding *found = findEncoding(value);
    if (found == nullptr) return OptionError::UnknownEncoding;
    *e = found;
    return OptionError::None;
}

// One encoding, or a mixed reading ("utf-8,windows-1251"); "" identifies.
OptionError setEncoding(ConvertOptions *o, const std::string &v) {
    if (v.empty()) {
        o->encoding = o->mixedWith = nullptr;
        return OptionError::None;
    }
    // Parsed into locals so that an error changes neither field. Both are then stored together, so
    // the partner of an earlier mixed reading is replaced along with the encoding.
    const Encoding *e = nullptr, *mixedWith = nullptr;
    ReadingError bad = findReading(v, &e, &mixedWith);
    if (bad == ReadingError::UnknownEncoding) return OptionError::UnknownEncoding;
    if (bad == ReadingError::BadMixed) return OptionError::BadValue;
    o->encoding = e;
    o->mixedWith = mixedWith;
    return OptionError::None;
}
OptionError setFallback(ConvertOptions *o, const std::string &v) {
    return setEncodingOrNone(&o->fallback, v);
}
OptionError setBidi(ConvertOptions *o, const std::string &v) {
    return setFlag(&o->bidi, v);
}
OptionError setBinary(ConvertOptions *o, const std::string &v) {
    return setFlag(&o->binary, v);
}
OptionError setStrict(ConvertOptions *o, const std::string &v) {
    return setFlag(&o->strict, v);
}
OptionError setCandidates(ConvertOptions *o, const std::string &v) {
    return setFlag(&o->identify.candidates, v);
}

// A list replaces the hints of its kind set before.
OptionError setPreferred(ConvertOptions *o, const std::string &v) {
    // The list is built in a copy, so one bad name leaves the earlier hints whole. Only prefer is
    // cleared here; the languages are carried over.
    IdentifyHints hints = o->identify.hints;
    hints.prefer.clear();
    std::string bad;
    if (!addPreferredEncodings(v, &hints, &bad)) return OptionError::UnknownEncoding;
    o->identify.hints = hints;
    return OptionError::None;
}

OptionError setLanguages(ConvertOptions *o, const std::string &v) {
    IdentifyHints hints = o->identify.hints;
    hints.languages.clear();
    std::string bad;
    if (!addLanguages(v, &hints, &bad)) return OptionError::BadValue;
    o->identify.hints = hints;
    return OptionError::None;
}

OptionError setMinConfidence(ConvertOptions *o, const std::string &v) {
    // Three digits at most keep atoi within int, and digits alone rule out signs and spaces. "007"
    // gives 7, "101" fails the range check below, and "0100" is already too long.
    if (v.empty() || v.size() > 3 || v.find_first_not_of("0123456789") != std::string::npos)
        return OptionError::BadValue;
    int n = std::atoi(v.c_str());
    if (n > 100) return OptionError::BadValue;
    o->minConfidence = n;
    return OptionError::None;
}

struct NamedOption {
    const char *name;
    OptionError (*set)(ConvertOptions *, const std::string &);
    const char *usage;
};

const char kFlagUsage[] = "takes 1 or 0, true or false, yes or no, on or off";

// Row order is the order namedOptionNames() lists.
const NamedOption kOptions[] = {
    {"encoding", setEncoding,
     "takes an encoding's name or alias, or utf-8,ENC for mixed text (ENC a single- or "
     "double-byte encoding)"},
    {"bidi", setBidi, kFlagUsage},
    {"binary", setBinary, kFlagUsage},
    {"strict", setStrict, kFlagUsage},
    {"candidates", setCandidates, kFlagUsage},
    {"prefer", setPreferred, "takes a comma-separated list of encodings"},
    {"lang", setLanguages, "takes two-letter language codes (ISO 639-1), such as ru,uk"},
    {"min-confidence", setMinConfidence, "takes a confidence from 0 to 100"},
    {"fallback", setFallback, "takes an encoding's name"},
};

const NamedOption *findOption(const std::string &name) {
    for (const NamedOption &o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

}  // namespace

OptionError setNamedOption(ConvertOptions *options, const std::string &name,
                           const std::string &value) {
    const NamedOption *option = findOption(name);
    if (option == nullptr) return OptionError::UnknownOption;
    // Checked after the name, so an unknown option with a bad value reports UnknownOption. An
    // empty value passes: it clears an encoding but is a BadValue for a flag.
    if (holdsControlByte(value)) return OptionError::BadValue;
    return option->set(options, value);
}

const std::string &namedOptionNames() {
    // Built on the first call and kept, so the returned reference stays valid between calls.
    static const std::string names = [] {
        std::string list;
        for (const NamedOption &o : kOptions)
            list += (list.empty() ? "" : ", ") + std::string(o.name);
        return list;
    }();
    return names;
}

std::string namedOptionUsage(const std::string &name) {
    const NamedOption *option = findOption(name);
    return option != nullptr ? option->usage : "";
}

}  // namespace tfhost
