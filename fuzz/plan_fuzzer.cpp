// The command's option parsing and output planning: the input, cut at NUL
// bytes, is the argument list, run in a small scratch tree (files, a folder,
// an output folder, a link loop, a file named like a temporary output), two
// folders deep so that paths with '..' stay inside it (arguments that would
// leave it, absolute ones and three steps up, are skipped). A
// plan that is accepted must keep every output below --output-dir, give no
// two inputs one output, and write over no input (with -o either); under -i,
// the one exception, each output is its own input and no file is one twice.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "options.h"
#include "output_plan.h"

namespace {

const size_t kMaxArguments = 16;

[[noreturn]] void fail(const char *what, const std::string &detail) {
    std::fprintf(stderr, "plan fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

void writeFile(const std::string &path, const char *text) {
    if (FILE *f = std::fopen(path.c_str(), "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

char scratch[] = "/tmp/textfilter-plan-fuzz-XXXXXX";

int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// The scratch tree, made once and removed at exit; the fuzzer runs inside it
// (its own folders must then be named by absolute paths, as scripts/fuzz
// names them).
void enterScratchTree() {
    char *name = mkdtemp(scratch);
    if (name == nullptr) fail("no scratch folder", scratch);
    std::atexit([] { nftw(scratch, removeEntry, 16, FTW_DEPTH | FTW_PHYS); });
    std::string inside = std::string(name) + "/up/here";
    mkdir((std::string(name) + "/up").c_str(), 0755);
    mkdir(inside.c_str(), 0755);
    if (chdir(inside.c_str()) != 0) fail("no scratch folder", inside);
    for (const char *folder : {"in", "in/sub", "out", "out/in"})
        mkdir(folder, 0755);
    for (const char *file : {"a.txt", "in/b.txt", "in/sub/c.txt", "out/in/b.txt",
                             "in/.textfilter-4194305-abcdef-notes.txt"})
        writeFile(file, "text\n");
    if (symlink("..", "in/sub/loop") != 0 || symlink("a.txt", "link.txt") != 0)
        fail("no links", name);
}

// An argument that may name a path outside the scratch tree: an absolute
// one, or one that steps up more than the two folders the fuzzer runs in.
bool leavesScratchTree(const std::string &argument) {
    if (argument.find('/') == 0 || argument.find("=/") != std::string::npos) return true;
    int up = 0;
    for (size_t at = argument.find(".."); at != std::string::npos; at = argument.find("..", at + 2))
        ++up;
    return up > 2;
}

// A regular file's device and inode; zeros for anything else.
std::pair<dev_t, ino_t> fileId(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {0, 0};
    return {st.st_dev, st.st_ino};
}

// What lies below the output folder in output: no ".." step out of it.
bool staysBelow(const std::string &output, const std::string &folder) {
    if (output.compare(0, folder.size(), folder) != 0) return false;
    std::string rest = "/" + output.substr(folder.size()) + "/";
    return rest.find("/../") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool entered = (enterScratchTree(), true);
    (void)entered;
    std::vector<std::string> arguments{"textfilter"};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() <= kMaxArguments; ++i) {
        if (data[i] != 0) {
            current += static_cast<char>(data[i]);
            continue;
        }
        arguments.push_back(current);
        current.clear();
    }
    if (arguments.size() <= kMaxArguments) arguments.push_back(current);
    for (const std::string &a : arguments)
        if (leavesScratchTree(a)) return 0;
    std::vector<char *> argv;
    for (std::string &a : arguments)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    Options o;
    std::string error;
    if (!parseOptions(static_cast<int>(arguments.size()), argv.data(), &o, &error)) {
        if (error.empty()) fail("a refusal without a message", arguments[1]);
        return 0;
    }
    Plan plan;
    std::vector<std::string> messages;
    if (!planConversions(o, &plan, &messages)) {
        if (messages.empty()) fail("a refused plan without a message", arguments[1]);
        return 0;
    }
    std::set<std::string> outputs;
    std::set<std::pair<dev_t, ino_t>> inputs;
    for (const PlannedFile &f : plan.files)
        if (f.input != "-") inputs.insert(fileId(f.input));
    std::pair<dev_t, ino_t> single = fileId(o.output);
    if (!o.output.empty() && single.second != 0 && inputs.count(single))
        fail("-o names an input", o.output);
    if (o.inPlace) {
        std::set<std::pair<dev_t, ino_t>> replaced;
        for (const PlannedFile &f : plan.files) {
            if (!f.output.empty() && f.output != f.input)
                fail("an in-place output that is not its input", f.output);
            std::pair<dev_t, ino_t> id = fileId(f.input);
            if (id.second != 0 && !replaced.insert(id).second)
                fail("one file replaced twice", f.input);
        }
        return 0;
    }
    for (const PlannedFile &f : plan.files) {
        if (o.outputDir.empty()) {
            if (!f.output.empty()) fail("an output without --output-dir", f.output);
            continue;
        }
        if (f.output.empty()) continue;
        if (!staysBelow(f.output, o.outputDir)) fail("an output outside the folder", f.output);
        if (!outputs.insert(f.output).second) fail("two inputs onto one output", f.output);
        std::pair<dev_t, ino_t> id = fileId(f.output);
        if (id.second != 0 && inputs.count(id)) fail("an output that is an input", f.output);
    }
    return 0;
}
