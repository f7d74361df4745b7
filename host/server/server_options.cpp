/*
 * Reads the server's command line into ServerOptions and prints the help text. parseServerOptions
 * walks the arguments once: takeValue recognises an option and fetches its value, a parser or a
 * direct comparison checks it, and the first bad one ends the walk with a message. Numbers still
 * at their unset marks (0, or -1 for the queue) are worked out after the walk, so the order of the
 * options does not matter to them.
 */
#include "server_options.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace server {

namespace {

// Reads a whole decimal number from low to high inclusive. A leading sign is refused here because
// strtol would take it. The result is written only on success, so the caller's earlier value
// survives a failure.
bool parseCount(const std::string &text, long low, long high, long *out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char *end = nullptr;
    // strtol reports overflow through errno but does not reset it on success, so an old error left
    // there would refuse a good number.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // The first character strtol did not use must be the closing NUL: "12x" stops at the x and is
    // refused.
    if (*end != '\0' || errno != 0 || v < low || v > high) return false;
    *out = v;
    return true;
}

// The value of "--name V" or "--name=V".
bool takeValue(int argc, char **argv, int *index, const char *name, std::string *value,
               bool *missing) {
    const char *arg = argv[*index];
    size_t n = std::strlen(name);
    // A matching prefix is not enough: the character after the name must be '=' or the end, so
    // "--jobsx" is not taken for "--jobs".
    if (std::strncmp(arg, name, n) != 0) return false;
    // With "--jobs=4" the value sits in the same argument and index stays put. "--jobs=" gives an
    // empty value, which is left for the caller to judge.
    if (arg[n] == '=') {
        *value = arg + n + 1;
        return true;
    }
    if (arg[n] != '\0') return false;
    // The name is the last argument. The result is false, as for no match, so the caller's chain
    // runs on to its final branch, where missing selects the "needs a value" message.
    if (*index + 1 >= argc) {
        *missing = true;
        return false;
    }
    *value = argv[++*index];
    // index now stands on the value, so the caller's ++i goes on to the next option. The value is
    // taken whatever it looks like, even "--queue".
    return true;
}

}  // namespace

bool parseListen(const std::string &text, std::string *host, uint16_t *port) {
    // The last colon splits off the port, so colons inside a bracketed IPv6 address stay with the
    // host: "[::1]:8080" gives "[::1]" and "8080".
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string h = text.substr(0, colon);
    if (!h.empty() && h.front() == '[') {
        // Three characters are the least that leave something between the brackets; "[]" is
        // refused.
        if (h.size() < 3 || h.back() != ']') return false;
        h = h.substr(1, h.size() - 2);
    } else if (h.find(':') != std::string::npos) {
        return false;  // a bare IPv6 address is ambiguous: it takes brackets
    }
    long p = 0;
    // Host and port are written only after both have passed, so a failure leaves the caller's
    // values alone. An empty host, as in ":9000", keeps the one already there.
    if (!parseCount(text.substr(colon + 1), 0, 65535, &p)) return false;
    if (!h.empty()) *host = h;
    *port = static_cast<uint16_t>(p);
    return true;
}

bool parseSize(const std::string &text, uint64_t *size) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // Fifteen digits stay below 2^50, so strtoull cannot overflow; the unit's shift is checked
    // separately.
    if (digits == 0 || digits > 15) return false;
    uint64_t v = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    std::string unit = text.substr(digits);
    int shift = -1;
    if (unit.empty() || unit == "B") shift = 0;
    const char *const kUnits[] = {"K", "M", "G", "T"};
    // Units are powers of 1024 and case matters: "K", "KB" and "KiB" shift by 10, "T" by 40. A
    // unit that matches nothing leaves shift at -1 and is refused.
    for (int i = 0; i < 4; ++i)
        if (unit == kUnits[i] || unit == std::string(kUnits[i]) + "iB" ||
            unit == std::string(kUnits[i]) + "B")
            shift = 10 * (i + 1);
    // Bounding v before the shift keeps high bits from falling off. With G the largest v is
    // 17179869183, since one more is 2^34, and 2^34 times 2^30 would be 2^64.
    if (shift < 0 || (shift > 0 && v > (UINT64_MAX >> shift))) return false;
    *size = v << shift;
    return true;
}

