/*
 * Turns a finished request into one line on standard error, as plain text or as a JSON object,
 * according to a flag fixed at construction. write builds its whole line first and takes the mutex
 * only to print it; note formats and prints under the same mutex, so lines from different threads
 * do not mix.
 */
#include "request_log.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "output/writers.h"

namespace server {

namespace {

// "2026-12-25T16:40:01.123Z"
std::string now() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm utc;
    gmtime_r(&tv.tv_sec, &utc);
    char text[40];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // strftime returns the 19 characters it wrote, so the fraction lands right after them. The
    // division cuts rather than rounds: 123999 microseconds print as .123Z.
    std::snprintf(text + n, sizeof text - n, ".%03ldZ", static_cast<long>(tv.tv_usec / 1000));
    return text;
}

std::string milliseconds(double ms) {
    char text[32];
    // Fixed notation with three decimals, so 1.5 becomes 1.500, which also stands unquoted as a
    // JSON number.
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

std::string jsonOrNull(const std::string &text) {
    return text.empty() ? "null" : tfhost::jsonString(text);
}

}  // namespace

void RequestLog::write(const LogEntry &e) {
    std::string line = json_ ? jsonLine(e) : textLine(e);
    std::lock_guard<std::mutex> hold(lock_);
    std::fputs(line.c_str(), stderr);
}

void RequestLog::note(const std::string &text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (json_)
        std::fprintf(stderr, "{\"time\":\"%s\",\"note\":%s}\n", now().c_str(),
                     tfhost::jsonString(text).c_str());
    else
        std::fprintf(stderr, "textfilter-server: %s\n", text.c_str());
}

// "TIME CLIENT METHOD PATH STATUS IN OUT MSms ENCODING [error: ...] [aborted]"
std::string RequestLog::textLine(const LogEntry &e) const {
    // A status of 0 or an empty encoding prints as a dash, so the columns after it keep their
    // places.
    std::string line = now() + " " + e.client + " " + e.method + " " + e.path + " " +
                       (e.status ? std::to_string(e.status) : "-") + " " +
                       std::to_string(e.bytesIn) + " " + std::to_string(e.bytesOut) + " " +
                       milliseconds(e.milliseconds) + "ms " +
                       (e.encoding.empty() ? "-" : e.encoding);
    if (!e.error.empty()) line += " error: " + e.error;
    if (e.aborted) line += " aborted";
    return line + "\n";
}

std::string RequestLog::jsonLine(const LogEntry &e) const {
    // Missing values are written as null rather than left out, so each object carries the same
    // keys.
    return "{\"time\":\"" + now() + "\",\"client\":" + tfhost::jsonString(e.client) +
           ",\"method\":" + tfhost::jsonString(e.method) +
           ",\"path\":" + tfhost::jsonString(e.path) +
           ",\"status\":" + (e.status ? std::to_string(e.status) : "null") +
           ",\"bytes_in\":" + std::to_string(e.bytesIn) +
           ",\"bytes_out\":" + std::to_string(e.bytesOut) +
           ",\"ms\":" + milliseconds(e.milliseconds) + ",\"encoding\":" + jsonOrNull(e.encoding) +
           ",\"error\":" + jsonOrNull(e.error) + ",\"aborted\":" + (e.aborted ? "true" : "false") +
           "}\n";
}

}  // namespace server
