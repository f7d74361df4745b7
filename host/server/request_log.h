// request_log.h -- one line per request on standard error, as text or as
// JSON Lines.

#ifndef TEXTFILTER_SERVER_REQUEST_LOG_H
#define TEXTFILTER_SERVER_REQUEST_LOG_H

#include <cstdint>
#include <mutex>
#include <string>

namespace server {

struct LogEntry {
    std::string client;  // the peer's address
    std::string method;
    std::string path;
    int status = 0;  // 0: no response was sent
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    double milliseconds = 0;
    std::string encoding;  // "" when none was settled
    std::string error;     // the error body's text, if any
    bool aborted = false;  // the connection ended before the response did
};

class RequestLog {
  public:
    explicit RequestLog(bool json) : json_(json) {}
    void write(const LogEntry &e);
    // A line about the server itself ("listening on ...").
    void note(const std::string &text);

  private:
    std::string textLine(const LogEntry &e) const;
    std::string jsonLine(const LogEntry &e) const;
    bool json_;
    std::mutex lock_;
};

}  // namespace server

#endif
