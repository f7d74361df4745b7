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
// Bytes looked at to identify a file's encoding.
const size_t kSniffBytes = 64 * 1024;
// The filter's input buffer unless --buffer-kb says otherwise: large enough
// that reading costs few system calls.
const uint32_t kDefaultBufferKiB = 64;
// Progress is shown once the work has taken this long.
const auto kProgressAfter = std::chrono::seconds(1);

uint16_t infoU16(uint32_t id) {
    uint8_t bytes[2] = {0, 0};
    VwGetInfo(bytes, id);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t infoU32(uint32_t id) {
    uint8_t b[4] = {0, 0, 0, 0};
    VwGetInfo(b, id);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

std::string infoText(uint32_t id, size_t bytes) {
    std::string text(bytes, '\0');
    VwGetInfo(&text[0], id);
    return std::string(text.c_str());
}

std::string buildStamp() {
    return infoText(VWINFO_BUILD_DATE, 12) + " " + infoText(VWINFO_BUILD_TIME, 9);
}

// The encodings of the host's table that a file type stands for.
std::string encodingsOfFileType(uint16_t id) {
    std::string names;
    for (const tfhost::Encoding &e : tfhost::encodings())
        if (e.fileId == id) names += (names.empty() ? "" : ", ") + std::string(e.name);
    return names;
}

int printInfo() {
    std::printf("save record size (info 1): %u bytes\n", infoU16(VWINFO_SAVE_SIZE));
    for (uint32_t id : {2u, 3u, 4u, 5u, 10u, 11u})
        std::printf("info %u: %u\n", id, infoU16(id));
    std::printf("info 12: 0x%08X\n", infoU32(12));
    std::printf("info 13: 0x%08X\n", infoU32(13));
    uint16_t count = infoU16(VWINFO_FILE_COUNT);
    std::printf("file types (info 6 and 7): %u\n", count);
    uint8_t ids[2 * VWINFO_FILE_TYPES];
    VwGetInfo(ids, VWINFO_FILE_IDS);
    for (uint16_t i = 0; i < count && i < VWINFO_FILE_TYPES; ++i) {
        uint16_t id = static_cast<uint16_t>(ids[2 * i] | ids[2 * i + 1] << 8);
        std::string names = encodingsOfFileType(id);
        std::printf("  %5u%s%s\n", id, names.empty() ? "" : "  ", names.c_str());
    }
    std::printf("built (info 8 and 9): %s\n", buildStamp().c_str());
    return 0;
}

// An input file, open: a descriptor, or standard input read into memory.
struct Input {
    int fd = -1;
    bool ownsFd = false;
    std::unique_ptr<tfhost::BufferFile> buffer;
    std::unique_ptr<tfhost::FdFile> file;
    ~Input() {
        if (ownsFd) close(fd);
    }
    HostFile *hostFile() { return buffer ? &buffer->ops : &file->ops; }

    // The first bytes, for identification; the position stays where it was.
    std::string head() {
        if (buffer) return buffer->data.substr(0, kSniffBytes);
        std::string bytes(kSniffBytes, '\0');
        ssize_t n = pread(fd, &bytes[0], kSniffBytes, 0);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }
};

std::string describeErrno(int err) {
    switch (err) {
        case ENOENT:
            return "no such file";
        case EACCES:
            return "permission denied";
        case EISDIR:
            return "is a directory";
        default:
            return std::strerror(err);
    }
}

// Open path (or standard input for "-"); an empty string, or why not.
std::string openInput(const std::string &path, Input *in) {
    if (path == "-") {
        struct stat st;
        if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
            in->fd = STDIN_FILENO;
        } else {
            std::string all;
            char chunk[1 << 16];
            ssize_t n;
            while ((n = read(STDIN_FILENO, chunk, sizeof chunk)) > 0)
                all.append(chunk, static_cast<size_t>(n));
            if (n < 0) return describeErrno(errno);
            in->buffer = std::make_unique<tfhost::BufferFile>(std::move(all));
            return "";
        }
    } else {
        in->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in->fd < 0) return describeErrno(errno);
        in->ownsFd = true;
        struct stat st;
        if (fstat(in->fd, &st) != 0) return describeErrno(errno);
        if (S_ISDIR(st.st_mode)) return "is a directory";
    }
    in->file = std::make_unique<tfhost::FdFile>(in->fd);
    return "";
}

