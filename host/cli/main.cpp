// textfilter: the reference host command. Turns text files in any encoding
// the filter reads into UTF-8, or lists every call the filter makes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "exit_status.h"
#include "options.h"
#include "output_plan.h"
#include "pelmark.h"
#include "tfhost.h"

namespace {

const char kVersion[] = "0.1.0";
// The filter's input buffer unless --buffer-kb says otherwise: large enough
// that reading costs few system calls.
const uint32_t kDefaultBufferKiB = 64;
// Progress is shown once the work has taken this long, and redrawn at most
// this often.
const auto kProgressAfter = std::chrono::seconds(1);
const auto kProgressEvery = std::chrono::milliseconds(100);

// The encodings of the host's table that a file type stands for.
std::string encodingsOfFileType(uint16_t id) {
    std::string names;
    for (const tfhost::Encoding &e : tfhost::encodings())
        if (e.fileId == id) names += (names.empty() ? "" : ", ") + std::string(e.name);
    return names;
}

ExitStatus printInfo() {
    std::printf("save record size (info 1): %u bytes\n", tfhost::filterInfo16(VWINFO_SAVE_SIZE));
    for (uint32_t id : {2u, 3u, 4u, 5u, 10u, 11u})
        std::printf("info %u: %u\n", id, tfhost::filterInfo16(id));
    std::printf("info 12: 0x%08X\n", tfhost::filterInfo32(12));
    std::printf("info 13: 0x%08X\n", tfhost::filterInfo32(13));
    std::printf("file types (info 6 and 7): %u\n", tfhost::filterInfo16(VWINFO_FILE_COUNT));
    for (uint16_t id : tfhost::filterFileTypes()) {
        std::string names = encodingsOfFileType(id);
        std::printf("  %5u%s%s\n", id, names.empty() ? "" : "  ", names.c_str());
    }
    std::printf("built (info 8 and 9): %s\n", tfhost::filterBuildStamp().c_str());
    return ExitStatus::Ok;
}

void applyFilterOptions(const Options &o) {
    uint32_t kib = o.bufferKb != 0 ? o.bufferKb : kDefaultBufferKiB;
    UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);
    if (o.formfeedAsNul) {
        uint32_t flags = TF_FORMFEED_AS_NUL;
        UTSetGlobalOption(OPT_TEXT_FLAGS, &flags, sizeof flags);
    }
}

// What the user sees on standard error: one line per failure or -v report,
// and on a terminal a progress line for a batch, cleared before each message.
class Reporter {
  public:
    Reporter(const Plan &plan, bool showProgress)
        : total_(plan.files.size()),
          totalBytes_(plan.totalSize),
          start_(Clock::now()),
          enabled_(showProgress && plan.files.size() > 1 && isatty(STDERR_FILENO)) {}
    ~Reporter() {
        std::lock_guard<std::mutex> hold(lock_);
        clearLine();
    }

    // One line naming the file and why it counts against the run's status.
    void fail(const std::string &what, const std::string &why,
              ExitStatus status = ExitStatus::Failed) {
        std::lock_guard<std::mutex> hold(lock_);
        status_ = worseExitStatus(status_, status);
        sayLocked(what + ": " + why);
    }
    void say(const std::string &line) {
        std::lock_guard<std::mutex> hold(lock_);
        sayLocked(line);
    }
    void fileDone(uint64_t bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        ++done_;
        bytesDone_ += bytes;
        Clock::time_point now = Clock::now();
        if (!enabled_ || now - start_ < kProgressAfter || now - drawn_ < kProgressEvery) return;
        drawn_ = now;
        draw();
    }
    ExitStatus exitStatus() {
        std::lock_guard<std::mutex> hold(lock_);
        return status_;
    }

  private:
    using Clock = std::chrono::steady_clock;

