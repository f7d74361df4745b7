// textfilter: the reference host command. Turns text files in any encoding
// the filter reads into UTF-8, or lists every call the filter makes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "exit_status.h"
#include "listing.h"
#include "name_quoting.h"
#include "options.h"
#include "output/in_place.h"
#include "output_plan.h"
#include "reporter.h"
#include "tfhost.h"

namespace {

const char kVersion[] = "0.1.0";
// The filter's input buffer unless --buffer-kb says otherwise: large enough
// that reading costs few system calls.
const uint32_t kDefaultBufferKiB = 64;

// The encodings of the host's table that a file type stands for.
std::string encodingsOfFileType(uint16_t id) {
    std::string names;
    for (const tfhost::Encoding &e : tfhost::encodings())
        if (e.fileId == id) names += (names.empty() ? "" : ", ") + std::string(e.name);
    return names;
}

ExitStatus printInfo() {
    std::printf("save record size: %u bytes [info 1]\n", tfhost::filterInfo16(VWINFO_SAVE_SIZE));
    std::printf("routine table: %u slots [info 2]\n", tfhost::filterInfo16(2));
    std::printf("values of no documented use [info 3, 4, 5, 10, 11; 12, 13]:");
    for (uint32_t id : {3u, 4u, 5u, 10u, 11u})
        std::printf(" %u", tfhost::filterInfo16(id));
    std::printf("; 0x%08X 0x%08X\n", tfhost::filterInfo32(12), tfhost::filterInfo32(13));
    std::printf("file types: %u [info 6 and 7], with the encodings read as each\n",
                tfhost::filterInfo16(VWINFO_FILE_COUNT));
    for (uint16_t id : tfhost::filterFileTypes()) {
        std::string names = encodingsOfFileType(id);
        std::printf("  %s%s%s\n", tfhost::fileTypeLabel(id).c_str(), names.empty() ? "" : ": ",
                    names.c_str());
    }
    std::printf("built: %s [info 8 and 9]\n", tfhost::filterBuildStamp().c_str());
    return ExitStatus::Ok;
}

// Every encoding's name, one a line; as JSON, one object a line with its
// aliases, what it is and the file type passed to the filter for it.
ExitStatus printEncodings(bool json) {
    for (const tfhost::Encoding &e : tfhost::encodings()) {
        if (!json) {
            std::printf("%s\n", e.name);
            continue;
        }
        std::string aliases;
        for (const char *at = e.aliases; *at != '\0';) {
            size_t length = std::strcspn(at, " ");
            if (length > 0)
                aliases +=
                    (aliases.empty() ? "" : ",") + tfhost::jsonString(std::string(at, length));
            at += length + (at[length] == ' ' ? 1 : 0);
        }
        std::printf("{\"name\":%s,\"aliases\":[%s],\"label\":%s,\"file_type\":%u}\n",
                    tfhost::jsonString(e.name).c_str(), aliases.c_str(),
                    tfhost::jsonString(e.label).c_str(), e.fileId);
    }
    return ExitStatus::Ok;
}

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
        reporter.say(path +
                     ": Left in place: named like a temporary output, but not marked as one");
}

// "damage: 3 U+FFFD for bytes it could not read, the first at byte 120".
std::string damageText(const tfhost::ConvertResult &r) {
    std::string text =
        "damage: " + std::to_string(r.damage) + " U+FFFD for bytes it could not read";
    if (r.firstDamage >= 0)
        text += std::string(r.damage == 1 ? ", at" : ", the first at") + " byte " +
                std::to_string(r.firstDamage);
    return text;
}

