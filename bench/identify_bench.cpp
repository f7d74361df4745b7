// The speed of identification in-process, beside uchardet on the same
// bytes: 20-byte snippets (cut around the first byte beyond ASCII of each
// file) and the first 4 KiB of each file of at least that size. Each
// sample is identified as a whole input; a row is the median, over turns
// by turns with uchardet, of the mean time per sample. Prints one table.
//
//   textfilter_identify_bench [DIR] [--turns N]
//
// DIR defaults to the corpus bench/corpus/make-corpus builds (build/corpus/files).

#include <dirent.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tfhost.h"

namespace {

using Clock = std::chrono::steady_clock;

const size_t kSnippetBytes = 20;
const size_t kPieceBytes = 4096;

std::string readWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> filesIn(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// 20 bytes around the first byte beyond ASCII, or "" when there is none.
std::string snippetOf(const std::string &bytes) {
    size_t at = 0;
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80)
        ++at;
    if (at == bytes.size() || bytes.size() < kSnippetBytes) return "";
    size_t start = at > kSnippetBytes / 2 ? at - kSnippetBytes / 2 : 0;
    return bytes.substr(std::min(start, bytes.size() - kSnippetBytes), kSnippetBytes);
}

volatile int sink;

double microsecondsPerSample(const std::vector<std::string> &samples, bool uchardet) {
    Clock::time_point start = Clock::now();
    for (const std::string &s : samples) {
        if (uchardet) {
            uchardet_t u = uchardet_new();
            uchardet_handle_data(u, s.data(), s.size());
            uchardet_data_end(u);
            sink = sink + static_cast<int>(std::strlen(uchardet_get_charset(u)));
            uchardet_delete(u);
        } else {
            tfhost::Detection d =
                tfhost::identify(reinterpret_cast<const uint8_t *>(s.data()), s.size(), true);
            sink = sink + d.confidence;
        }
    }
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return us / static_cast<double>(samples.size());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir = "build/corpus/files";
    int turns = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--turns") == 0 && i + 1 < argc)
            turns = std::max(1, std::atoi(argv[++i]));
        else
            dir = argv[i];
    }
    std::vector<std::string> snippets, pieces;
    for (const std::string &path : filesIn(dir)) {
        std::string bytes = readWhole(path);
        std::string snippet = snippetOf(bytes);
        if (!snippet.empty()) snippets.push_back(snippet);
        if (bytes.size() >= kPieceBytes) pieces.push_back(bytes.substr(0, kPieceBytes));
    }
    if (snippets.empty() || pieces.empty()) {
        std::fprintf(stderr, "textfilter_identify_bench: no samples in %s\n", dir.c_str());
        return 1;
    }
    // Warm the converters and tables once.
    microsecondsPerSample(snippets, false);
    std::printf("| identification, in-process | samples | textfilter | uchardet alone |\n");
    std::printf("|---|---:|---:|---:|\n");
    const struct {
        const char *name;
        const std::vector<std::string> &samples;
    } rows[] = {{"20 bytes", snippets}, {"4 KiB", pieces}};
    for (const auto &row : rows) {
        std::vector<double> ours, theirs;
        for (int t = 0; t < turns; ++t) {
            ours.push_back(microsecondsPerSample(row.samples, false));
            theirs.push_back(microsecondsPerSample(row.samples, true));
        }
        std::printf("| %s | %zu | %.1f us | %.1f us |\n", row.name, row.samples.size(),
                    median(ours), median(theirs));
    }
    return 0;
}
