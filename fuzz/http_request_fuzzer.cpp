// textfilter-server over whole requests: each input is sent as it is to a
// server in this process, on a loopback port, and the sending side shut so
// the server sees the request end. The server answers with a status line or
// closes, within a bound, never crashes, and goes on serving: a probe of
// /health every so often gets its 200.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http_server.h"
#include "server_options.h"

namespace {

// A server that neither answers nor closes within this is a finding.
const int kReplySeconds = 10;
const unsigned kProbeEvery = 64;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "http_request_fuzzer: %s\n", what);
    std::abort();
}

uint16_t startServer() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        fail("no listening socket");
    server::ServerOptions options;
    options.jobs = 2;
    options.queue = 2;
    options.maxBody = 64 * 1024;
    options.headerTimeout = 2;
    options.maxConnections = 64;
    options.maxPerClient = 64;
    // Reachable for the whole run, and never stopped: the process ends with it.
    static server::HttpServer *running = new server::HttpServer(options, "");
    std::string error;
    if (!running->start(fd, &error)) fail(error.c_str());
    return ntohs(address.sin_port);
}

// What the server sends back for request, up to its close.
std::string exchange(uint16_t port, const uint8_t *request, size_t size) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        fail("cannot connect");
    timeval wait{kReplySeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // A server that answers and closes early makes the rest fail to send.
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(fd, request + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    std::string reply;
    char piece[16384];
    for (;;) {
        ssize_t n = recv(fd, piece, sizeof piece, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) fail("no answer and no close");
            break;  // reset
        }
        reply.append(piece, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

bool startsWithStatus(const std::string &reply) {
    return reply.size() >= 12 && reply.compare(0, 9, "HTTP/1.1 ") == 0 &&
           std::strspn(reply.c_str() + 9, "0123456789") == 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static uint16_t port = startServer();
    static unsigned count = 0;
    std::string reply = exchange(port, data, size);
    if (!reply.empty() && !startsWithStatus(reply)) fail("an answer without a status line");
    if (++count % kProbeEvery == 0) {
        static const char kProbe[] = "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        std::string probe =
            exchange(port, reinterpret_cast<const uint8_t *>(kProbe), sizeof kProbe - 1);
        if (probe.compare(0, 12, "HTTP/1.1 200") != 0) fail("the probe was not answered");
    }
    return 0;
}
