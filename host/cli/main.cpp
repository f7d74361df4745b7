// textfilter: the reference host command. Turns text files in any encoding
// the filter reads into UTF-8, or lists every call the filter makes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "options.h"
#include "pelmark.h"
#include "tfhost.h"

namespace {

const char kVersion[] = "0.1.0";
// The filter's input buffer unless --buffer-kb says otherwise: large enough
// that reading costs few system calls.
const uint32_t kDefaultBufferKiB = 64;
// Progress is shown once the work has taken this long.
const auto kProgressAfter = std::chrono::seconds(1);
const char kWriteFailed[] = "cannot write the output";

// The encodings of the host's table that a file type stands for.
std::string encodingsOfFileType(uint16_t id) {
    std::string names;
    for (const tfhost::Encoding &e : tfhost::encodings())
        if (e.fileId == id) names += (names.empty() ? "" : ", ") + std::string(e.name);
    return names;
}

int printInfo() {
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
    return 0;
}

std::string baseName(const std::string &path) {
    if (path == "-") return "stdin.txt";
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int createOutput(const std::string &path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// Converts the command's inputs one at a time, from any thread; says on
// stderr what -v asks for.
class FileConversion {
  public:
    explicit FileConversion(const Options &o) : options_(o) {
        convertOptions_.encoding = o.encoding;
        convertOptions_.fileType = o.fileType;
        convertOptions_.bidi = o.bidi;
        convertOptions_.events = o.events;
    }

    // Convert one input to out; an empty string, or why it failed.
    std::string convert(const std::string &path, int out) {
        tfhost::FdSink sink(out);
        tfhost::ConvertResult r =
            tfhost::convertFile(tfhost::Source::path(path), convertOptions_, sink);
        if (r.status != tfhost::Status::Ok) return tfhost::resultMessage(r);
        if (options_.verbose) report(path, r);
        return "";
    }

  private:
    void report(const std::string &path, const tfhost::ConvertResult &r) {
        std::string reason = options_.encoding != nullptr ? "named with -e" : r.detection.reason;
        std::lock_guard<std::mutex> hold(stderrLock_);
        std::fprintf(stderr, "textfilter: %s: %s (%s), file type %u", path.c_str(),
                     r.detection.encoding->name, reason.c_str(), r.fileType);
        if (r.filterChoseUnicode)
            std::fprintf(stderr, "; the filter found Unicode in its first bytes");
        std::fprintf(stderr, "\n");
    }

    const Options &options_;
    tfhost::ConvertOptions convertOptions_;
    std::mutex stderrLock_;
};

void applyFilterOptions(const Options &o) {
    uint32_t kib = o.bufferKb != 0 ? o.bufferKb : kDefaultBufferKiB;
    UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);
    if (o.formfeedAsNul) {
        uint32_t flags = TF_FORMFEED_AS_NUL;
        UTSetGlobalOption(OPT_TEXT_FLAGS, &flags, sizeof flags);
    }
}

// Shows "[done/total]" on a terminal once the work has taken a while.
class Progress {
  public:
    explicit Progress(size_t total)
        : total_(total),
          start_(std::chrono::steady_clock::now()),
          enabled_(isatty(STDERR_FILENO) && total > 1) {}
    void fileDone() {
        size_t done = ++done_;
        if (!enabled_ || std::chrono::steady_clock::now() - start_ < kProgressAfter) return;
        std::lock_guard<std::mutex> hold(lock_);
        std::fprintf(stderr, "\r[%zu/%zu]", done, total_);
        shown_ = true;
    }
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }

  private:
    size_t total_;
    std::chrono::steady_clock::time_point start_;
    bool enabled_;
    bool shown_ = false;
    std::atomic<size_t> done_{0};
    std::mutex lock_;
};

int convertAll(const Options &o) {
    FileConversion conversion(o);
    std::mutex errorLock;
    std::atomic<bool> anyFailed{false};
    auto fail = [&](const std::string &path, const std::string &why) {
        std::lock_guard<std::mutex> hold(errorLock);
        std::fprintf(stderr, "textfilter: %s: %s\n", path.c_str(), why.c_str());
        anyFailed = true;
    };
    Progress progress(o.inputs.size());

    if (!o.outputDir.empty()) {
        if (mkdir(o.outputDir.c_str(), 0777) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "textfilter: %s: %s\n", o.outputDir.c_str(), std::strerror(errno));
            return 1;
        }
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i; (i = next++) < o.inputs.size();) {
                const std::string &path = o.inputs[i];
                std::string target = o.outputDir + "/" + baseName(path);
                int out = createOutput(target);
                if (out < 0) {
                    fail(target, std::strerror(errno));
                    continue;
                }
                std::string why = conversion.convert(path, out);
                if (close(out) != 0 && why.empty()) why = kWriteFailed;
                if (!why.empty()) {
                    std::remove(target.c_str());
                    fail(path, why);
                }
                progress.fileDone();
            }
        };
        std::vector<std::thread> workers;
        for (int j = 1; j < o.jobs; ++j)
            workers.emplace_back(work);
        work();
        for (std::thread &t : workers)
            t.join();
        return anyFailed ? 1 : 0;
    }

    int out = STDOUT_FILENO;
    if (!o.output.empty()) {
        out = createOutput(o.output);
        if (out < 0) {
            std::fprintf(stderr, "textfilter: %s: %s\n", o.output.c_str(), std::strerror(errno));
            return 1;
        }
    }
    for (const std::string &path : o.inputs) {
        std::string why = conversion.convert(path, out);
        if (!why.empty()) fail(path, why);
        progress.fileDone();
    }
    if (out != STDOUT_FILENO && close(out) != 0) {
        std::fprintf(stderr, "textfilter: %s: %s\n", o.output.c_str(), kWriteFailed);
        return 1;
    }
    return anyFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "textfilter: %s\n", error.c_str());
        std::fprintf(stderr, "usage: textfilter [options] FILE...  (see textfilter --help)\n");
        return 2;
    }
    if (options.help) {
        printUsage(stdout);
        return 0;
    }
    if (options.version) {
        std::printf("textfilter %s (filter built %s)\n", kVersion,
                    tfhost::filterBuildStamp().c_str());
        return 0;
    }
    if (options.info) return printInfo();
    if (options.inputs.empty()) {
        std::fprintf(stderr, "textfilter: no input files (see textfilter --help)\n");
        return 2;
    }
    applyFilterOptions(options);
    return convertAll(options);
}