// "confidence N", or where the guess fell below --min-confidence and the
// fallback is read, "fallback: GUESS, confidence N, below M".
std::string confidenceText(const tfhost::Detection &d, const Options &o) {
    std::string confidence = "confidence " + std::to_string(d.confidence);
    if (d.shortGuess == nullptr) return confidence;
    return std::string("fallback: ") + d.shortGuess->name + ", confidence " +
           std::to_string(d.shortGuessConfidence) + ", below " + std::to_string(o.minConfidence);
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
        convertOptions_.identify.streamReadAhead = o.streamReadAhead;
        convertOptions_.minConfidence = o.minConfidence;
        convertOptions_.fallback = o.fallback;
        convertOptions_.mixedWith = o.mixedWith;
        convertOptions_.filter.bufferKiB = o.bufferKb != 0 ? o.bufferKb : kDefaultBufferKiB;
        convertOptions_.filter.textFlags = o.formfeedAsNul ? TF_FORMFEED_AS_NUL : 0;
        convertOptions_.lineEnds = o.lineEnds;
        convertOptions_.keepBom = o.keepBom;
    }

    // What path's encoding is, as --detect asks, converting nothing: its line
    // of the listing ("FILE: ENCODING (confidence N)"), or "" when it failed.
    std::string detect(const std::string &path) {
        tfhost::ConvertResult r = tfhost::identifyFile(tfhost::Source::path(path), convertOptions_);
        reporter_.fileDone();
        std::string line = options_.json ? tfhost::detectionJson(path, r) : "";
        if (r.status != tfhost::Status::Ok) {
            fail(path, r);
            return line;
        }
        if (!options_.json && r.empty) {
            line = quoteName(path) + ": empty\n";
        } else if (!options_.json) {
            line = quoteName(path) + ": " + r.detection.encoding->name + " (" +
                   confidenceText(r.detection, options_) + ")\n";
            if (options_.all)
                for (size_t i = 1; i < r.detection.candidates.size(); ++i) {
                    const tfhost::Candidate &c = r.detection.candidates[i];
                    line += std::string("  ") + c.encoding->name + " (confidence " +
                            std::to_string(c.confidence) + (c.language != nullptr ? ", " : "") +
                            (c.language != nullptr ? c.language : "") + ")\n";
                }
        }
        if (options_.verbose) report(path, r);
        return line;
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
            reporter_.fileDone();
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

    // Replace f.input by its text, written whole or not at all, the original
    // kept as its backup first under --backup. A file that already holds only
    // UTF-8 is left as it was unless forced, so a second run changes nothing.
    void convertInPlace(const PlannedFile &f) {
        if (!options_.force) {
            int utf8 = tfhost::holdsOnlyUtf8(f.input);
            if (utf8 != 0) {
                reporter_.fileDone();
                if (utf8 < 0) return reporter_.fail(f.input, std::strerror(errno));
                if (options_.verbose)
                    reporter_.say(f.input +
                                  ": Left as it was: already UTF-8 (--force converts it)");
                return;
            }
        }
        std::unique_ptr<tfhost::InputFile> input;
        tfhost::ConvertResult r;
        r.status = tfhost::openInput(tfhost::Source::path(f.input), &input, &r.error);
        if (r.status != tfhost::Status::Ok) return finish(f.input, r);
        tfhost::AtomicOutput out;
        if (!out.open(f.input)) {
            int error = errno;
            reporter_.fileDone();
            return reporter_.fail(f.input, std::strerror(error));
        }
        reportLeftovers(options_, reporter_, out);
        r = convertOpen(f.input, *input, out);
        finish(f.input, r);
        if (r.status == tfhost::Status::WriteError)
            return reporter_.fail(f.input, std::strerror(r.error));
        if (r.status != tfhost::Status::Ok) return;
        bool committed = options_.backupSuffix.empty()
                             ? out.commit()
                             : out.commit(f.input + options_.backupSuffix);
        if (!committed) reporter_.fail(f.input, std::strerror(errno));
    }

  private:
    tfhost::ConvertResult convertOpen(const std::string &path, tfhost::InputFile &input,
                                      tfhost::Sink &to) {
        ProgressSink progress(to, input, reporter_);
        tfhost::Sink &sink = progress;
        tfhost::ConvertResult r;
        // The events of each file open with its name.
        if (options_.events) {
            std::string line = tfhost::fileEventLine(path);
            if (!sink.write(line.data(), line.size())) {
                r.status = tfhost::Status::WriteError;
                r.error = errno;
                return r;
            }
        }
        r = tfhost::convertInput(input, convertOptions_, sink);
        progress.finish(r.bytesIn);
        return r;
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
        reporter_.fileDone();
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
        line += "), file type " + tfhost::fileTypeLabel(static_cast<uint16_t>(r.fileType));
        if (r.filterChoseUnicode) line += "; the filter found Unicode in its first bytes";
        if (r.empty) line += "; empty";
        if (r.damage != 0) line += "; " + damageText(r);
        reporter_.say(line);
    }

    const Options &options_;
    Reporter &reporter_;
    tfhost::ConvertOptions convertOptions_;
};

