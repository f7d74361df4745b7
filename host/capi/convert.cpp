// Identification and whole conversions: a path, a descriptor or bytes in,
// a result (and the text, to a file or to memory) out.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "handles.h"
#include "output/atomic_output.h"
#include "output/overwrite_check.h"

namespace {

using tfcapi::deliver;
using tfcapi::guarded;
using tfcapi::optionsOf;

// Text collected in memory the caller frees with tfh_free: grown by
// doubling, with room for the NUL that ends it.
class MallocSink : public tfhost::Sink {
  public:
    // Frees the text of a conversion that failed partway. After release() data_ is null and this
    // does nothing.
    ~MallocSink() override { std::free(data_); }
    bool write(const char *data, size_t size) override {
        // The extra byte keeps room for the ending NUL, so release() can write it without growing.
        // With a capacity of 4096, 4095 bytes of text fit and one more doubles the block.
        if (length_ + size + 1 > capacity_ && !grow(size)) {
            errno = ENOMEM;
            return false;
        }
        std::memcpy(data_ + length_, data, size);
        length_ += size;
        return true;
    }
    // Hand the text over (NUL-terminated); the sink is empty afterwards.
    bool release(char **text, size_t *length) {
        // When nothing was written there is no block yet; grow(0) makes one, so an empty
        // conversion gives "" with length 0 rather than a null pointer.
        if (data_ == nullptr && !grow(0)) return false;
        data_[length_] = '\0';
        *text = data_;
        *length = length_;
        // From here the caller owns the block; a pointer left in data_ would be freed a second
        // time by the destructor.
        data_ = nullptr;
        length_ = capacity_ = 0;
        return true;
    }

  private:
    // Makes room for more bytes and the NUL, starting at 4096 and doubling until it fits: with
    // 4000 bytes held and 200 to add, want is 4201 and the capacity becomes 8192.
    bool grow(size_t more) {
        size_t want = length_ + more + 1;
        size_t capacity = capacity_ == 0 ? 4096 : capacity_;
        while (capacity < want)
            capacity *= 2;
        char *bigger = static_cast<char *>(std::realloc(data_, capacity));
        // A failed realloc leaves the old block as it was, and data_ still owns it, so the
        // destructor can free it.
        if (bigger == nullptr) return false;
        data_ = bigger;
        capacity_ = capacity;
        return true;
    }
    char *data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
};

int identify(const tfhost::Source &source, const tfh_options *options, tfh_result **result) {
    // The result is all that identification gives back, so here it is required, while the
    // conversions accept a null one.
    if (result == nullptr) return TFH_E_ARGUMENT;
    *result = nullptr;
    return guarded([&] {
        // Identification alone fails an input without bytes.
        tfhost::ConvertOptions o = optionsOf(options).convertOptions();
        o.emptyFails = true;
        return deliver(tfhost::identifyFile(source, o), result);
    });
}

int convertToMemory(const tfhost::Source &source, const tfh_options *options, char **text,
                    size_t *length, tfh_result **result) {
    // Checked before *result is cleared, so this refusal leaves all the caller's variables as they
    // were.
    if (text == nullptr || length == nullptr) return TFH_E_ARGUMENT;
    if (result != nullptr) *result = nullptr;
    return guarded([&] {
        const tfh_options &o = optionsOf(options);
        MallocSink sink;
        tfhost::ConvertResult outcome = tfhost::convertFile(source, o.convertOptions(), sink);
        int code = deliver(outcome, result);
        // On a failure *text and *length are not written, and the sink frees the partial text as
        // it goes out of scope.
        if (code != TFH_OK) return code;
        return sink.release(text, length) ? TFH_OK : TFH_E_NO_MEMORY;
    });
}

// The output is the input itself, under any name or link. A path "-" is a
// file of that name here, never a standard stream.
bool outputIsInput(const char *input, const char *output) {
    auto named = [](const char *path) { return std::strcmp(path, "-") == 0 ? "./-" : path; };
    return !tfhost::outputsThatAreInputs({named(input)}, {named(output)}).empty();
}

int convertToPath(const char *input, const char *output, const tfh_options &o,
                  tfh_result **result) {
    // Must come before the output is opened, so that a refused call does nothing to the file. The
    // caller finds *result null, as tfh_convert_path_to_path cleared it.
    if (outputIsInput(input, output)) return TFH_E_ARGUMENT;
    tfhost::AtomicOutput out;
    out.skipLeftoverSweep();
    tfhost::ConvertResult outcome;
    if (!out.open(output)) {
        outcome.status = tfhost::Status::WriteError;
        // errno is taken straight after the failed open, before another call can change it.
        outcome.error = errno;
        return deliver(outcome, result);
    }
    outcome = tfhost::convertFile(tfcapi::pathSource(input), o.convertOptions(), out);
    // Only a conversion that ended Ok is committed. If the commit itself fails, its error replaces
    // the Ok status, so the caller isn't told of a success without an output.
    if (outcome.status == tfhost::Status::Ok && !out.commit()) {
        outcome.status = tfhost::Status::WriteError;
        outcome.error = errno;
    }
    return deliver(outcome, result);  // an output not committed is abandoned here
}

}  // namespace

extern "C" {

int tfh_identify_bytes(const void *data, size_t size, const tfh_options *options,
                       tfh_result **result) {
    // A null pointer is accepted with size 0, as an empty input; identify() then has it fail
    // through emptyFails.
    if (data == nullptr && size != 0) return TFH_E_ARGUMENT;
    return identify(tfhost::Source::memory(data, size), options, result);
}

int tfh_identify_path(const char *path, const tfh_options *options, tfh_result **result) {
    if (path == nullptr) return TFH_E_ARGUMENT;
    return identify(tfcapi::pathSource(path), options, result);
}

int tfh_identify_fd(int fd, const tfh_options *options, tfh_result **result) {
    if (fd < 0) return TFH_E_ARGUMENT;
    return identify(tfhost::Source::descriptor(fd), options, result);
}

int tfh_convert_path_to_path(const char *input, const char *output, const tfh_options *options,
                             tfh_result **result) {
    if (input == nullptr || output == nullptr) return TFH_E_ARGUMENT;
    if (result != nullptr) *result = nullptr;
    return guarded([&] { return convertToPath(input, output, optionsOf(options), result); });
}

int tfh_convert_path_to_memory(const char *path, const tfh_options *options, char **text,
                               size_t *length, tfh_result **result) {
    if (path == nullptr) return TFH_E_ARGUMENT;
    return convertToMemory(tfcapi::pathSource(path), options, text, length, result);
}

int tfh_convert_bytes_to_memory(const void *data, size_t size, const tfh_options *options,
                                char **text, size_t *length, tfh_result **result) {
    if (data == nullptr && size != 0) return TFH_E_ARGUMENT;
    return convertToMemory(tfhost::Source::memory(data, size), options, text, length, result);
}

// Pairs with the realloc in MallocSink, so the text is released by the same C runtime that
// allocated it. Null is allowed.
void tfh_free(void *text) {
    std::free(text);
}

}  // extern "C"
