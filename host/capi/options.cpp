// Options by name, and applying the filter's share of them to one thread.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "handles.h"
#include "named_options.h"

namespace {

// The whole string must be a number from 1 to kMaxBufferKiB; on a refusal the option keeps its
// earlier value.
int setBufferKiB(tfh_options *options, const char *value) {
    char *end = nullptr;
    // strtoul reports overflow through errno but does not clear it on success, so an old error
    // must go first.
    errno = 0;
    unsigned long kib = std::strtoul(value, &end, 10);
    // "64k" stops at the k and is refused; in an empty string end stays at value.
    if (errno != 0 || end == value || *end != '\0' || value[0] == '-' || kib < 1 ||
        kib > tfhost::kMaxBufferKiB)
        return TFH_E_BAD_VALUE;
    options->convert.filter.bufferKiB = static_cast<uint32_t>(kib);
    return TFH_OK;
}

int codeOf(tfhost::OptionError error) {
    switch (error) {
        case tfhost::OptionError::None:
            return TFH_OK;
        case tfhost::OptionError::UnknownOption:
            return TFH_E_UNKNOWN_OPTION;
        case tfhost::OptionError::UnknownEncoding:
            return TFH_E_UNKNOWN_ENCODING;
        default:
            return TFH_E_BAD_VALUE;
    }
}

// The conversion's options, through the host library's table of them.
int setConvertOption(tfh_options *options, const char *name, const char *value) {
    return codeOf(tfhost::setNamedOption(&options->convert, name, value));
}

}  // namespace

namespace tfcapi {

const tfh_options &optionsOf(const tfh_options *options) {
    // Built on the first call and kept to the program's end, so the reference given for NULL stays
    // valid.
    static const tfh_options defaults;
    return options != nullptr ? *options : defaults;
}

}  // namespace tfcapi

extern "C" {

tfh_options *tfh_options_new(void) {
    // A failed allocation comes back as NULL rather than as an exception into C.
    return new (std::nothrow) tfh_options();
}

void tfh_options_free(tfh_options *options) {
    delete options;
}

int tfh_options_set(tfh_options *options, const char *name, const char *value) {
    if (options == nullptr || name == nullptr || value == nullptr) return TFH_E_ARGUMENT;
    return tfcapi::guarded([&] {
        // Handled here, so the host library's table is never asked for this name.
        if (std::strcmp(name, "buffer-kb") == 0) return setBufferKiB(options, value);
        return setConvertOption(options, name, value);
    });
}

}  // extern "C"
