// connection_watch.h -- deadlines the HTTP library does not keep: it closes
// a connection only after a silence, so a client that trickles a byte at a
// time could hold one for ever. Each connection has a deadline for what it
// is doing (its headers, its body, its response); a watchdog thread closes
// a connection past its deadline by shutting its socket down, which the
// connection's own thread then sees as the client gone.

#ifndef TEXTFILTER_SERVER_CONNECTION_WATCH_H
#define TEXTFILTER_SERVER_CONNECTION_WATCH_H

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace server {

class ConnectionWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // What a connection is waiting for; a client held past its deadline in
    // the first two is told 408 before the close.
    enum class Phase { Headers, Body, Response, None };

    struct Entry {
        int fd = -1;
        Phase phase = Phase::None;
        Clock::time_point deadline;
    };

    ConnectionWatch();
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

    // A connection accepted on fd; it stays watched until remove(), which
    // must come before fd is closed.
    Entry *add(int fd);
    void remove(Entry *entry);
    // The connection is in phase until deadline (Phase::None: no deadline).
    void set(Entry *entry, Phase phase, Clock::time_point deadline);

  private:
    void watch();
    std::mutex lock_;
    std::condition_variable stopping_;
    std::list<Entry> entries_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace server

#endif
