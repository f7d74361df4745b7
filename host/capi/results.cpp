// Results: what a call found, the texts of the result codes, the version.

#include "detection_json.h"
#include "handles.h"

namespace {

const char kVersion[] = TFH_VERSION_STRING;

// A missing encoding becomes "": deliver assigns this to a std::string, which must not be given a
// null pointer.
const char *nameOf(const tfhost::Encoding *e) {
    return e != nullptr ? e->name : "";
}

// The result code of each status of the host library, whose text it shares.
struct StatusCode {
    tfhost::Status status;
    int code;
};
// Read both ways: codeOf looks up a status, tfh_strerror a code. The first match wins, so a code
// listed twice would get the text of its first row.
const StatusCode kStatusCodes[] = {
    {tfhost::Status::Ok, TFH_OK},
    {tfhost::Status::NoSuchFile, TFH_E_NO_SUCH_FILE},
    {tfhost::Status::PermissionDenied, TFH_E_PERMISSION},
    {tfhost::Status::IsDirectory, TFH_E_IS_DIRECTORY},
    {tfhost::Status::ReadError, TFH_E_READ},
    {tfhost::Status::EmptyFile, TFH_E_EMPTY},
    {tfhost::Status::NoMemory, TFH_E_NO_MEMORY},
    {tfhost::Status::Refused, TFH_E_REFUSED},
    {tfhost::Status::WriteError, TFH_E_WRITE},
    {tfhost::Status::CannotReposition, TFH_E_CANNOT_REPOSITION},
    {tfhost::Status::BinaryFile, TFH_E_BINARY},
    {tfhost::Status::Damaged, TFH_E_DAMAGED},
    {tfhost::Status::LowConfidence, TFH_E_LOW_CONFIDENCE},
};

}  // namespace

namespace tfcapi {

int codeOf(tfhost::Status status) {
    for (const StatusCode &sc : kStatusCodes)
        if (sc.status == status) return sc.code;
    // A status without a row in the table is reported as refused.
    return TFH_E_REFUSED;
}

// Its allocations can throw, so a call with a non-null out belongs inside guarded. The caller owns
// the result and releases it with tfh_result_free.
int deliver(const tfhost::ConvertResult &outcome, tfh_result **out) {
    int code = codeOf(outcome.status);
    if (out == nullptr) return code;
    *out = nullptr;
    // *out is set only once the fields are filled, so an allocation that throws on the way leaves
    // it null, not pointing at a half-built result.
    tfh_result *r = new tfh_result();
    r->outcome = outcome;
    // Copies, so that the getters' pointers last as long as the result does.
    r->encoding = nameOf(outcome.detection.encoding);
    r->reason = outcome.detection.reason;
    r->runnerUp = nameOf(outcome.detection.runnerUp);
    r->json = tfhost::detectionJson("", outcome);
    *out = r;
    return code;
}

}  // namespace tfcapi

extern "C" {

const char *tfh_strerror(int code) {
    // Codes with a row take the host library's message; only a code without one reaches the
    // switch.
    for (const StatusCode &sc : kStatusCodes)
        if (sc.code == code) return tfhost::statusMessage(sc.status);
    switch (code) {
        case TFH_END:
            return "end of text";
        case TFH_E_ARGUMENT:
            return "invalid argument";
        case TFH_E_UNKNOWN_OPTION:
            return "unknown option";
        case TFH_E_BAD_VALUE:
            return "invalid option value";
        case TFH_E_UNKNOWN_ENCODING:
            return "unknown encoding";
        case TFH_E_SMALL_BUFFER:
            return "buffer too small for the next piece";
        case TFH_E_CALLBACK:
            return "a callback failed";
        case TFH_E_DAMAGED:
            return "damaged text";
        case TFH_E_REENTERED:
            return "called from inside a read of the same reader";
    }
    return "unknown result code";
}

const char *tfh_version(void) {
    return kVersion;
}

// Ends the life of the strings the getters handed out from this result; NULL is allowed, since
// delete ignores it.
void tfh_result_free(tfh_result *result) {
    delete result;
}

const char *tfh_result_encoding(const tfh_result *r) {
    return r != nullptr ? r->encoding.c_str() : "";
}

int tfh_result_confidence(const tfh_result *r) {
    return r != nullptr ? r->outcome.detection.confidence : 0;
}

const char *tfh_result_reason(const tfh_result *r) {
    return r != nullptr ? r->reason.c_str() : "";
}

const char *tfh_result_runner_up(const tfh_result *r) {
    return r != nullptr ? r->runnerUp.c_str() : "";
}

int tfh_result_binary(const tfh_result *r) {
    // && binds tighter than ?:, so a NULL result gives 0 just as a non-binary one does.
    return r != nullptr && r->outcome.detection.binary ? 1 : 0;
}

int tfh_result_errno(const tfh_result *r) {
    return r != nullptr ? r->outcome.error : 0;
}

uint64_t tfh_result_bytes_in(const tfh_result *r) {
    return r != nullptr ? r->outcome.bytesIn : 0;
}

uint64_t tfh_result_bytes_out(const tfh_result *r) {
    return r != nullptr ? r->outcome.bytesOut : 0;
}

const char *tfh_result_language(const tfh_result *r) {
    // The detection's language can be null as well as the result itself, hence two tests; either
    // way the caller gets an empty string.
    const char *language = r != nullptr ? r->outcome.detection.language : nullptr;
    return language != nullptr ? language : "";
}

size_t tfh_result_candidate_count(const tfh_result *r) {
    return r != nullptr ? r->outcome.detection.candidates.size() : 0;
}

// With 3 candidates the indexes run from 0 to 2; index 3, or a NULL result, returns TFH_E_ARGUMENT
// and leaves the outputs untouched. An output that is not wanted may be NULL.
int tfh_result_candidate(const tfh_result *r, size_t index, const char **encoding, int *confidence,
                         const char **language) {
    if (r == nullptr || index >= r->outcome.detection.candidates.size()) return TFH_E_ARGUMENT;
    const tfhost::Candidate &c = r->outcome.detection.candidates[index];
    if (encoding != nullptr) *encoding = nameOf(c.encoding);
    if (confidence != nullptr) *confidence = c.confidence;
    if (language != nullptr) *language = c.language != nullptr ? c.language : "";
    return TFH_OK;
}

const char *tfh_result_json(const tfh_result *r) {
    return r != nullptr ? r->json.c_str() : "";
}

int tfh_result_empty(const tfh_result *r) {
    return r != nullptr && r->outcome.empty ? 1 : 0;
}

uint64_t tfh_result_damage(const tfh_result *r) {
    return r != nullptr ? r->outcome.damage : 0;
}

int64_t tfh_result_first_damage(const tfh_result *r) {
    // -1 for NULL, as 0 would be a real offset: damage at the very first byte.
    return r != nullptr ? r->outcome.firstDamage : -1;
}

}  // extern "C"
