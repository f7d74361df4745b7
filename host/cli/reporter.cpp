// Messages, progress and the summary on standard error.

#include "reporter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "batch_summary.h"

namespace {

// Progress is shown once the work has taken this long, and redrawn at most
// this often.
const auto kProgressAfter = std::chrono::seconds(1);
const auto kProgressEvery = std::chrono::milliseconds(100);

// The carriage return goes back to the first column and the escape sequence erases from there to
// the end of the line.
const char kClearLine[] = "\r\033[K";

// The file this thread's job is converting, when the messages are ordered.
thread_local size_t currentFile = SIZE_MAX;

std::string mebibytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

}  // namespace

Reporter::Reporter(size_t files, int64_t totalBytes, bool showProgress)
    : total_(files), totalBytes_(totalBytes), start_(Clock::now()), enabled_(showProgress) {}

Reporter::~Reporter() {
    std::lock_guard<std::mutex> hold(lock_);
    clearLine();
}

void Reporter::fail(const std::string &what, const std::string &why, ExitStatus status) {
    std::lock_guard<std::mutex> hold(lock_);
    status_ = worseExitStatus(status_, status);
    ++failed_;
    sayLocked(what + ": " + why);
}

void Reporter::say(const std::string &line) {
    std::lock_guard<std::mutex> hold(lock_);
    sayLocked(line);
}

void Reporter::advance(uint64_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    // Counted before the early return, so bytes from calls that draw nothing still appear in the
    // next line drawn.
    bytesDone_ += bytes;
    Clock::time_point now = Clock::now();
    if (!enabled_ || now - start_ < kProgressAfter || now - drawn_ < kProgressEvery) return;
    drawn_ = now;
    draw();
}

void Reporter::fileDone() {
    {
        // The inner block releases lock_ before advance takes it again: std::mutex is not
        // recursive, and holding it here would deadlock.
        std::lock_guard<std::mutex> hold(lock_);
        ++done_;
    }
    advance(0);
}

ExitStatus Reporter::exitStatus() {
    std::lock_guard<std::mutex> hold(lock_);
    return status_;
}

std::string Reporter::summary() {
    std::lock_guard<std::mutex> hold(lock_);
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    return tfhost::batchSummary(done_, bytesDone_, seconds, failed_);
}

// Call this before the first beginFile. Until then held_ is empty and sayLocked writes each
// message at once.
void Reporter::orderFiles(size_t files) {
    std::lock_guard<std::mutex> hold(lock_);
    held_.assign(files, std::string());
    ended_.assign(files, false);
    nextToWrite_ = 0;
}

void Reporter::beginFile(size_t index) {
    currentFile = index;
}

// Must run on the thread that called beginFile, since currentFile is per thread.
void Reporter::endFile(size_t index) {
    currentFile = SIZE_MAX;
    std::lock_guard<std::mutex> hold(lock_);
    if (index >= ended_.size()) return;
    ended_[index] = true;
    writeEndedLocked();
}

void Reporter::endAllFiles() {
    std::lock_guard<std::mutex> hold(lock_);
    ended_.assign(ended_.size(), true);
    writeEndedLocked();
}

// Stops at the first file that has not ended. If file 1 of three ends first, nothing is written;
// when file 0 ends, both texts go out and nextToWrite_ becomes 2. Text already held for file 2
// waits for its next message or its end.
void Reporter::writeEndedLocked() {
    while (nextToWrite_ < ended_.size() && ended_[nextToWrite_]) {
        std::string &text = held_[nextToWrite_++];
        if (!text.empty()) writeLocked(text);
        text = std::string();
    }
}

void Reporter::sayLocked(const std::string &line) {
    std::string text = "textfilter: " + line + "\n";
    size_t file = currentFile;
    // Outside beginFile and endFile the index is SIZE_MAX, so the first test sends the message
    // straight out.
    if (file >= held_.size() || file < nextToWrite_) return writeLocked(text);
    // Held until the files before it have ended; the first file not ended
    // writes at once, after what it held.
    held_[file] += text;
    if (file > nextToWrite_) return;
    writeLocked(held_[file]);
    held_[file] = std::string();
}

// The message takes the progress line's place, and the line is drawn again below it. The caller
// holds lock_.
void Reporter::writeLocked(const std::string &text) {
    clearLine();
    std::fputs(text.c_str(), stderr);
    if (shown_) draw();
}

void Reporter::clearLine() {
    if (shown_) std::fputs(kClearLine, stderr);
}

// "[3/40 files] 12.0 MiB, 85.1 MiB/s, 0:04 left"
void Reporter::draw() {
    // The rate is the average since the start, not the current speed.
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    double rate = seconds > 0 ? static_cast<double>(bytesDone_) / seconds : 0;
    std::string line = "[" + std::to_string(done_) + "/" + std::to_string(total_) + " files] " +
                       mebibytes(static_cast<double>(bytesDone_)) + ", " + mebibytes(rate) + "/s";
    if (totalBytes_ >= 0 && rate > 0) {
        // More bytes than planned can be read, for instance from a file that grew; the time left
        // then stays at zero instead of going negative.
        double left =
            std::max(0.0, static_cast<double>(totalBytes_) - static_cast<double>(bytesDone_)) /
            rate;
        // Rounded to the nearest second: 124.6 becomes 125, shown as 2:05. Minutes are not split
        // into hours.
        long s = static_cast<long>(left + 0.5);
        char clock[32];
        std::snprintf(clock, sizeof clock, "%ld:%02ld left", s / 60, s % 60);
        line += ", " + std::string(clock);
    }
    // No newline, so the next draw overwrites this one; the erase removes the tail of a longer
    // earlier line.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    shown_ = true;
}

bool ProgressSink::write(const char *data, size_t size) {
    if (!to_.write(data, size)) return false;
    auto now = std::chrono::steady_clock::now();
    if (now - checked_ < kProgressEvery) return true;
    checked_ = now;
    uint64_t read = input_.bytesRead();
    // The difference is unsigned and would wrap if read were smaller.
    if (read > reported_) {
        reporter_.advance(read - reported_);
        reported_ = read;
    }
    return true;
}

void ProgressSink::finish(uint64_t bytesIn) {
    // Only the part not yet reported is added: with 4 MiB reported of 10, 6 more are counted.
    reporter_.advance(bytesIn > reported_ ? bytesIn - reported_ : 0);
    reported_ = bytesIn;
}