    void sayLocked(const std::string &line) {
        clearLine();
        std::fprintf(stderr, "textfilter: %s\n", line.c_str());
        if (shown_) draw();
    }
    void clearLine() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }
    // "[3/40 files] 12.0 MiB, 85.1 MiB/s, 0:04 left"
    void draw() {
        double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        double rate = seconds > 0 ? static_cast<double>(bytesDone_) / seconds : 0;
        std::string line = "[" + std::to_string(done_) + "/" + std::to_string(total_) + " files] " +
                           mebibytes(static_cast<double>(bytesDone_)) + ", " + mebibytes(rate) +
                           "/s";
        if (totalBytes_ >= 0 && rate > 0) {
            double left =
                std::max(0.0, static_cast<double>(totalBytes_) - static_cast<double>(bytesDone_)) /
                rate;
            long s = static_cast<long>(left + 0.5);
            char clock[32];
            std::snprintf(clock, sizeof clock, "%ld:%02ld left", s / 60, s % 60);
            line += ", " + std::string(clock);
        }
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        shown_ = true;
    }
    static std::string mebibytes(double bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
        return text;
    }

    size_t total_;
    int64_t totalBytes_;
    Clock::time_point start_;
    Clock::time_point drawn_{};
    bool enabled_;
    bool shown_ = false;
    ExitStatus status_ = ExitStatus::Ok;
    size_t done_ = 0;
    uint64_t bytesDone_ = 0;
    std::mutex lock_;
};

// A write to standard output that failed because the reader went away ends
// the command as it would have ended had the signal not been ignored: quietly.
void endOnBrokenPipe(int error) {
    if (error != EPIPE) return;
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
}

// -v: the files an output folder's sweep kept, since no mark proves them
// leftovers of a killed run.
void reportLeftovers(const Options &o, Reporter &reporter, const tfhost::AtomicOutput &out) {
    if (!o.verbose) return;
    for (const std::string &path : out.leftoversKept())
        reporter.say(path + ": Left in place: named like a temporary output, but not marked as one");
}

// "damage: 3 U+FFFD for bytes it could not read, the first at byte 120".
std::string damageText(const tfhost::ConvertResult &r) {
    std::string text = "damage: " + std::to_string(r.damage) + " U+FFFD for bytes it could not read";
    if (r.firstDamage >= 0)
        text += std::string(r.damage == 1 ? ", at" : ", the first at") + " byte " +
                std::to_string(r.firstDamage);
    return text;
}

// Converts the planned files, from any thread.
class Conversion {
  public:
    Conversion(const Options &o, Reporter &reporter) : options_(o), reporter_(reporter) {
        convertOptions_.encoding = o.encoding;
        convertOptions_.fileType = o.fileType;
        convertOptions_.bidi = o.bidi;
        convertOptions_.events = o.events;
        convertOptions_.binary = o.binary;
        convertOptions_.strict = o.strict;
        convertOptions_.identify.hints = o.hints;
        convertOptions_.identify.candidates = o.all;
        convertOptions_.minConfidence = o.minConfidence;
        convertOptions_.fallback = o.fallback;
    }

