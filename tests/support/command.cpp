/*
 * Runs the textfilter command in a forked child and gathers what it left behind: exit status or
 * signal, output, errors and peak memory. Input and captured output pass through numbered files in
 * one scratch folder, unless a setting asks for pipes. The parent feeds input first, then reads
 * any piped output, and only then waits for the child and reads the capture files.
 */
#include "command.h"

#include <fcntl.h>
#include <signal.h>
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
        const char *tmp = std::getenv("TMPDIR");
        std::string name =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/textfilter-test-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
        dir = mkdtemp(&name[0]);
        std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
    }
    return dir;
}

namespace {

// The argv entries point into args, which must stay alive until execv replaces the process. Status
// 127 means that execv failed.
[[noreturn]] void execTextfilter(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(TEXTFILTER_COMMAND));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(TEXTFILTER_COMMAND, argv.data());
    _exit(127);
}

// Up to all of bytes; a command that stops reading (strict, at damage) ends
// the writing without a signal.
void writeAllTo(int fd, const std::string &bytes) {
    // An ignored SIGPIPE would survive exec, so this runs only in the parent after the fork, and
    // the old action is put back.
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace

CommandResult runTextfilter(const std::vector<std::string> &args, const std::string &input,
                            bool throughPipe) {
    CommandSetting setting;
    setting.input = input;
    setting.throughPipe = throughPipe;
    return runTextfilter(args, setting);
}

CommandResult runTextfilter(const std::vector<std::string> &args, const CommandSetting &setting) {
    // Numbers each run's files, run1.in, run1.out and run1.err for the first, so a later run does
    // not overwrite them.
    static int counter = 0;
    std::string base = scratchDir() + "/run" + std::to_string(++counter);
    writeFile(base + ".in", setting.input);
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (setting.throughPipe && pipe(inPipe) != 0) return CommandResult{};
    if (setting.readThenClose > 0 && pipe(outPipe) != 0) return CommandResult{};
    pid_t child = fork();
    if (child == 0) {
        int in = setting.throughPipe ? inPipe[0] : open((base + ".in").c_str(), O_RDONLY);
        int out = setting.readThenClose > 0 ? outPipe[1]
                  : setting.stdoutPath.empty()
                      ? open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                      : open(setting.stdoutPath.c_str(), O_WRONLY);
        int err = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Unused pipes are -1 and are skipped here. The child must drop its own copy of inPipe[1],
        // or its standard input would never reach the end.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], in, out, err})
            if (fd > 2) close(fd);
        for (int fd : setting.closed)
            close(fd);
        // Changing folder after the opens keeps a relative stdoutPath or scratch path relative to
        // the test's folder.
        if (!setting.folder.empty() && chdir(setting.folder.c_str()) != 0) _exit(127);
        execTextfilter(args);
    }
    CommandResult result;
    if (setting.throughPipe) {
        // With no reader left in the parent, writing fails once the child is gone instead of
        // blocking on a full pipe.
        close(inPipe[0]);
        writeAllTo(inPipe[1], setting.input);
        close(inPipe[1]);
    }
    if (setting.readThenClose > 0) {
        // The parent's write end must go, or read would not see the end when the command writes
        // less than asked.
        close(outPipe[1]);
        std::string got(setting.readThenClose, '\0');
        size_t done = 0;
        while (done < got.size()) {
            ssize_t n = read(outPipe[0], &got[done], got.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        result.out = got.substr(0, done);
        close(outPipe[0]);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.maxResidentKiB = usage.ru_maxrss;
    // With stdoutPath set no .out file was made, so this yields an empty string.
    if (setting.readThenClose == 0) result.out = readFile(base + ".out");
    result.err = readFile(base + ".err");
    return result;
}

int startTextfilter(const std::vector<std::string> &args, const std::string &folder) {
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        execTextfilter(args);
    }
    return child;
}
