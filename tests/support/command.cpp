#include "command.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string scratchDir() {
    static std::string dir;
    if (dir.empty()) {
        char name[] = "/tmp/textfilter-test-XXXXXX";
        dir = mkdtemp(name);
        std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
    }
    return dir;
}

CommandResult runTextfilter(const std::vector<std::string> &args, const std::string &input,
                            bool throughPipe) {
    static int counter = 0;
    std::string base = scratchDir() + "/run" + std::to_string(++counter);
    writeFile(base + ".in", input);
    int pipeEnds[2] = {-1, -1};
    if (throughPipe && pipe(pipeEnds) != 0) return CommandResult{};
    pid_t child = fork();
    if (child == 0) {
        int in = throughPipe ? pipeEnds[0] : open((base + ".in").c_str(), O_RDONLY);
        if (throughPipe) close(pipeEnds[1]);
        int out = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(TEXTFILTER_COMMAND));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(TEXTFILTER_COMMAND, argv.data());
        _exit(127);
    }
    if (throughPipe) {
        close(pipeEnds[0]);
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(pipeEnds[1], input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(pipeEnds[1]);
    }
    CommandResult result;
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.maxResidentKiB = usage.ru_maxrss;
    result.out = readFile(base + ".out");
    result.err = readFile(base + ".err");
    return result;
}
