// http_server.h -- the HTTP side of textfilter-server: the endpoints, the
// statuses, and the life of a request from its headers to its last byte.
// Each connection has a thread of its own (so a response can wait for the
// text being converted); conversions run on the job pool.

#ifndef TEXTFILTER_SERVER_HTTP_SERVER_H
#define TEXTFILTER_SERVER_HTTP_SERVER_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "connection_watch.h"
#include "job_pool.h"
#include "request_log.h"
#include "server_options.h"

struct MHD_Daemon;

namespace server {

class HttpServer {
  public:
    // token: what every request must carry ("" for none).
    HttpServer(const ServerOptions &options, std::string token);
    ~HttpServer();

    // Serve on listenFd (a bound, listening socket, which the server then
    // owns); false with a message when the HTTP daemon cannot start.
    bool start(int listenFd, std::string *error);
    // From now on new requests get 503; those already begun go on.
    void beginDrain();
    // Whether every request begun before beginDrain() has ended.
    bool drained();
    // Close every connection and stop.
    void stop();

    struct Request;  // one request, from its headers to its last byte (http_server.cpp)
    struct Conversion;

  private:
    friend struct Handlers;
    ServerOptions options_;
    std::string token_;
    RequestLog log_;
    JobPool pool_;
    ConnectionWatch watch_;
    MHD_Daemon *daemon_ = nullptr;
    std::mutex lock_;
    bool draining_ = false;
    int inFlight_ = 0;  // requests begun while not draining, not yet ended
};

}  // namespace server

#endif
