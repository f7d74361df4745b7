// server_options.h -- the command line of textfilter-server.

#ifndef TEXTFILTER_SERVER_SERVER_OPTIONS_H
#define TEXTFILTER_SERVER_SERVER_OPTIONS_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace server {

struct ServerOptions {
    std::string host = "127.0.0.1";  // --listen: loopback unless told otherwise
    uint16_t port = 8080;            // 0: any free port (the one taken is printed)
    int jobs = 0;                    // conversions at a time; 0: the cores
    int queue = -1;                  // requests waiting for a job; -1: 4 x jobs
    uint64_t maxBody = uint64_t(1) << 30;
    unsigned timeout = 60;  // seconds of silence before a connection is closed
    // Seconds a request's line and headers may take, from the connection's
    // start or the previous response's end; its body is then given as long
    // again, and more as it comes at kMinBodyRate.
    unsigned headerTimeout = 10;
    unsigned responseTimeout = 600;  // seconds a response may take to be sent
    unsigned maxConnections = 0;     // 0: 1024, or 4 x (jobs + queue) + 64 when more
    unsigned maxPerClient = 0;       // from one address; 0: 2 x (jobs + queue), at least 64
    std::string tokenFile;           // when given, every request carries its token
    bool jsonLog = false;            // --log json
    bool help = false;
    bool version = false;
};

// Bytes a second a body must come at, on average, once its first
// headerTimeout seconds are past.
const uint64_t kMinBodyRate = 16 * 1024;

// Fill options from the arguments (defaults resolved); false with a message
// on a usage error.
bool parseServerOptions(int argc, char **argv, ServerOptions *options, std::string *error);

// "HOST:PORT", "[V6]:PORT" or ":PORT" (the default host).
bool parseListen(const std::string &text, std::string *host, uint16_t *port);

// A size in bytes, with an optional K, M or G (binary units, "KiB" and the
// like also accepted).
bool parseSize(const std::string &text, uint64_t *size);

void printServerUsage(std::FILE *to);

}  // namespace server

#endif
