// The filter's speed beside what a user would otherwise run, on the same
// bytes in the same process: ICU and iconv converting to UTF-16, a memchr
// loop that splits lines and widens bytes (what a byte pass-through can
// reach), and memcpy (the memory limit). The filter and each baseline run by
// turns; a row's ratio is the median of the turns' ratios. Prints one table;
// --json FILE writes the same rows.
//
//   textfilter_bench [--json FILE] [--mib N] [--reps N] [--no-e2e] [--corpus TEXT]
//
// --corpus TEXT measures only the corpora whose name holds TEXT.
// --filter-once reads each corpus once through the filter (64 KiB buffer)
// and does nothing else: for counting its instructions (bench/count-instructions).

#include <iconv.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "corpora.h"
#include "e2e.h"
#include "pelmark.h"
#include "textfilter.h"
#include "tfhost.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile uint64_t sink;

// The null host: takes every run, goes on after every break until the end.
bool endSeen = false;

void countRun(const uint16_t *units, uint32_t count, uint32_t, uint32_t, uint32_t) {
    sink = sink + units[count - 1];
}
uint32_t countBreak(uint32_t kind, uint32_t, uint32_t, uint32_t) {
    if (kind != BREAK_END_OF_INPUT) return 0;
    endSeen = true;
    return STOP_ANSWER;
}

template <typename Fn>
void (*routine(Fn fn))(void) {
    return reinterpret_cast<void (*)(void)>(fn);
}

class NullHost : public tfhost::Routines {
  public:
    void install(VwProc *p, const tfhost::FilterApi &api) override {
        endSeen = false;
        uint32_t local = 0;
        api.localUp(0, &local, p);
        api.setSoRtn(SORTN_TEXT_RUN, routine(countRun), p);
        api.setSoRtn(SORTN_BREAK, routine(countBreak), p);
    }
    bool sawEnd() const override { return endSeen; }
};

// Read the whole corpus through the filter's entry points.
void runFilter(const Corpus &c, tfhost::BufferFile &file) {
    file.position = 0;
    NullHost host;
    tfhost::StreamDriver driver(&file.ops, {c.fileId, c.charset}, host);
    while (driver.readOnce()) {
    }
}

const size_t kChunk = 1 << 16;

uint64_t runIcu(const Corpus &c) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(c.icuName.c_str(), &err);
    std::vector<UChar> out(kChunk);
    const char *src = c.bytes.data();
    const char *end = src + c.bytes.size();
    uint64_t units = 0;
    while (true) {
        UChar *target = out.data();
        err = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &target, out.data() + out.size(), &src, end, nullptr, true, &err);
        units += static_cast<uint64_t>(target - out.data());
        if (err != U_BUFFER_OVERFLOW_ERROR) break;
    }
    ucnv_close(cnv);
    return units;
}

uint64_t runIconv(const Corpus &c) {
    iconv_t cd = iconv_open("UTF-16LE", c.iconvName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    std::vector<char> out(kChunk * 2);
    char *src = const_cast<char *>(c.bytes.data());
    size_t left = c.bytes.size();
    uint64_t bytes = 0;
    while (left > 0) {
        char *dst = out.data();
        size_t room = out.size();
        size_t r = iconv(cd, &src, &left, &dst, &room);
        bytes += out.size() - room;
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ++src;  // skip what it cannot convert
            --left;
        }
    }
    iconv_close(cd);
    return bytes / 2;
}

// Split lines with memchr and widen each byte to 16 bits.
uint64_t runMemchrWiden(const Corpus &c) {
    static uint16_t line[1 << 16];
    const char *p = c.bytes.data();
    const char *end = p + c.bytes.size();
    uint64_t sum = 0;
    while (p < end) {
        const char *nl =
            static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *stop = nl ? nl : end;
        size_t n = std::min<size_t>(static_cast<size_t>(stop - p), sizeof line / 2);
        for (size_t i = 0; i < n; ++i)
            line[i] = static_cast<uint8_t>(p[i]);
        sum += n ? line[n - 1] : 0;
        p = nl ? nl + 1 : end;
    }
    return sum;
}

uint64_t runMemcpy(const Corpus &c) {
    static std::vector<char> copy;
    copy.resize(c.bytes.size());
    std::memcpy(copy.data(), c.bytes.data(), c.bytes.size());
    return static_cast<uint64_t>(copy[copy.size() / 2]);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// MB/s of one run.
double timeRun(size_t bytes, const std::function<void()> &run) {
    auto start = Clock::now();
    run();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(bytes) / seconds / 1e6;
}

struct Pair {
    double filter;    // median MB/s
    double baseline;  // median MB/s
    double ratio;     // median of the ratios of runs side by side
};

// The filter and a baseline run by turns, reps times each after one warm-up
// of each: a machine whose speed drifts moves both runs of a turn alike, so
// the median of the turns' ratios holds steadier than a ratio of medians.
Pair sideBySide(size_t bytes, int reps, const std::function<void()> &filter,
                const std::function<void()> &baseline) {
    filter();
    baseline();
    std::vector<double> ours, theirs, ratios;
    for (int i = 0; i < reps; ++i) {
        ours.push_back(timeRun(bytes, filter));
        theirs.push_back(timeRun(bytes, baseline));
        ratios.push_back(ours.back() / theirs.back());
    }
    return {median(ours), median(theirs), median(ratios)};
}

double targetFor(const std::string &corpus, const std::string &baseline, bool smallBuffer) {
    if (smallBuffer) return 0;
    if (baseline == "ICU") {
        if (corpus.find("UTF-8") != std::string::npos) return 1.5;
        if (corpus.find("UTF-16LE") != std::string::npos) return 1.0;
        if (corpus.find("Shift-JIS") != std::string::npos) return 5.0;
        if (corpus.find("EBCDIC") != std::string::npos) return 1.0;
    }
    if (baseline == "memchr+widen" && corpus.find("windows-1252") != std::string::npos) return 0.75;
    return 0;
}

void setBufferKb(uint32_t kib) {
    if (kib == 0) {
        UTClearGlobalOption(OPT_BUFFER_KB);
    } else {
        UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);
    }
}

