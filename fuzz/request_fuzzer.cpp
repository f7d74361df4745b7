// What textfilter-server parses from a client, over any bytes: the query
// options (as name/value pairs, with or without a value), the Authorization
// header and Content-Length, and the command line's sizes and addresses.
// Input: lines; the first holds the query (pairs split at '&', names at the
// first '='), the others one header value each. Every parse either fails or
// gives a value in range, and a token always matches itself only.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "request_options.h"
#include "server_options.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "request_fuzzer: %s\n", what);
    std::abort();
}

std::vector<std::string> split(const std::string &text, char at) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(at, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

void checkQuery(const std::string &line) {
    std::vector<server::QueryParameter> query;
    for (const std::string &pair : split(line, '&')) {
        server::QueryParameter p;
        size_t equals = pair.find('=');
        p.name = pair.substr(0, equals);
        p.hasValue = equals != std::string::npos;
        if (p.hasValue) p.value = pair.substr(equals + 1);
        query.push_back(p);
    }
    server::RequestOptions options;
    std::string error;
    if (server::parseRequestOptions(query, &options, &error)) {
        if (!error.empty()) fail("an error with a success");
    } else if (error.empty()) {
        fail("a failure without a message");
    }
}

void checkHeader(const std::string &value) {
    std::string token = server::bearerToken(value);
    if (token.find(' ') != std::string::npos) fail("a token with a space");
    if (!token.empty() && !server::sameToken(token, token)) fail("a token unlike itself");
    if (server::sameToken(token + "x", token)) fail("a longer token matched");
    if (server::sameToken("", "")) fail("an empty token matched");
    uint64_t length = 0;
    if (server::parseContentLength(value, &length) &&
        value.find_first_not_of("0123456789") != std::string::npos)
        fail("a length with more than digits");
    uint64_t size = 0;
    server::parseSize(value, &size);
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    if (server::parseListen(value, &host, &port) && host.empty()) fail("an empty host");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines = split(input, '\n');
    checkQuery(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i)
        checkHeader(lines[i]);
    return 0;
}