    // Say what path's encoding is, as --detect asks, converting nothing.
    void detect(const std::string &path) {
        tfhost::ConvertResult r = tfhost::identifyFile(tfhost::Source::path(path), convertOptions_);
        reporter_.fileDone(0);
        if (options_.json) {
            std::string line = tfhost::detectionJson(path, r);
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
        if (r.status != tfhost::Status::Ok) return fail(path, r);
        if (!options_.json) {
            std::printf("%s: %s (confidence %d)\n", path.c_str(), r.detection.encoding->name,
                        r.detection.confidence);
            if (options_.all)
                for (size_t i = 1; i < r.detection.candidates.size(); ++i) {
                    const tfhost::Candidate &c = r.detection.candidates[i];
                    std::printf("  %s (confidence %d%s%s)\n", c.encoding->name, c.confidence,
                                c.language != nullptr ? ", " : "",
                                c.language != nullptr ? c.language : "");
                }
        }
        if (options_.verbose) report(path, r);
    }

    // Convert path to sink. Ok, the input's failure (reported), or WriteError
    // (with errno, for the caller to report against its output).
    tfhost::ConvertResult convert(const std::string &path, tfhost::Sink &sink) {
        std::unique_ptr<tfhost::InputFile> input;
        tfhost::ConvertResult r;
        r.status = tfhost::openInput(tfhost::Source::path(path), &input, &r.error);
        if (r.status == tfhost::Status::Ok) r = convertOpen(path, *input, sink);
        finish(path, r);
        return r;
    }

    // Convert path into a file of its own, written whole or not at all.
    void convertToFile(const PlannedFile &f) {
        std::unique_ptr<tfhost::InputFile> input;
        tfhost::ConvertResult r;
        r.status = tfhost::openInput(tfhost::Source::path(f.input), &input, &r.error);
        if (r.status != tfhost::Status::Ok) return finish(f.input, r);
        tfhost::AtomicOutput out;
        if (!makeFolders(parentFolder(f.output)) || !out.open(f.output)) {
            int error = errno;
            reporter_.fileDone(0);
            return reporter_.fail(f.output, std::strerror(error));
        }
        reportLeftovers(options_, reporter_, out);
        r = convertOpen(f.input, *input, out);
        finish(f.input, r);
        if (r.status == tfhost::Status::WriteError)
            return reporter_.fail(f.output, std::strerror(r.error));
        if (r.status == tfhost::Status::Ok && !out.commit())
            reporter_.fail(f.output, std::strerror(errno));
    }

  private:
    tfhost::ConvertResult convertOpen(const std::string &path, tfhost::InputFile &input,
                                      tfhost::Sink &sink) {
        // The events of each file open with its name.
        if (options_.events) {
            std::string line = tfhost::fileEventLine(path);
            if (!sink.write(line.data(), line.size())) {
                tfhost::ConvertResult r;
                r.status = tfhost::Status::WriteError;
                r.error = errno;
                return r;
            }
        }
        return tfhost::convertInput(input, convertOptions_, sink);
    }

    // Report a failed file, with the exit status its failure gives.
    void fail(const std::string &path, const tfhost::ConvertResult &r) {
        if (r.status == tfhost::Status::Damaged)
            return reporter_.fail(path, tfhost::resultMessage(r), ExitStatus::Damaged);
        if (r.status != tfhost::Status::LowConfidence)
            return reporter_.fail(path, tfhost::resultMessage(r));
        reporter_.fail(path,
                       tfhost::resultMessage(r) + " (" + r.detection.encoding->name +
                           ", confidence " + std::to_string(r.detection.confidence) + ")",
                       ExitStatus::LowConfidence);
    }

    // Count the file done and report it; a write error is the caller's to report.
    void finish(const std::string &path, const tfhost::ConvertResult &r) {
        reporter_.fileDone(r.bytesIn);
        if (r.status == tfhost::Status::WriteError) return;
        if (r.status != tfhost::Status::Ok) return fail(path, r);
        if (options_.verbose) report(path, r);
    }

    // "FILE: ENCODING (why; confidence N, runner-up R), file type T"
    void report(const std::string &path, const tfhost::ConvertResult &r) {
        const tfhost::Detection &d = r.detection;
        std::string line = path + ": " + d.encoding->name + " (" +
                           (d.reason == "named" ? "named with -e" : d.reason) + "; confidence " +
                           std::to_string(d.confidence);
        if (d.runnerUp != nullptr) line += std::string(", runner-up ") + d.runnerUp->name;
        line += "), file type " + std::to_string(r.fileType);
        if (r.filterChoseUnicode) line += "; the filter found Unicode in its first bytes";
        if (r.empty) line += "; empty";
        if (r.damage != 0) line += "; " + damageText(r);
        reporter_.say(line);
    }

    const Options &options_;
    Reporter &reporter_;
    tfhost::ConvertOptions convertOptions_;
};

// Every input into its own file below the output folder, o.jobs at a time.
ExitStatus convertIntoFolder(const Options &o, const Plan &plan, Reporter &reporter) {
    if (!makeFolders(o.outputDir)) {
        reporter.fail(o.outputDir, std::strerror(errno));
        return reporter.exitStatus();
    }
    Conversion conversion(o, reporter);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < plan.files.size();)
            conversion.convertToFile(plan.files[i]);
    };
    std::vector<std::thread> workers;
    for (int j = 1; j < o.jobs && static_cast<size_t>(j) < plan.files.size(); ++j)
        workers.emplace_back(work);
    work();
    for (std::thread &t : workers)
        t.join();
    return reporter.exitStatus();
}