std::string jsonNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string ratioText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// The processor's model, as the kernel reports it.
std::string processorName() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
            return line.substr(line.find(':') + 2);
    return "processor not named";
}

}  // namespace

int main(int argc, char **argv) {
    std::string jsonPath;
    size_t mib = 32;
    int reps = 5;
    bool e2e = true;
    bool inProcess = true;
    bool keep = false;
    bool filterOnce = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json" && i + 1 < argc)
            jsonPath = argv[++i];
        else if (a == "--mib" && i + 1 < argc)
            mib = std::stoul(argv[++i]);
        else if (a == "--reps" && i + 1 < argc)
            reps = std::stoi(argv[++i]);
        else if (a == "--no-e2e")
            e2e = false;
        else if (a == "--e2e")
            inProcess = false;
        else if (a == "--keep-files")
            keep = true;
        else if (a == "--filter-once")
            filterOnce = true;
        else if (a == "--corpus" && i + 1 < argc)
            only = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: textfilter_bench [--json FILE] [--mib N] [--reps N] [--no-e2e | "
                         "--e2e] [--corpus TEXT] [--keep-files] [--filter-once]\n");
            return 2;
        }
    }
    std::vector<Corpus> corpora = inProcess ? makeCorpora(mib << 20) : std::vector<Corpus>();
    std::vector<Row> rows;
    for (const Corpus &c : corpora) {
        if (c.name.find(only) == std::string::npos) continue;
        tfhost::BufferFile file(c.bytes);
        size_t n = c.bytes.size();
        auto filter = [&] { runFilter(c, file); };
        if (filterOnce) {
            setBufferKb(64);
            filter();
            continue;
        }
        for (uint32_t kib : {64u, 0u}) {
            setBufferKb(kib);
            std::string name = c.name + (kib ? "" : " (2 KiB buffer)");
            bool small = kib == 0;
            auto add = [&](const char *baseline, const std::function<void()> &run) {
                Pair m = sideBySide(n, reps, filter, run);
                rows.push_back({name, m.filter, baseline, m.baseline, m.ratio,
                                targetFor(c.name, baseline, small)});
            };
            add("ICU", [&] { sink = runIcu(c); });
            if (small) continue;
            add("iconv", [&] { sink = runIconv(c); });
            if (c.lineBased) add("memchr+widen", [&] { sink = runMemchrWiden(c); });
            add("memcpy", [&] { sink = runMemcpy(c); });
        }
    }
    setBufferKb(0);
    if (filterOnce) return 0;
    if (e2e) endToEndRows(BENCH_FILES_DIR, reps, only, keep, &rows);

    std::printf("%-52s %10s  %-24s %10s %7s %7s\n", "corpus", "filter", "baseline", "baseline",
                "ratio", "target");
    std::printf("%-52s %10s  %-24s %10s %7s %7s\n", "", "MB/s", "", "MB/s", "", "");
    for (const Row &r : rows) {
        double ratio = r.ratio;
        std::string target =
            r.target > 0 ? jsonNumber(r.target) + (ratio >= r.target ? " ok" : " NO") : "-";
        std::printf("%-52s %10.0f  %-24s %10.0f %7.2f %7s\n", r.name.c_str(), r.filter,
                    r.baseline.c_str(), r.baselineSpeed, ratio, target.c_str());
    }
    std::printf("(%s, %u hardware threads; medians of %d turns on %zu MiB corpora)\n",
                processorName().c_str(), std::thread::hardware_concurrency(), reps, mib);
    if (!jsonPath.empty()) {
        std::ofstream out(jsonPath);
        out << "[\n";
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row &r = rows[i];
            out << "  {\"name\": " << tfhost::jsonString(r.name)
                << ", \"filter_mb_s\": " << jsonNumber(r.filter)
                << ", \"baseline\": " << tfhost::jsonString(r.baseline)
                << ", \"baseline_mb_s\": " << jsonNumber(r.baselineSpeed)
                << ", \"ratio\": " << ratioText(r.ratio)
                << ", \"target\": " << (r.target > 0 ? jsonNumber(r.target) : "null") << "}"
                << (i + 1 < rows.size() ? "," : "") << "\n";
        }
        out << "]\n";
    }
    return 0;
}
