#include "e2e.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "corpora.h"
#include "tfhost.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
// These sizes are also spelled out in the row names below, so change both together.
const size_t kFileBytes = 64u << 20;
const size_t kJobFiles = 60;
const size_t kJobFileBytes = 8u << 20;

// Takes a copy to sort, so the caller's order stays. v must not be empty; of an even number it
// gives the upper middle value, the third of four.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds one run of argv takes, its standard input from inputPath and its
// output to outputPath, a fresh file unless it is /dev/null; negative when it
// cannot be run or fails.
double runSeconds(const std::vector<std::string> &argv, const std::string &inputPath = "/dev/null",
                  const std::string &outputPath = "/dev/null") {
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    if (outputPath != "/dev/null") std::remove(outputPath.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    auto start = Clock::now();
    pid_t pid;
    int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The stream closes on return, so the bytes have left its buffer before a command opens the file.
void writeBytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Timed {
    double ours, theirs, ratio;  // median seconds, and the median of theirs/ours
};

// Ours and each peer by turns: one warm-up of each, then reps turns; the
// peers' standard output to output, and the file ours writes (oursOutput,
// when it names one) removed before each of its runs, so that each writes a
// fresh file as the peers do.
std::vector<Timed> byTurns(int reps, const std::vector<std::string> &ours,
                           const std::vector<std::vector<std::string>> &peers,
                           const std::string &input = "/dev/null",
                           const std::string &output = "/dev/null",
                           const std::string &oursOutput = "") {
    auto runOurs = [&] {
        if (!oursOutput.empty()) std::remove(oursOutput.c_str());
        return runSeconds(ours, input);
    };
    runOurs();
    for (const auto &p : peers)
        runSeconds(p, input, output);
    std::vector<double> mine;
    std::vector<std::vector<double>> theirs(peers.size()), ratios(peers.size());
    for (int i = 0; i < reps; ++i) {
        double t = runOurs();
        mine.push_back(t);
        for (size_t k = 0; k < peers.size(); ++k) {
            double u = runSeconds(peers[k], input, output);
            theirs[k].push_back(u);
            ratios[k].push_back(t > 0 && u > 0 ? u / t : 0);
        }
    }
    std::vector<Timed> out;
    for (size_t k = 0; k < peers.size(); ++k)
        out.push_back({median(mine), median(theirs[k]), median(ratios[k])});
    return out;
}

std::string outputRoot(const std::string &dir) {
    struct stat st;
    // st is read only after stat has succeeded.
    return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : dir;
}

// "UTF-8, English" -> "utf-8-english.txt".
std::string fileName(const std::string &corpus) {
    std::string name;
    for (char c : corpus) {
        if (c == ',') continue;
        // The cast matters: tolower is undefined for a negative char.
        name += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name + ".txt";
}

// Takes the filter's runs through the plain and the fast form of a decoder
// and compares what they give, a megabyte at a time.
class TwinCheck : public tfhost::Listener {
  public:
    void textRun(const uint16_t *units, uint32_t count, uint32_t charset) override {
        plainDecoder_.appendRun(units, count, charset, plain_);
        // The fast form writes through a pointer, so the string is first grown by the most the run
        // can need, then cut back to the end pointer that decodeRun returns.
        size_t at = fast_.size();
        fast_.resize(at + tfhost::TextDecoder::maxBytes(count));
        fast_.resize(static_cast<size_t>(fastDecoder_.decodeRun(units, count, charset, &fast_[at]) -
                                         fast_.data()));
        // Comparing as it goes keeps both buffers near a megabyte instead of holding the whole
        // file's output twice.
        if (plain_.size() >= (1u << 20)) compare();
    }
    // The character itself adds nothing to either buffer; both decoders are just finished at the
    // same point.
    void specialChar(uint32_t) override { finish(); }
    uint32_t breakChunk(uint32_t kind) override {
        finish();
        return kind == BREAK_END_OF_INPUT ? STOP_ANSWER : 0;
    }
    // compare leaves at least one string empty, so the two are equal here only if neither has
    // bytes left over, that is, if the total lengths agree.
    bool same() {
        compare();
        return same_ && plain_ == fast_;
    }

  private:
    void finish() {
        plainDecoder_.finish(plain_);
        size_t at = fast_.size();
        fast_.resize(at + tfhost::TextDecoder::maxBytes(0));
        fast_.resize(static_cast<size_t>(fastDecoder_.finish(&fast_[at]) - fast_.data()));
    }
    void compare() {
        // One form may be ahead of the other, so only the common length is compared and the rest
        // waits. With 1,048,600 and 1,048,597 bytes, 3 stay in plain_ for the next call. A
        // mismatch sticks in same_ to the end.
        size_t n = std::min(plain_.size(), fast_.size());
        if (plain_.compare(0, n, fast_, 0, n) != 0) same_ = false;
        plain_.erase(0, n);
        fast_.erase(0, n);
    }
    tfhost::TextDecoder plainDecoder_, fastDecoder_;
    std::string plain_, fast_;
    bool same_ = true;
};

// Whether the fast writer's bytes are the plain writer's on this file.
bool fastMatchesPlain(const WebCorpus &c) {
    const tfhost::Encoding *e = tfhost::findEncoding(c.textfilterName);
    tfhost::BufferFile file(c.bytes.data(), c.bytes.size());
    TwinCheck check;
    tfhost::runStream(&file.ops, {e->fileId, e->charsetId, e->charsetId}, check);
    return check.same();
}

// The encodings the filter reads itself are to run at twice the peers' speed
// at least (UTF-8 English at three times iconv's); the rest, which the host
// transcodes first, have no target.
double targetFor(const WebCorpus &c) {
    const char *const targeted[] = {"utf-8", "utf-16le",     "shift_jis",   "euc-jp",
                                    "gbk",   "windows-1251", "windows-949", "ibm037"};
    // Compared letter for letter with textfilterName, so the spelling must follow makeWebCorpora.
    for (const char *name : targeted)
        if (c.textfilterName == name) return 2.0;
    return 0;
}

double mbps(size_t bytes, double seconds) {
    // A median time of a failed command is negative and shows as 0. 67,108,864 bytes in 0.05 s
    // come to about 1342 MB/s.
    return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

void conversionRows(const std::string &dir, int reps, const std::string &only, bool keep,
                    std::vector<Row> *rows) {
    for (const WebCorpus &c : makeWebCorpora(kFileBytes)) {
        std::string name = "textfilter, " + c.name + ", 64 MiB";
        if (name.find(only) == std::string::npos) continue;
        std::string path = dir + "/" + fileName(c.name);
        writeBytes(path, c.bytes);
        std::printf("%s: the fast decoder's bytes are the plain one's: %s\n", c.name.c_str(),
                    fastMatchesPlain(c) ? "yes" : "NO");
        // Each command writes a fresh file beside the input; the copy copies
        // the larger of the input and its UTF-8 text through user space, as a
        // converter that reads and writes once at least must.
        std::string output = path + ".out", copied = path + ".copy";
        runSeconds({TEXTFILTER_COMMAND, "-e", c.textfilterName, "-o", output, path});
        struct stat st;
        size_t outBytes = stat(output.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
        std::string larger = outBytes > c.bytes.size() ? output + ".utf8" : path;
        if (larger != path) std::rename(output.c_str(), larger.c_str());
        std::vector<Timed> t =
            byTurns(reps, {TEXTFILTER_COMMAND, "-e", c.textfilterName, "-o", output, path},
                    {{"iconv", "-f", c.iconvName, "-t", "UTF-8", path},
                     {"uconv", "-f", c.uconvName, "-t", "UTF-8", path},
                     {"cat", larger}},
                    "/dev/null", copied, output);
        if (!keep) std::remove(path.c_str());
        for (const std::string &scratch : {output, copied, path + ".out.utf8"})
            std::remove(scratch.c_str());
        double target = targetFor(c);
        double iconvTarget = c.name == "UTF-8, English" ? 3.0 : target;
        size_t n = c.bytes.size();
        rows->push_back({name, mbps(n, t[0].ours), "iconv -f " + c.iconvName, mbps(n, t[0].theirs),
                         t[0].ratio, iconvTarget});
        rows->push_back({name, mbps(n, t[1].ours), "uconv -f " + c.uconvName, mbps(n, t[1].theirs),
                         t[1].ratio, target});
        // The copy's time over the command's: 1 / (command ÷ copy).
        rows->push_back(
            {name, mbps(n, t[2].ours), "cat (copy)", mbps(n, t[2].theirs), t[2].ratio, 0});
    }
}

void jobRows(const std::string &dir, int reps, const std::string &only, bool keep,
             std::vector<Row> *rows) {
    // hardware_concurrency may return 0 when the count is unknown.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::string jobs = std::to_string(cores);
    std::string name = "textfilter -j " + jobs + ", 60 files of 8 MiB";
    if (name.find(only) == std::string::npos) return;
    // The output goes to memory where the machine has a RAM file system, so
    // the disk's write-back does not set the pace.
    std::string in = dir + "/jobs", out = outputRoot(dir) + "/textfilter-bench-jobs-out";
    // The results are ignored because a directory left from an earlier run will do.
    mkdir(in.c_str(), 0777);
    mkdir(out.c_str(), 0777);
    WebCorpus sjis;
    for (WebCorpus &c : makeWebCorpora(kJobFileBytes))
        if (c.textfilterName == "shift_jis") sjis = std::move(c);
    std::string list;
    std::vector<std::string> files;
    for (size_t i = 0; i < kJobFiles; ++i) {
        files.push_back(in + "/page-" + std::to_string(i) + ".txt");
        writeBytes(files.back(), sjis.bytes);
        // xargs -0 splits at zero bytes. It has to be the character '\0'; the string "\0" would
        // append nothing.
        list += files.back() + '\0';
    }
    std::string listPath = dir + "/jobs.list";
    writeBytes(listPath, list);
    auto command = [&](const std::string &j) {
        std::vector<std::string> argv = {TEXTFILTER_COMMAND, "-e", sjis.textfilterName, "-j", j,
                                         "--output-dir",     out};
        argv.insert(argv.end(), files.begin(), files.end());
        return argv;
    };
    // One process per file, as many at a time as our -j: the row shows what starting a process for
    // each file costs against one process sharing the work.
    std::vector<std::string> xargs = {
        "xargs",        "-0", "-P", jobs, "-n", "1", TEXTFILTER_COMMAND, "-e", sjis.textfilterName,
        "--output-dir", out};
    std::vector<Timed> t = byTurns(reps, command(jobs), {command("1")});
    // Our command is timed again here so that each ratio pairs runs of the same turn. It gets the
    // list on standard input as well, but takes its files from its arguments.
    std::vector<Timed> x = byTurns(reps, command(jobs), {xargs}, listPath);
    size_t n = kJobFiles * sjis.bytes.size();
    // A target of 0 means none: the gain over one job depends on the machine's cores.
    rows->push_back(
        {name, mbps(n, t[0].ours), "textfilter -j 1", mbps(n, t[0].theirs), t[0].ratio, 0});
    rows->push_back({name, mbps(n, x[0].ours), "xargs -P " + jobs + " textfilter",
                     mbps(n, x[0].theirs), x[0].ratio, 1.0});
    // --output-dir keeps each input's path below it: the outputs are a tree.
    std::system(("rm -rf '" + out + "'").c_str());
    // Only the inputs are kept; the outputs are gone by now either way.
    if (keep) return;
    for (const std::string &f : files)
        std::remove(f.c_str());
    std::remove(listPath.c_str());
    // rmdir removes only an empty directory, so it comes after the files.
    rmdir(in.c_str());
}

}  // namespace

void endToEndRows(const std::string &dir, int reps, const std::string &only, bool keep,
                  std::vector<Row> *rows) {
    // Makes just the last part of the path; its parent must exist.
    mkdir(dir.c_str(), 0777);
    conversionRows(dir, reps, only, keep, rows);
    jobRows(dir, reps, only, keep, rows);
}
