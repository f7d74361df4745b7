/*
 * Turns query parameters, an Authorization header and a Content-Length value into checked values.
 * The functions share no mutable state, and each reports bad input through its result, leaving the
 * response to the caller. bearerToken extracts the token that sameToken can then compare with the
 * expected one.
 */
#include "request_options.h"

#include <cstring>

namespace server {

namespace {

bool parseFlag(const QueryParameter &p, bool *flag) {
    // A bare "?strict" switches the flag on, but "?strict=" has an empty value, which matches no
    // word below and is refused. The words match in lower case only.
    if (!p.hasValue) {
        *flag = true;
        return true;
    }
    static const char *const kTrue[] = {"1", "true", "yes", "on"};
    static const char *const kFalse[] = {"0", "false", "no", "off"};
    for (const char *word : kTrue)
        if (p.value == word) {
            *flag = true;
            return true;
        }
    for (const char *word : kFalse)
        if (p.value == word) {
            *flag = false;
            return true;
        }
    return false;
}

}  // namespace

bool parseRequestOptions(const std::vector<QueryParameter> &query, RequestOptions *options,
                         std::string *error) {
    static const char *const kNames[] = {"encoding", "strict", "bidi", "binary", "candidates"};
    const size_t kCount = sizeof kNames / sizeof kNames[0];
    bool seen[kCount] = {};
    for (const QueryParameter &p : query) {
        size_t which = 0;
        while (which < kCount && p.name != kNames[which])
            ++which;
        if (which == kCount) {
            *error = "unknown option '" + p.name +
                     "' (options: encoding, strict, bidi, binary, candidates)";
            return false;
        }
        // Repeats are refused even when both values agree, so no rule about which one wins is
        // needed.
        if (seen[which]) {
            *error = "option '" + p.name + "' given twice";
            return false;
        }
        seen[which] = true;
        if (which == 0) {
            options->convert.encoding = tfhost::findEncoding(p.value);
            if (options->convert.encoding == nullptr) {
                *error = "unknown encoding '" + p.value + "' (GET /encodings lists them)";
                return false;
            }
            continue;
        }
        // This table runs parallel to kNames: "bidi" is index 2 in both. Slot 0 is null because
        // encoding was handled above, so a new option must be added at the same position in both
        // arrays.
        bool *const flags[] = {nullptr, &options->convert.strict, &options->convert.bidi,
                               &options->convert.binary, &options->candidates};
        bool *flag = flags[which];
        if (!parseFlag(p, flag)) {
            *error = "option '" + p.name + "' takes 1 or 0, true or false, yes or no, on or off";
            return false;
        }
    }
    return true;
}

std::string bearerToken(const std::string &authorization) {
    // The scheme's name is matched ignoring case; one or more spaces follow.
    const char kScheme[] = "bearer";
    size_t n = sizeof kScheme - 1;
    // The size test comes first so that authorization[n], the character after the scheme, exists.
    if (authorization.size() <= n || strncasecmp(authorization.c_str(), kScheme, n) != 0 ||
        authorization[n] != ' ')
        return "";
    size_t start = authorization.find_first_not_of(' ', n);
    if (start == std::string::npos) return "";
    size_t end = authorization.find_last_not_of(' ');
    // With "Bearer  abc " the token starts at 8 and ends at 10, giving "abc". A space left inside,
    // as in "Bearer a b", makes the result empty.
    std::string token = authorization.substr(start, end + 1 - start);
    return token.find(' ') == std::string::npos ? token : "";
}

bool sameToken(const std::string &given, const std::string &expected) {
    // Every byte of the expected token is looked at whatever the given one
    // holds; only the given token's own length shows in the time taken.
    volatile unsigned char differ = given.size() != expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        // Past the end of the given token a zero stands in, which keeps the index in range; the
        // size difference recorded above already rules out a match.
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        differ = differ | (g ^ static_cast<unsigned char>(expected[i]));
    }
    return differ == 0 && !expected.empty();
}

bool parseContentLength(const std::string &text, uint64_t *length) {
    // Nineteen digits reach at most 9999999999999999999, which is below the 64-bit limit of about
    // 1.8e19, so the loop cannot overflow.
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *length = v;
    return true;
}

}  // namespace server
