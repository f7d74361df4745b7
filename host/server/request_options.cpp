/*
 * Turns the client's query parameters, Authorization header and Content-Length text into values
 * the server can use, and refuses what does not parse. Query options go one by one to
 * tfhost::setNamedOption, and the first failure ends the parse with a message. bearerToken gives
 * "" for a header it cannot use, and sameToken refuses that whatever token is expected. The
 * functions keep no state between calls.
 */
#include "request_options.h"

#include <cstring>

#include "named_options.h"

namespace server {

namespace {

// The cast matters where char is signed: byte 0xC3 of a UTF-8 value would otherwise be negative,
// so below 0x20, and count as a control byte.
bool holdsControlByte(const std::string &text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

std::string optionError(const QueryParameter &p, tfhost::OptionError error) {
    switch (error) {
        case tfhost::OptionError::UnknownOption:
            return "unknown option '" + p.name + "' (options: " + tfhost::namedOptionNames() + ")";
        case tfhost::OptionError::UnknownEncoding:
            return "unknown encoding in option '" + p.name + "': '" + p.value +
                   "' (GET /encodings lists them)";
        default:
            if (holdsControlByte(p.value)) return "option '" + p.name + "' holds a control byte";
            return "option '" + p.name + "' " + tfhost::namedOptionUsage(p.name);
    }
}

}  // namespace

bool parseRequestOptions(const std::vector<QueryParameter> &query, RequestOptions *options,
                         std::string *error) {
    std::vector<std::string> seen;
    for (const QueryParameter &p : query) {
        for (const std::string &name : seen)
            if (name == p.name) {
                *error = "option '" + p.name + "' given twice";
                return false;
            }
        seen.push_back(p.name);
        // A name alone sets a flag ("?strict").
        tfhost::OptionError e =
            tfhost::setNamedOption(&options->convert, p.name, p.hasValue ? p.value : "1");
        if (e != tfhost::OptionError::None) {
            *error = optionError(p, e);
            return false;
        }
    }
    // setNamedOption leaves this flag inside convert; it moves to the request's own field, and the
    // conversion options are left with it off.
    options->candidates = options->convert.identify.candidates;
    options->convert.identify.candidates = false;
    return true;
}

std::string bearerToken(const std::string &authorization) {
    // The scheme's name is matched ignoring case; one or more spaces follow.
    const char kScheme[] = "bearer";
    size_t n = sizeof kScheme - 1;
    if (authorization.size() <= n || strncasecmp(authorization.c_str(), kScheme, n) != 0 ||
        authorization[n] != ' ')
        return "";
    // In "Bearer  abc " the token runs from index 8 to 10, so the spaces around it fall away;
    // "Bearer a b" gives "" because a space is left inside.
    size_t start = authorization.find_first_not_of(' ', n);
    if (start == std::string::npos) return "";
    size_t end = authorization.find_last_not_of(' ');
    std::string token = authorization.substr(start, end + 1 - start);
    return token.find(' ') == std::string::npos ? token : "";
}

bool sameToken(const std::string &given, const std::string &expected) {
    // Every byte of the expected token is looked at whatever the given one
    // holds; only the given token's own length shows in the time taken.
    volatile unsigned char differ = given.size() != expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        differ = differ | (g ^ static_cast<unsigned char>(expected[i]));
    }
    // An empty expected token matches nothing, not even an empty given one.
    return differ == 0 && !expected.empty();
}

bool parseContentLength(const std::string &text, uint64_t *length) {
    // Nineteen digits reach at most 9999999999999999999, below 2^64 (about 1.8e19), so v cannot
    // wrap. A longer text is refused even if it starts with zeros.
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