std::string baseName(const std::string &path) {
    if (path == "-") return "stdin.txt";
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Converter {
  public:
    explicit Converter(const Options &o) : options_(o) {}

    // Convert one input to out; an empty string, or why it failed.
    std::string convert(const std::string &path, std::FILE *out) {
        Input in;
        std::string failure = openInput(path, &in);
        if (!failure.empty()) return failure;
        tfhost::Guess guess{options_.encoding, "named with -e"};
        if (guess.encoding == nullptr) {
            std::string head = in.head();
            guess =
                tfhost::guessEncoding(reinterpret_cast<const uint8_t *>(head.data()), head.size());
        }
        const tfhost::Encoding *e = guess.encoding;
        tfhost::StreamRequest request;
        request.fileId =
            options_.fileType >= 0 ? static_cast<uint32_t>(options_.fileType) : e->fileId;
        request.fileCharset = e->charsetId;
        request.mappedCharset = e->charsetId;
        tfhost::StreamOutcome outcome;
        bool written;
        if (options_.events) {
            tfhost::EventWriter writer(out, options_.bidi);
            outcome = tfhost::runStream(in.hostFile(), request, writer);
            written = writer.flush();
        } else {
            tfhost::TextWriter writer(out, options_.bidi);
            outcome = tfhost::runStream(in.hostFile(), request, writer);
            written = writer.flush();
        }
        if (outcome.openResult == ERR_EMPTY_FILE) return "empty file";
        if (outcome.openResult == ERR_NO_MEMORY) return "out of memory";
        if (outcome.openResult != 0) return "the filter refused it";
        if (!written || std::fflush(out) != 0) return "cannot write the output";
        if (options_.verbose) report(path, e, guess.reason, outcome);
        return "";
    }

  private:
    void report(const std::string &path, const tfhost::Encoding *e, const std::string &reason,
                const tfhost::StreamOutcome &outcome) {
        std::lock_guard<std::mutex> hold(stderrLock_);
        std::fprintf(stderr, "textfilter: %s: %s (%s), file type %u", path.c_str(), e->name,
                     reason.c_str(),
                     options_.fileType >= 0 ? static_cast<unsigned>(options_.fileType) : e->fileId);
        if (outcome.outputCharset == CS_UNICODE && e->family != tfhost::Family::Unicode)
            std::fprintf(stderr, "; the filter found Unicode in its first bytes");
        std::fprintf(stderr, "\n");
    }

    const Options &options_;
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
    Converter converter(o);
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
                std::FILE *out = std::fopen(target.c_str(), "wb");
                if (out == nullptr) {
                    fail(target, std::strerror(errno));
                    continue;
                }
                std::string why = converter.convert(path, out);
                if (std::fclose(out) != 0 && why.empty()) why = "cannot write the output";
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

    std::FILE *out = stdout;
    if (!o.output.empty()) {
        out = std::fopen(o.output.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "textfilter: %s: %s\n", o.output.c_str(), std::strerror(errno));
            return 1;
        }
    }
    for (const std::string &path : o.inputs) {
        std::string why = converter.convert(path, out);
        if (!why.empty()) fail(path, why);
        progress.fileDone();
    }
    if (out != stdout && std::fclose(out) != 0) {
        std::fprintf(stderr, "textfilter: %s: cannot write the output\n", o.output.c_str());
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
        std::printf("textfilter %s (filter built %s)\n", kVersion, buildStamp().c_str());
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
