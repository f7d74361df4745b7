#include "connection_watch.h"

#include <sys/socket.h>

#include <string>

namespace server {

namespace {

// How often deadlines are looked at: a deadline is kept to within this.
const std::chrono::milliseconds kTick(100);

// The whole answer to a client whose request took too long.
const std::string &timedOut() {
    static const std::string answer = [] {
        std::string body = "{\"error\":\"the request took too long\",\"status\":408}\n";
        return "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n"
               "Content-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }();
    return answer;
}

}  // namespace

ConnectionWatch::ConnectionWatch() : thread_([this] { watch(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    stopping_.notify_all();
    thread_.join();
}

ConnectionWatch::Entry *ConnectionWatch::add(int fd) {
    std::lock_guard<std::mutex> hold(lock_);
    Entry entry;
    entry.fd = fd;
    entries_.push_back(entry);
    return &entries_.back();
}

void ConnectionWatch::remove(Entry *entry) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (&*it == entry) {
            entries_.erase(it);
            return;
        }
}

void ConnectionWatch::set(Entry *entry, Phase phase, Clock::time_point deadline) {
    std::lock_guard<std::mutex> hold(lock_);
    entry->phase = phase;
    entry->deadline = deadline;
}

void ConnectionWatch::watch() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop_) {
        Clock::time_point now = Clock::now();
        for (Entry &e : entries_) {
            if (e.phase == Phase::None || e.deadline > now) continue;
            // While the client is still sending, the connection's thread
            // writes nothing, so the 408 cannot cut into a response.
            if (e.phase != Phase::Response)
                send(e.fd, timedOut().data(), timedOut().size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            shutdown(e.fd, SHUT_RDWR);
            e.phase = Phase::None;
        }
        stopping_.wait_for(hold, kTick);
    }
}

}  // namespace server