// work(0) to work(count - 1), jobs at a time, until one returns false; what
// the reporter is told of each file comes out in the files' order.
void forEachFile(int jobs, size_t count, Reporter &reporter,
                 const std::function<bool(size_t)> &work) {
    reporter.orderFiles(count);
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto run = [&] {
        for (size_t i; !stop && (i = next++) < count;) {
            reporter.beginFile(i);
            if (!work(i)) stop = true;
            reporter.endFile(i);
        }
    };
    std::vector<std::thread> workers;
    for (int j = 1; j < jobs && static_cast<size_t>(j) < count; ++j)
        workers.emplace_back(run);
    run();
    for (std::thread &t : workers)
        t.join();
    reporter.endAllFiles();
}

// The --detect listing, to standard output or the -o file (written whole),
// o.jobs files identified at a time.
ExitStatus detectAll(const Options &o, const Plan &plan, Reporter &reporter) {
    tfhost::FdSink standardOutput(STDOUT_FILENO);
    tfhost::AtomicOutput file;
    if (!o.output.empty() && !file.open(o.output)) {
        reporter.fail(o.output, std::strerror(errno));
        return reporter.exitStatus();
    }
    tfhost::Sink &out = o.output.empty() ? static_cast<tfhost::Sink &>(standardOutput) : file;
    Listing listing(out, plan.files.size());
    Conversion conversion(o, reporter);
    forEachFile(o.jobs, plan.files.size(), reporter,
                [&](size_t i) { return listing.add(i, conversion.detect(plan.files[i].input)); });
    if (int error = listing.writeError()) {
        if (o.output.empty()) endOnBrokenPipe(error);
        reporter.fail(o.output.empty() ? "standard output" : o.output, std::strerror(error));
    } else if (!o.output.empty() && !file.commit()) {
        reporter.fail(o.output, std::strerror(errno));
    }
    return reporter.exitStatus();
}

// Every input into its own file below the output folder, o.jobs at a time.
ExitStatus convertIntoFolder(const Options &o, const Plan &plan, Reporter &reporter) {
    if (!makeFolders(o.outputDir)) {
        reporter.fail(o.outputDir, std::strerror(errno));
        return reporter.exitStatus();
    }
    Conversion conversion(o, reporter);
    forEachFile(o.jobs, plan.files.size(), reporter, [&](size_t i) {
        conversion.convertToFile(plan.files[i]);
        return true;
    });
    return reporter.exitStatus();
}

// Every input replaced by its own text, o.jobs at a time.
ExitStatus convertInPlace(const Options &o, const Plan &plan, Reporter &reporter) {
    Conversion conversion(o, reporter);
    forEachFile(o.jobs, plan.files.size(), reporter, [&](size_t i) {
        conversion.convertInPlace(plan.files[i]);
        return true;
    });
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

// Whether the text (or the listing) goes into files, where progress on the
// terminal disturbs nobody: not to a terminal, nor through a pipe or a socket
// to a reader that may draw on the same terminal (a pager).
bool writesIntoFiles(const Options &o) {
    if (!o.output.empty() || !o.outputDir.empty() || o.inPlace) return true;
    struct stat st;
    return !isatty(STDOUT_FILENO) && fstat(STDOUT_FILENO, &st) == 0 && !S_ISFIFO(st.st_mode) &&
           !S_ISSOCK(st.st_mode);
}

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
    Reporter reporter(plan.files.size(), plan.totalSize,
                      !o.quiet && writesIntoFiles(o) && isatty(STDERR_FILENO));
    if (o.detect) return detectAll(o, plan, reporter);
    ExitStatus status = o.inPlace              ? convertInPlace(o, plan, reporter)
                        : !o.outputDir.empty() ? convertIntoFolder(o, plan, reporter)
                        : !o.output.empty()    ? convertIntoOneFile(o, plan, reporter)
                                               : convertToStandardOutput(o, plan, reporter);
    // A batch ends with its summary for a person watching, or asked for with -v.
    bool watched = isatty(STDERR_FILENO) || o.verbose;
    if (!o.quiet && watched && plan.files.size() > 1) reporter.say(reporter.summary());
    return status;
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
        std::fprintf(stderr, "usage: textfilter [options] [FILE...]  (see textfilter --help)\n");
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
    if (options.list) return exitCode(finishStandardOutput(printEncodings(options.json)));
    // No file: standard input, as a filter in a pipe reads it.
    if (options.inputs.empty()) options.inputs.push_back("-");
    return exitCode(convertAll(options));
}