bool parseServerOptions(int argc, char **argv, ServerOptions *o, std::string *error) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        std::string value;
        bool missing = false;
        long number = 0;
        // Help and version just set a flag and the walk goes on, so a bad argument after them
        // still ends in an error.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            o->help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            o->version = true;
        } else if (takeValue(argc, argv, &i, "--listen", &value, &missing)) {
            if (!parseListen(value, &o->host, &o->port)) {
                *error = "--listen takes HOST:PORT, [IPV6]:PORT or :PORT";
                return false;
            }
        } else if (takeValue(argc, argv, &i, "--jobs", &value, &missing)) {
            if (!parseCount(value, 1, 1024, &number)) {
                *error = "--jobs takes a number from 1 to 1024";
                return false;
            }
            o->jobs = static_cast<int>(number);
        } else if (takeValue(argc, argv, &i, "--queue", &value, &missing)) {
            // Zero is a real setting here, which is why an unset queue is marked by -1 and not by
            // 0.
            if (!parseCount(value, 0, 65536, &number)) {
                *error = "--queue takes a number from 0 to 65536";
                return false;
            }
            o->queue = static_cast<int>(number);
        } else if (takeValue(argc, argv, &i, "--max-body", &value, &missing)) {
            // Zero parses as a size but is refused as a limit.
            if (!parseSize(value, &o->maxBody) || o->maxBody == 0) {
                *error = "--max-body takes a size such as 1048576, 64K, 512M or 1G";
                return false;
            }
        } else if (takeValue(argc, argv, &i, "--timeout", &value, &missing)) {
            if (!parseCount(value, 1, 86400, &number)) {
                *error = "--timeout takes seconds from 1 to 86400";
                return false;
            }
            o->timeout = static_cast<unsigned>(number);
        } else if (takeValue(argc, argv, &i, "--header-timeout", &value, &missing)) {
            if (!parseCount(value, 1, 3600, &number)) {
                *error = "--header-timeout takes seconds from 1 to 3600";
                return false;
            }
            o->headerTimeout = static_cast<unsigned>(number);
        } else if (takeValue(argc, argv, &i, "--response-timeout", &value, &missing)) {
            if (!parseCount(value, 1, 604800, &number)) {
                *error = "--response-timeout takes seconds from 1 to 604800";
                return false;
            }
            o->responseTimeout = static_cast<unsigned>(number);
        } else if (takeValue(argc, argv, &i, "--max-connections", &value, &missing)) {
            if (!parseCount(value, 1, 1 << 20, &number)) {
                *error = "--max-connections takes a number from 1 to 1048576";
                return false;
            }
            o->maxConnections = static_cast<unsigned>(number);
        } else if (takeValue(argc, argv, &i, "--max-per-client", &value, &missing)) {
            if (!parseCount(value, 1, 1 << 20, &number)) {
                *error = "--max-per-client takes a number from 1 to 1048576";
                return false;
            }
            o->maxPerClient = static_cast<unsigned>(number);
        } else if (takeValue(argc, argv, &i, "--token-file", &value, &missing)) {
            if (value.empty()) {
                *error = "--token-file needs a file name";
                return false;
            }
            o->tokenFile = value;
        } else if (takeValue(argc, argv, &i, "--log", &value, &missing)) {
            if (value != "json" && value != "text") {
                *error = "--log takes text or json";
                return false;
            }
            o->jsonLog = value == "json";
        } else {
            *error = missing ? std::string("option ") + arg + " needs a value"
                             : std::string("unknown argument '") + arg + "'";
            return false;
        }
    }
    // hardware_concurrency may return 0 when the count is not known, hence the floor of 1. This
    // comes first because the defaults below use jobs. With 8 cores, jobs is 8, queue 32,
    // maxConnections the larger of 1024 and 4 x 40 + 64 = 224, so 1024, and maxPerClient the
    // larger of 64 and 2 x 40, so 80.
    if (o->jobs == 0) o->jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (o->queue < 0) o->queue = 4 * o->jobs;
    // The option's range starts at 1, so 0 means it was not given. The formula takes over from
    // 1024 once jobs and queue together pass 240, as 4 x 240 + 64 is 1024.
    if (o->maxConnections == 0)
        o->maxConnections = std::max(1024u, 4 * static_cast<unsigned>(o->jobs + o->queue) + 64);
    if (o->maxPerClient == 0)
        o->maxPerClient = std::max(64u, 2 * static_cast<unsigned>(o->jobs + o->queue));
    return true;
}

