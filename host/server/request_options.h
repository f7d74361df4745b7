// request_options.h -- what a request asks for: its query options and its
// credentials, parsed from what the client sent. Nothing here trusts the
// client: every value is checked, and a bad one is an error for a 400.

#ifndef TEXTFILTER_SERVER_REQUEST_OPTIONS_H
#define TEXTFILTER_SERVER_REQUEST_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "convert.h"

namespace server {

// One query parameter as the client sent it, percent-decoding done
// ("?strict" has no value, "?strict=" an empty one).
struct QueryParameter {
    std::string name;
    std::string value;
    bool hasValue = false;
};

struct RequestOptions {
    tfhost::ConvertOptions convert;
    bool candidates = false;  // /detect lists the candidates (as --all)
};

// The options of /text and /detect, by the host library's names for them
// (named_options.h: encoding, strict, lang, min-confidence, ...); a flag's
// name alone sets it. False with a message for an unknown option, one given
// twice, or a bad value (one holding a control byte, NUL included, among them).
bool parseRequestOptions(const std::vector<QueryParameter> &query, RequestOptions *options,
                         std::string *error);

// The token of an "Authorization: Bearer TOKEN" header; "" when the header
// is of another scheme or malformed.
std::string bearerToken(const std::string &authorization);

// Whether given is the expected token, in a time that does not depend on
// where they differ.
bool sameToken(const std::string &given, const std::string &expected);

// A Content-Length value: decimal digits only, no sign, no overflow.
bool parseContentLength(const std::string &text, uint64_t *length);

}  // namespace server

#endif
