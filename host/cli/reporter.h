// reporter.h -- what the command tells the user on standard error while it
// works: a line per failure or -v report, on a terminal a progress line for a
// run that takes a while, and the summary that ends a batch.

#ifndef TEXTFILTER_CLI_REPORTER_H
#define TEXTFILTER_CLI_REPORTER_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "exit_status.h"
#include "input/input_file.h"
#include "output/sink.h"

// Safe to use from every job's thread.
class Reporter {
  public:
    // A run of files inputs of totalBytes bytes in all (-1 when some size is
    // unknown). With showProgress, a progress line is drawn once the run has
    // taken a second, and cleared before each message and at the end.
    Reporter(size_t files, int64_t totalBytes, bool showProgress);
    ~Reporter();
    Reporter(const Reporter &) = delete;
    Reporter &operator=(const Reporter &) = delete;

    // "textfilter: WHAT: WHY", and the file counts against the exit status.
    void fail(const std::string &what, const std::string &why,
              ExitStatus status = ExitStatus::Failed);
    // "textfilter: LINE", counting against nothing.
    void say(const std::string &line);
    // More bytes of the inputs read.
    void advance(uint64_t bytes);
    // One more input finished, converted or not.
    void fileDone();

    // Messages in the order of the files, however many jobs convert them:
    // between beginFile(i) and endFile(i) on a thread, what it says of file
    // i is held until every file before i has ended (endFile or
    // endAllFiles), then written.
    void orderFiles(size_t files);
    void beginFile(size_t index);
    void endFile(size_t index);
    // Write what is held of files never ended (a run stopped early).
    void endAllFiles();

    ExitStatus exitStatus();
    // The batch's summary line, as it stands.
    std::string summary();

  private:
    using Clock = std::chrono::steady_clock;
    void sayLocked(const std::string &line);
    void writeLocked(const std::string &line);
    void writeEndedLocked();
    void clearLine();
    void draw();

    std::mutex lock_;
    size_t total_;
    int64_t totalBytes_;
    Clock::time_point start_;
    Clock::time_point drawn_{};
    bool enabled_;
    bool shown_ = false;
    ExitStatus status_ = ExitStatus::Ok;
    size_t done_ = 0;
    size_t failed_ = 0;
    uint64_t bytesDone_ = 0;
    // With orderFiles: each file's held messages, whether it has ended, and
    // the first file whose messages are not all written.
    std::vector<std::string> held_;
    std::vector<bool> ended_;
    size_t nextToWrite_ = 0;
};

// A sink that passes the text on and, every tenth of a second at most, tells
// the reporter how far into its input the conversion has read, so a single
// large file shows progress too.
class ProgressSink : public tfhost::Sink {
  public:
    ProgressSink(tfhost::Sink &to, const tfhost::InputFile &input, Reporter &reporter)
        : to_(to), input_(input), reporter_(reporter) {}
    bool write(const char *data, size_t size) override;
    // The file is done after bytesIn bytes: the rest of them counted.
    void finish(uint64_t bytesIn);

  private:
    tfhost::Sink &to_;
    const tfhost::InputFile &input_;
    Reporter &reporter_;
    uint64_t reported_ = 0;
    std::chrono::steady_clock::time_point checked_{};
};

#endif