// The defaults in this text are plain literals: a change to ServerOptions, to kMinBodyRate or to
// the defaults worked out in parseServerOptions has to be made here too. The text is itself the
// printf format, so a percent sign added to it must be doubled.
void printServerUsage(std::FILE *to) {
    std::fprintf(to,
                 "usage: textfilter-server [options]\n"
                 "\n"
                 "Serves the text filter over HTTP: files in any encoding it reads in, UTF-8 out.\n"
                 "\n"
                 "      --listen HOST:PORT  where to listen (default 127.0.0.1:8080; port 0 picks\n"
                 "                          a free one; [::1]:PORT for IPv6)\n"
                 "      --jobs N            conversions at a time (default: the cores)\n"
                 "      --queue N           requests that may wait for a job (default 4 x jobs);\n"
                 "                          beyond them a request gets 429\n"
                 "      --max-body SIZE     the largest body taken, e.g. 64M (default 1G)\n"
                 "      --timeout S         close a connection silent for S seconds (default 60)\n"
                 "      --header-timeout S  a request's line and headers must be in within S\n"
                 "                          seconds, its body within S more and then at 16 KiB/s\n"
                 "                          (default 10; past it, 408 and a close)\n"
                 "      --response-timeout S  close a response not sent within S seconds\n"
                 "                          (default 600)\n"
                 "      --max-connections N  connections at a time (default 1024, or more for\n"
                 "                          many jobs); past it a connection is closed at once\n"
                 "      --max-per-client N  connections at a time from one address (default\n"
                 "                          2 x (jobs + queue), at least 64); past it a\n"
                 "                          connection is closed at once\n"
                 "      --token-file FILE   every request must carry 'Authorization: Bearer T',\n"
                 "                          T being the file's first line\n"
                 "      --log text|json     one line per request on standard error, as text\n"
                 "                          (default) or JSON Lines\n"
                 "      --version           print the version\n"
                 "  -h, --help              print this help\n"
                 "\n"
                 "Endpoints:\n"
                 "  PUT|POST /text    the body's text as UTF-8; query options encoding=NAME,\n"
                 "                    strict, bidi, binary, lang=LL,..., prefer=ENC,...,\n"
                 "                    min-confidence=N, fallback=ENC; the encoding, confidence\n"
                 "                    and reason in Textfilter-* response headers\n"
                 "  PUT|POST /detect  the body's identification as JSON (?candidates lists them)\n"
                 "  GET /encodings    the encodings known, as JSON\n"
                 "  GET /version      the version, as JSON\n"
                 "  GET /health       200 while serving, 503 while shutting down\n"
                 "\n"
                 "Statuses: 400 bad option or malformed request, 401 no or wrong token, 408 too\n"
                 "slow, 413 body too large, 415 binary input, 422 damaged input (strict) or\n"
                 "identified below min-confidence, 429 busy (see Retry-After), 503 shutting\n"
                 "down, 507 no room for a spool. Errors come as {\"error\": TEXT, \"status\": N}.\n"
                 "SIGTERM or SIGINT drains: running requests finish, new ones get 503, then the\n"
                 "server exits 0.\n");
}

}  // namespace server