// Every input, one after another, into the -o file: written whole, and only
// when every input converted.
ExitStatus convertIntoOneFile(const Options &o, const Plan &plan, Reporter &reporter) {
    tfhost::AtomicOutput out;
    if (!out.open(o.output)) {
        reporter.fail(o.output, std::strerror(errno));
        return reporter.exitStatus();
    }
    reportLeftovers(o, reporter, out);
    Conversion conversion(o, reporter);
    for (const PlannedFile &f : plan.files) {
        tfhost::ConvertResult r = conversion.convert(f.input, out);
        if (r.status == tfhost::Status::WriteError) {
            reporter.fail(o.output, std::strerror(r.error));
            return reporter.exitStatus();
        }
    }
    if (reporter.exitStatus() != ExitStatus::Ok) {
        if (!out.writesInPlace())
            reporter.say(o.output + ": Left as it was, since an input failed");
        return reporter.exitStatus();
    }
    if (!out.commit()) reporter.fail(o.output, std::strerror(errno));
    return reporter.exitStatus();
}

ExitStatus convertToStandardOutput(const Options &o, const Plan &plan, Reporter &reporter) {
    Conversion conversion(o, reporter);
    tfhost::FdSink out(STDOUT_FILENO);
    for (const PlannedFile &f : plan.files) {
        tfhost::ConvertResult r = conversion.convert(f.input, out);
        if (r.status == tfhost::Status::WriteError) {
            endOnBrokenPipe(r.error);
            reporter.fail("standard output", std::strerror(r.error));
            break;
        }
    }
    return reporter.exitStatus();
}

ExitStatus finishStandardOutput(ExitStatus status);

ExitStatus convertAll(const Options &o) {
    Plan plan;
    std::vector<std::string> faults;
    if (!planConversions(o, &plan, &faults)) {
        for (const std::string &fault : faults)
            std::fprintf(stderr, "textfilter: %s\n", fault.c_str());
        return ExitStatus::Usage;
    }
    // An interrupted run leaves no temporary file behind.
    tfhost::removePendingOutputsOnSignals();
    Reporter reporter(plan, !o.outputDir.empty());
    if (o.detect) {
        Conversion conversion(o, reporter);
        for (const PlannedFile &f : plan.files)
            conversion.detect(f.input);
        return finishStandardOutput(reporter.exitStatus());
    }
    if (!o.outputDir.empty()) return convertIntoFolder(o, plan, reporter);
    if (!o.output.empty()) return convertIntoOneFile(o, plan, reporter);
    return convertToStandardOutput(o, plan, reporter);
}

// Standard output once the text is written: a failure, with a message, when
// it could not take it all.
ExitStatus finishStandardOutput(ExitStatus status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    int error = errno;
    endOnBrokenPipe(error);
    std::fprintf(stderr, "textfilter: standard output: %s\n", std::strerror(error));
    return worseExitStatus(status, ExitStatus::Failed);
}

// A standard descriptor the command was started without would go to the
// first file it opens, and text meant for it (messages, for standard error)
// would land in that file. Each one missing is opened on /dev/null the other
// way round, so that it still fails as a closed one does (EBADF) but holds
// its number.
bool holdStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (null == -1) return false;
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (!holdStandardDescriptors()) return exitCode(ExitStatus::Failed);
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "textfilter: %s\n", error.c_str());
        std::fprintf(stderr, "usage: textfilter [options] FILE...  (see textfilter --help)\n");
        return exitCode(ExitStatus::Usage);
    }
    if (options.help) {
        printUsage(stdout);
        return exitCode(finishStandardOutput(ExitStatus::Ok));
    }
    if (options.version) {
        std::printf("textfilter %s (filter built %s)\n", kVersion,
                    tfhost::filterBuildStamp().c_str());
        return exitCode(finishStandardOutput(ExitStatus::Ok));
    }
    if (options.info) return exitCode(finishStandardOutput(printInfo()));
    if (options.inputs.empty()) {
        std::fprintf(stderr, "textfilter: no input files (see textfilter --help)\n");
        return exitCode(ExitStatus::Usage);
    }
    applyFilterOptions(options);
    return exitCode(convertAll(options));
}
