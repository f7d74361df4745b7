// textfilter-server: the text filter over HTTP. Bytes in any encoding it
// reads go in as a request body; their text comes back as UTF-8.

#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include "filter_info.h"
#include "http_server.h"
#include "pelmark.h"
#include "server_options.h"
#include "textfilter.h"

namespace {

// The filter's input buffer: large enough that reading costs few system calls.
const uint32_t kBufferKiB = 64;
const int kBacklog = 1024;

// The token: the file's first line, without surrounding white space.
bool readToken(const std::string &path, std::string *token, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::getline(in, *token);
    // getline drops the newline but keeps a carriage return, so that is trimmed too: " abc \r"
    // gives start 1 and end 3, hence substr(1, 3), "abc".
    size_t start = token->find_first_not_of(" \t\r");
    size_t end = token->find_last_not_of(" \t\r");
    *token = start == std::string::npos ? "" : token->substr(start, end + 1 - start);
    // A blank first line must fail here: HttpServer takes an empty token to mean that no request
    // needs one.
    if (token->empty()) {
        *error = path + ": holds no token";
        return false;
    }
    return true;
}

// A listening socket on host:port; -1 with a message when it cannot be had.
int listenOn(const std::string &host, uint16_t port, std::string *bound, std::string *error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        *error = host + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    // The first address that can be bound and listened on wins. A failed one is closed and fd put
    // back to -1, which keeps the loop going.
    for (addrinfo *a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        // Has to come before bind; it lets a restarted server take the port while old connections
        // linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, kBacklog) != 0) {
            *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " +
                     std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    // Asks the socket for its address, since with port 0 the kernel picks the port. IPv6 gets
    // brackets to set its colons apart from the port's, as in [::1]:8080.
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    char name[NI_MAXHOST], service[NI_MAXSERV];
    getnameinfo(reinterpret_cast<sockaddr *>(&address), size, name, sizeof name, service,
                sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
    *bound = address.ss_family == AF_INET6 ? "[" + std::string(name) + "]:" + service
                                           : std::string(name) + ":" + service;
    return fd;
}

// Room for a descriptor per connection and per spool file: the soft limit
// raised as far as the hard one allows.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Goes by the host's text and resolves nothing; only the startup warning depends on it.
bool isLoopback(const std::string &host) {
    return host == "localhost" || host == "::1" || host.compare(0, 4, "127.") == 0;
}

}  // namespace

int main(int argc, char **argv) {
    server::ServerOptions options;
    std::string error;
    if (!server::parseServerOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "textfilter-server: %s\n", error.c_str());
        std::fprintf(stderr,
                     "usage: textfilter-server [options]  (see textfilter-server --help)\n");
        return 2;
    }
    if (options.help) {
        server::printServerUsage(stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (options.version) {
        std::printf("textfilter-server %s (filter built %s)\n", TF_VERSION,
                    tfhost::filterBuildStamp().c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string token;
    if (!options.tokenFile.empty() && !readToken(options.tokenFile, &token, &error)) {
        std::fprintf(stderr, "textfilter-server: %s\n", error.c_str());
        return 2;
    }

    // Signals are taken by this thread alone, with sigwait; every thread
    // started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    raiseDescriptorLimit();
    uint32_t kib = kBufferKiB;
    UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);

    std::string bound;
    int fd = listenOn(options.host, options.port, &bound, &error);
    if (fd < 0) {
        std::fprintf(stderr, "textfilter-server: %s\n", error.c_str());
        return 1;
    }
    server::HttpServer http(options, token);
    if (!http.start(fd, &error)) {
        std::fprintf(stderr, "textfilter-server: %s\n", error.c_str());
        return 1;
    }
    server::RequestLog log(options.jsonLog);
    log.note("listening on http://" + bound + " (jobs " + std::to_string(options.jobs) +
             ", queue " + std::to_string(options.queue) + ")");
    if (!isLoopback(options.host) && token.empty())
        log.note("warning: listening beyond loopback with no --token-file");

    int signal = 0;
    sigwait(&stopSignals, &signal);
    log.note("draining: running requests finish, new ones get 503");
    http.beginDrain();
    // A second signal stops at once.
    const timespec kPoll = {0, 50 * 1000 * 1000};
    while (!http.drained()) {
        if (sigtimedwait(&stopSignals, nullptr, &kPoll) > 0) {
            log.note("stopping without waiting");
            http.stop();
            return 1;
        }
    }
    http.stop();
    log.note("stopped");
    return 0;
}
