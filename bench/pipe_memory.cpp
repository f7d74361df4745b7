// Peak resident memory of the textfilter command reading a pipe: 1 MiB and
// 1 GiB of Shift-JIS text piped into standard input, with the encoding named
// and identified. The stream file object keeps a bounded look-back, so the
// two should be about the same; ASCII piped and identified is read ahead
// before the decision (16 MiB at most), which the large run shows bounded.
// Then the same for a regular file (made in the
// build folder and removed), where the output buffer and the decoding tables
// are all the command holds beyond the filter's.
//
//   textfilter_pipe_memory [--gib N]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const size_t kMiB = 1 << 20;

// A MiB of Shift-JIS text, from the sample repeated.
std::string sjisBlock() {
    std::ifstream in(SAMPLES_DIR "/japanese-sjis.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string line = s.str(), block;
    while (block.size() < kMiB)
        block += line;
    block.resize(kMiB);
    return block;
}

// A MiB of ASCII lines.
std::string asciiBlock() {
    std::string block;
    while (block.size() < kMiB)
        block += "plain ASCII text, read ahead before the decision\n";
    block.resize(kMiB);
    return block;
}

// Pipe mib MiB of block into the command with args; its peak resident KiB,
// or -1 when it failed.
long pipedPeakKiB(const std::vector<std::string> &args, const std::string &block, size_t mib) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(ends[0], 0);
        dup2(null, 1);
        close(ends[0]);
        close(ends[1]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(TEXTFILTER_COMMAND));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(TEXTFILTER_COMMAND, argv.data());
        _exit(127);
    }
    close(ends[0]);
    for (size_t i = 0; i < mib; ++i) {
        size_t done = 0;
        while (done < block.size()) {
            ssize_t n = write(ends[1], block.data() + done, block.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    close(ends[1]);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// Write mib MiB of block to a file and run the command with args and the
// file's path last; its peak resident KiB, or -1 when it failed.
long filePeakKiB(const std::vector<std::string> &args, const std::string &block, size_t mib) {
    mkdir(BENCH_FILES_DIR, 0777);
    const std::string path = BENCH_FILES_DIR "/memory-input.txt";
    {
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < mib; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(TEXTFILTER_COMMAND));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(const_cast<char *>(path.c_str()));
        argv.push_back(nullptr);
        execv(TEXTFILTER_COMMAND, argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    std::remove(path.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

}  // namespace

int main(int argc, char **argv) {
    size_t gib = 1;
    if (argc == 3 && std::string(argv[1]) == "--gib") gib = std::stoul(argv[2]);
    std::signal(SIGPIPE, SIG_IGN);
    std::string sjis = sjisBlock(), ascii = asciiBlock();
    struct Row {
        const char *name;
        std::vector<std::string> args;
        bool file;  // a regular file named last; otherwise a pipe on standard input
        const std::string &block;
    };
    const Row rows[] = {
        {"piped, -e shift_jis", {"-e", "shift_jis", "-"}, false, sjis},
        {"piped, identified", {"-"}, false, sjis},
        {"piped ASCII, identified", {"-"}, false, ascii},
        {"file, -e shift_jis", {"-e", "shift_jis", "-o", "/dev/null"}, true, sjis},
        {"file, identified", {"-o", "/dev/null"}, true, sjis},
    };
    std::printf("%-24s %14s %14s %12s\n", "input", "1 MiB, KiB", "large, KiB", "difference");
    for (const Row &r : rows) {
        auto peak = [&](size_t mib) {
            return r.file ? filePeakKiB(r.args, r.block, mib) : pipedPeakKiB(r.args, r.block, mib);
        };
        long small = peak(1);
        long large = peak(gib * 1024);
        std::printf("%-24s %14ld %14ld %12ld   (large: %zu GiB)\n", r.name, small, large,
                    large - small, gib);
    }
    return 0;
}
