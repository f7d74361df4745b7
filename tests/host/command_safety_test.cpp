// The command never loses data: outputs that are inputs, name clashes,
// failed and interrupted conversions, streams, and outputs that fail.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command.h"
#include "output/atomic_output.h"

namespace {

// Runs the textfilter command in scratch folders and checks how it ends, what it reports and which
// bytes the files hold afterwards. The large table describes cases as data: makeFiles builds the
// files, expand fills in the folder, runTextfilter runs the command, and the end state is compared
// path by path. Tests that need streams, hard links, closed descriptors or signals set those up
// themselves. longSample supplies input too big to fit into a pipe at once, and Writer feeds it
// from a thread while the command reads. temporaryFilesBelow then tells whether an unfinished
// output was left behind.
const std::string kSamples = SAMPLES_DIR;

// Every path below folder, relative to it, folders first.
void listTree(const std::string &folder, const std::string &below, std::vector<std::string> *out) {
    DIR *dir = opendir(folder.c_str());
    // A folder that cannot be opened adds nothing, so callers see it as empty rather than as an
    // error.
    if (dir == nullptr) return;
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        // Only these two entries are skipped. Other names with a leading dot must stay in the
        // list, since temporary outputs can start with one.
        if (name == "." || name == "..") continue;
        std::string path = below.empty() ? name : below + "/" + name;
        out->push_back(path);
        struct stat st;
        // lstat does not follow links, so a link to a folder is listed but not entered. With stat,
        // the corpus/a/loop link of one case, which points back to corpus, would send the
        // recursion round in circles.
        if (lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            listTree(folder + "/" + name, path, out);
    }
    closedir(dir);
}

// Goes by names alone: a nonzero owner from temporaryOutputOwner marks a temporary output. Only
// the last part of the path is passed; for a path without a slash, find_last_of gives npos, and
// npos + 1 wraps to 0, so the whole name is used. A user's file named in the same form is returned
// too, which the table test has to allow for.
std::vector<std::string> temporaryFilesBelow(const std::string &folder) {
    std::vector<std::string> all, temporary;
    listTree(folder, "", &all);
    for (const std::string &path : all)
        if (tfhost::temporaryOutputOwner(path.substr(path.find_last_of('/') + 1)) != 0)
            temporary.push_back(path);
    return temporary;
}

// Uses lstat so that a link whose target is gone still counts as present. A check for an absent
// path then fails on any leftover entry, even a dangling link.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A folder of its own for a case, below the scratch folder.
std::string caseFolder() {
    // Static, so the numbers run on across all tests of the process and no two calls share a
    // folder: case1, case2 and so on.
    static int counter = 0;
    std::string folder = scratchDir() + "/case" + std::to_string(++counter);
    mkdir(folder.c_str(), 0755);
    return folder;
}

// Files of a case: "path" -> bytes, or "@link:TARGET" for a symbolic link.
using Files = std::vector<std::pair<std::string, std::string>>;
// An array rather than a pointer, so that sizeof kLink - 1 is the length of the marker, 6, without
// its terminator. makeFiles cuts off that many characters to get the link's target.
const char kLink[] = "@link:";
// Used only in lists of expected files, where it means that nothing may exist at the path.
// makeFiles does not know it and would write it as ordinary contents.
const char kAbsent[] = "@absent";

// Can be called again on the same folder to add files to it. It returns void because ASSERT_EQ
// leaves the function by a plain return; a failed symlink therefore ends this function but not the
// test that called it.
void makeFiles(const std::string &folder, const Files &files) {
    for (const auto &f : files) {
        std::string path = folder + "/" + f.first;
        // Creates the parents from the outside in: for corpus/a/x.txt first corpus, then corpus/a.
        // The result of mkdir is ignored because files of one case often share a folder, which
        // then exists already.
        for (size_t slash = f.first.find('/'); slash != std::string::npos;
             slash = f.first.find('/', slash + 1))
            mkdir((folder + "/" + f.first.substr(0, slash)).c_str(), 0755);
        // The target is stored as written, so a relative one is resolved from the link's own
        // folder: "@link:.." at corpus/a/loop leads to corpus.
        if (f.second.rfind(kLink, 0) == 0)
            ASSERT_EQ(symlink(f.second.substr(sizeof kLink - 1).c_str(), path.c_str()), 0);
        else
            writeFile(path, f.second);
    }
}

// "@" in s stands for the case's folder, as an absolute path.
std::string expand(const std::string &s, const std::string &folder) {
    // Only the first "@" is replaced, so "@/a.txt" becomes the case's folder followed by /a.txt.
    // The link and absent markers begin with "@" themselves and must come back unchanged.
    size_t at = s.find('@');
    return at == std::string::npos || s.rfind(kLink, 0) == 0 || s == kAbsent
               ? s
               : s.substr(0, at) + folder + s.substr(at + 1);
}

// Each row runs in a fresh folder, so rows can reuse names such as a.txt and out without affecting
// each other. To add a rule, add a row; the loop below needs no change unless a new kind of file
// is wanted.
TEST(CommandSafety, NoInputOrExistingOutputIsEverLost) {
    struct Case {
        const char *name;
        Files before;
        std::vector<std::string> args;  // run in the case's folder
        int status;
        std::string err;  // what stderr holds ("" when it must be empty)
        // Only the paths listed here are compared. An unexpected extra file goes unnoticed unless
        // it is named like a temporary one, so a row that must not create something has to list it
        // as kAbsent.
        Files after;      // what the files hold afterwards
    };
    const std::string text = "some text\n";
    const Case cases[] = {
        {"-o naming the input",
         {{"notes.txt", text}},
         {"-o", "notes.txt", "notes.txt"},
         2,
         "notes.txt: Is the input notes.txt; refusing to write over it",
         {{"notes.txt", text}}},
        {"-o naming the input through a link",
         {{"notes.txt", text}, {"link.txt", "@link:notes.txt"}},
         {"-o", "link.txt", "notes.txt"},
         2,
         "link.txt: Is the input notes.txt; refusing to write over it",
         {{"notes.txt", text}}},
        {"--output-dir naming the input's own folder",
         {{"a.txt", text}, {"b.txt", text}},
         {"--output-dir", ".", "b.txt", "a.txt"},
         2,
         "./b.txt: Is the input b.txt; refusing to write over it",
         {{"a.txt", text}, {"b.txt", text}}},
        {"--output-dir naming the folder a named input is in",
         {{"notes/a.txt", text}},
         {"--output-dir", "notes", "notes/a.txt"},
         2,
         "notes/a.txt: Is the input notes/a.txt; refusing to write over it",
         {{"notes/a.txt", text}, {"notes/notes", kAbsent}}},
        {"two inputs of one name in two folders",
         {{"a/x.txt", "from a\n"}, {"b/x.txt", "from b\n"}},
         {"--output-dir", "out", "a/x.txt", "b/x.txt"},
         2,
         "a/x.txt and b/x.txt would both be written to out/x.txt",
         {{"out", kAbsent}}},
        {"the same two, their folders named with -r",
         {{"a/x.txt", "from a\n"}, {"b/x.txt", "from b\n"}},
         {"-r", "--output-dir", "out", "a", "b"},
         2,
         "a/x.txt and b/x.txt would both be written to out/x.txt",
         {{"out", kAbsent}}},
        {"a file named by its absolute path goes to its name",
         {{"a.txt", text}, {"t/b.txt", text}},
         {"-r", "--output-dir", "out", "@/a.txt", "@/t"},
         0,
         "",
         {{"out/a.txt", text}, {"out/b.txt", text}}},
        {"two inputs onto one output",
         {{"a.txt", text}},
         {"--output-dir", "out", "a.txt", "./a.txt"},
         2,
         "a.txt and ./a.txt would both be written to out/a.txt",
         {{"out", kAbsent}}},
        {"an output where another needs a folder",
         {{"t1/a", text}, {"t2/a/x.txt", text}},
         {"-r", "--output-dir", "out", "t1", "t2"},
         2,
         "t1/a would be written to out/a, the folder t2/a/x.txt is written into",
         {{"out", kAbsent}}},
        {"a path with '..' goes to its name, not above the folder",
         {{"a/b.txt", text}},
         {"--output-dir", "out", "a/../a/b.txt"},
         0,
         "",
         {{"out/b.txt", text}}},
        {"-o and a missing input",
         {{"out.txt", "old\n"}, {"a.txt", text}},
         {"-o", "out.txt", "a.txt", "missing.txt"},
         1,
         "missing.txt: No such file or directory\ntextfilter: out.txt: Left as it was, since an "
         "input failed",
         {{"out.txt", "old\n"}}},
        {"--output-dir and a missing input",
         {{"od/missing.txt", "old\n"}},
         {"--output-dir", "od", "missing.txt"},
         1,
         "missing.txt: No such file or directory",
         {{"od/missing.txt", "old\n"}}},
        {"-o through a link",
         {{"real.txt", "old\n"}, {"link.txt", "@link:real.txt"}, {"a.txt", text}},
         {"-o", "link.txt", "a.txt"},
         0,
         "",
         {{"real.txt", text}, {"link.txt", "@link:real.txt"}}},
        {"-r mirrors the tree from the folder given; a link loop is harmless",
         {{"corpus/a/x.txt", "x\n"}, {"corpus/b.txt", "b\n"}, {"corpus/a/loop", "@link:.."}},
         {"-r", "-j", "2", "--output-dir", "out", "corpus/"},
         0,
         "",
         {{"out/a/x.txt", "x\n"}, {"out/b.txt", "b\n"}, {"out/a/loop", kAbsent}}},
        {"-r over a tree that holds the output folder",
         {{"corpus/a.txt", "a\n"}, {"corpus/out/a.txt", "old\n"}},
         {"-r", "--output-dir", "corpus/out", "corpus"},
         0,
         "",
         {{"corpus/out/a.txt", "a\n"}, {"corpus/out/out", kAbsent}}},
        {"a file of the user's that starts as temporary files do is converted and kept",
         {{"corpus/.textfilter-2024-notes.txt", text}, {"out/.textfilter-99999999-own.txt", text}},
         {"-r", "--output-dir", "out", "corpus"},
         0,
         "",
         {{"out/.textfilter-2024-notes.txt", text}, {"out/.textfilter-99999999-own.txt", text}}},
        {"a file of the user's named as a temporary file is neither swept nor skipped",
         {{"corpus/.textfilter-4194305-abcdef-notes.txt", text},
          {"out/.textfilter-4194305-abcdef-mine.txt", text}},
         {"-r", "--output-dir", "out", "corpus"},
         0,
         "",
         {{"out/.textfilter-4194305-abcdef-notes.txt", text},
          {"out/.textfilter-4194305-abcdef-mine.txt", text}}},
        {"a nested output folder is created",
         {{"a.txt", text}},
         {"--output-dir", "out/b/c", "a.txt"},
         0,
         "",
         {{"out/b/c/a.txt", text}}},
        {"-i replaces a file by its text, --backup keeping the original beside it",
         {{"a.txt", "caf\xE9\n"}, {"a.txt.orig", "an older backup\n"}},
         {"-i", "-e", "windows-1252", "--backup", ".orig", "a.txt"},
         0,
         "",
         {{"a.txt", "caf\u00E9\n"}, {"a.txt.orig", "caf\xE9\n"}}},
        {"-i leaves a file that is already UTF-8 alone, so a second run encodes nothing",
         {{"a.txt", "caf\u00E9\n"}},
         {"-i", "-e", "windows-1252", "--backup", ".orig", "a.txt"},
         0,
         "",
         {{"a.txt", "caf\u00E9\n"}, {"a.txt.orig", kAbsent}}},
        {"-i converts UTF-16 without a mark, though its bytes are valid UTF-8",
         {{"a.txt", std::string("a\0b\0\n\0", 6)}},
         {"-i", "-e", "utf-16le", "a.txt"},
         0,
         "",
         {{"a.txt", "ab\n"}}},
        {"-i --force converts it all the same",
         {{"a.txt", "caf\u00E9\n"}},
         {"-i", "--force", "-e", "windows-1252", "a.txt"},
         0,
         "",
         {{"a.txt", "caf\u00C3\u00A9\n"}}},
        {"-i keeps the old file when the conversion fails",
         {{"a.txt", "good\n\xFF\n"}},
         {"-i", "--strict", "-e", "utf-8", "--backup", ".orig", "a.txt"},
         3,
         "a.txt: Damaged input at byte 5 (a byte its encoding cannot read)",
         {{"a.txt", "good\n\xFF\n"}, {"a.txt.orig", kAbsent}}},
        {"-i naming one file twice, through a link",
         {{"a.txt", "caf\xE9\n"}, {"link.txt", "@link:a.txt"}},
         {"-i", "-e", "windows-1252", "a.txt", "link.txt"},
         2,
         "link.txt: Is the same file as a.txt; it would be converted twice",
         {{"a.txt", "caf\xE9\n"}}},
        {"-i whose backup would be another input",
         {{"a", "caf\xE9\n"}, {"a.txt", "caf\xE9\n"}},
         {"-i", "-e", "windows-1252", "--backup", ".txt", "a", "a.txt"},
         2,
         "a.txt: Is the input a.txt; refusing to write over it",
         {{"a", "caf\xE9\n"}, {"a.txt", "caf\xE9\n"}}},
        {"-r -i leaves out the backups of an earlier run",
         {{"t/a.txt", "caf\xE9\n"}, {"t/b.txt.orig", "caf\xE9\n"}},
         {"-r", "-i", "-e", "windows-1252", "--backup", ".orig", "t"},
         0,
         "",
         {{"t/a.txt", "caf\u00E9\n"},
          {"t/a.txt.orig", "caf\xE9\n"},
          {"t/b.txt.orig", "caf\xE9\n"},
          {"t/b.txt.orig.orig", kAbsent}}},
        {"-o into /dev/full",
         {{"a.txt", text}},
         {"-o", "/dev/full", "a.txt"},
         1,
         "/dev/full: No space left on device",
         {}},
    };
    for (const Case &c : cases) {
        std::string folder = caseFolder();
        makeFiles(folder, c.before);
        std::vector<std::string> args;
        for (const std::string &a : c.args)
            args.push_back(expand(a, folder));
        CommandSetting in;
        // The command runs inside the case's folder, so the relative names in args work and its
        // messages repeat them as given, without the scratch path.
        in.folder = folder;
        CommandResult r = runTextfilter(args, in);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // An empty err demands silence. Otherwise the message must stand at the very start of
        // stderr and end its line, but more lines may follow. The prefix is added here for the
        // first line only, so a row expecting two lines writes "textfilter: " itself before the
        // second.
        if (c.err.empty())
            EXPECT_EQ(r.err, "") << c.name;
        else
            EXPECT_EQ(r.err.find("textfilter: " + c.err + "\n"), 0u) << c.name << ": " << r.err;
        for (const auto &f : c.after) {
            std::string path = folder + "/" + expand(f.first, folder);
            if (f.second == kAbsent) {
                EXPECT_FALSE(exists(path)) << c.name << ": " << f.first;
            } else if (f.second.rfind(kLink, 0) == 0) {
                // readlink fails on anything but a link, so this catches an output that replaced
                // the link instead of writing through it. It adds no terminator, hence the zeroed
                // buffer and the byte held back. The target itself is not compared.
                char target[256] = {0};
                EXPECT_GT(readlink(path.c_str(), target, sizeof target - 1), 0)
                    << c.name << ": " << f.first << " is still a link";
            } else {
                // Reads through links, so a path expected to hold text may itself be one.
                EXPECT_EQ(readFile(path), f.second) << c.name << ": " << f.first;
            }
        }
        // Temporary files left, but for the case's own files named like one.
        std::vector<std::string> left;
        // Builds a predicate for one path. It holds the path by reference, so it may be used only
        // while that path is alive, as within one turn of the loop below.
        auto named = [](const std::string &path) {
            return
                [&path](const std::pair<std::string, std::string> &f) { return f.first == path; };
        };
        // A file the row lists before or after the run belongs to the user, even if it is named
        // like a temporary one, as .textfilter-4194305-abcdef-mine.txt is. Whatever else
        // temporaryFilesBelow finds was left by the command.
        for (const std::string &path : temporaryFilesBelow(folder))
            if (std::none_of(c.before.begin(), c.before.end(), named(path)) &&
                std::none_of(c.after.begin(), c.after.end(), named(path)))
                left.push_back(path);
        EXPECT_EQ(left, std::vector<std::string>()) << c.name;
    }
}

// Text long enough to need many windows of the filter and of the look-back.
std::string longSample(size_t bytes, std::string *expected) {
    // The sample and its expected text are a pair: whatever is repeated of one must be repeated of
    // the other.
    std::string sjis = readFile(kSamples + "/japanese-sjis.txt");
    std::string text = readFile(kSamples + "/japanese-sjis.txt.expected");
    std::string all;
    expected->clear();
    // Adds whole copies, so no character is cut at a seam and the result may be somewhat longer
    // than bytes. The sample must not be empty, or the loop would not end.
    while (all.size() < bytes) {
        all += sjis;
        *expected += text;
    }
    return all;
}

// Writes bytes into a FIFO or pipe end from a thread.
class Writer {
  public:
    // Opening a FIFO for writing waits until someone opens it for reading. On the test's own
    // thread that would block before the command could be started.
    Writer(std::string path, std::string bytes)
        : thread_([path, bytes] { writeFile(path, bytes); }) {}
    // Takes over fd and closes it when done; that close is what gives the reader its end of input.
    // The caller must not close it as well. A write may take only part of the bytes, so the loop
    // goes on from where the last one stopped.
    Writer(int fd, std::string bytes)
        : thread_([fd, bytes] {
              for (size_t at = 0; at < bytes.size();) {
                  ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
                  if (n <= 0) break;
                  at += static_cast<size_t>(n);
              }
              close(fd);
          }) {}
    // Waits for the writing to finish, since destroying a thread that is still joinable ends the
    // program. A Writer must therefore go out of scope only after its reader has run.
    ~Writer() { thread_.join(); }

  private:
    std::thread thread_;
};

// -i by hard links: one file under two names is refused; a file replaced
// is a new one, so another name of the old one keeps its text, as the
// backup does.
TEST(CommandSafety, InPlaceTellsHardLinksApart) {
    std::string folder = caseFolder();
    makeFiles(folder, {{"a.txt", "caf\xE9\n"}});
    // Both names now lead to one inode, so comparing paths or resolving links would not show that
    // they are the same file.
    ASSERT_EQ(link((folder + "/a.txt").c_str(), (folder + "/hard.txt").c_str()), 0);
    CommandSetting in;
    in.folder = folder;
    CommandResult twice = runTextfilter({"-i", "-e", "latin1", "a.txt", "hard.txt"}, in);
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.err.find("textfilter: hard.txt: Is the same file as a.txt"), 0u) << twice.err;
    EXPECT_EQ(readFile(folder + "/a.txt"), "caf\xE9\n");

    CommandResult once = runTextfilter({"-i", "-e", "latin1", "--backup", "~", "a.txt"}, in);
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(readFile(folder + "/a.txt"), "caf\u00E9\n");
    // Still the old bytes: a.txt got a new file under its name, and nothing was written into the
    // one hard.txt shares. Writing in place would have changed both.
    EXPECT_EQ(readFile(folder + "/hard.txt"), "caf\xE9\n");
    EXPECT_EQ(readFile(folder + "/a.txt~"), "caf\xE9\n");
    EXPECT_TRUE(temporaryFilesBelow(folder).empty());
    // A folder that takes no new file: nothing replaced, no backup made.
    makeFiles(folder, {{"ro/b.txt", "caf\xE9\n"}});
    // The folder loses its write permission while b.txt keeps its own, so what fails is making a
    // new file beside it, not opening the old one for writing.
    chmod((folder + "/ro").c_str(), 0555);
    CommandResult refused = runTextfilter({"-i", "-e", "latin1", "--backup", "~", "ro/b.txt"}, in);
    // Restored before any check, so that the folder can be written to again whatever the checks
    // find.
    chmod((folder + "/ro").c_str(), 0755);
    // Root is not held back by the folder's mode, so the refusal can be expected only of other
    // users.
    if (geteuid() != 0) {
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "textfilter: ro/b.txt: Permission denied\n");
        EXPECT_EQ(readFile(folder + "/ro/b.txt"), "caf\xE9\n");
        EXPECT_FALSE(exists(folder + "/ro/b.txt~"));
    }
}

TEST(CommandSafety, StreamsAreConvertedAsTheyCome) {
    std::string expected;
    // 3 << 20 is 3145728 bytes, far more than a pipe holds by default, so the writer can finish
    // only while the command is reading.
    std::string sjis = longSample(3 << 20, &expected);
    std::string folder = caseFolder();

    std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        Writer w(fifo, sjis);
        CommandResult r = runTextfilter({"-e", "shift_jis", fifo}, CommandSetting{});
        EXPECT_EQ(r.status, 0) << r.err;
        // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of text on a
        // mismatch.
        EXPECT_TRUE(r.out == expected) << "a FIFO";
    }
    {
        // /dev/fd/N, as a shell's process substitution hands it over.
        int ends[2];
        // Both ends start as close-on-exec. If the command inherited the writing end, it would
        // hold its own input open and never see the end of it.
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        fcntl(ends[0], F_SETFD, 0);  // the command inherits the reading end only
        Writer w(ends[1], sjis);
        CommandResult r = runTextfilter({"/dev/fd/" + std::to_string(ends[0])}, CommandSetting{});
        // Closed before w is joined at the end of the block. With a reading end still open here, a
        // writer facing a full pipe would wait for good if the command had stopped early.
        close(ends[0]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected) << "/dev/fd/N, identified";
    }
    {
        CommandSetting piped;
        piped.input = sjis;
        piped.throughPipe = true;
        // Standard input has no name to take over, so the output in the folder is expected as
        // stdin.txt.
        CommandResult r =
            runTextfilter({"-e", "shift_jis", "--output-dir", folder + "/out", "-"}, piped);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(folder + "/out/stdin.txt") == expected) << "piped standard input";
    }
}

TEST(CommandSafety, WriteErrorsNameTheFileAndTheCause) {
    std::string sample = kSamples + "/japanese-sjis.txt";
    CommandSetting full;
    // Every write to /dev/full fails with "No space left on device", which gives a write error
    // without filling a disk.
    full.stdoutPath = "/dev/full";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The short outputs matter as much as the conversion: a few bytes can sit in a buffer until
    // exit, so the error may show only when that buffer is flushed.
    const Case cases[] = {
        {{sample}, "textfilter: standard output: No space left on device\n"},
        {{"--help"}, "textfilter: standard output: No space left on device\n"},
        {{"--version"}, "textfilter: standard output: No space left on device\n"},
        {{"--info"}, "textfilter: standard output: No space left on device\n"},
    };
    for (const Case &c : cases) {
        CommandResult r = runTextfilter(c.args, full);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }

    // A reader that goes away ends the command quietly, by SIGPIPE, as cat ends.
    std::string expected;
    std::string big = caseFolder() + "/big.txt";
    writeFile(big, longSample(4 << 20, &expected));
    CommandSetting head;
    // Takes 100 bytes and closes the pipe. The 4 MiB of input yield far more than a pipe can hold,
    // so the command must still be writing when its reader goes.
    head.readThenClose = 100;
    CommandResult r = runTextfilter({"-e", "shift_jis", big}, head);
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected.substr(0, 100));
}

// child writes an output below folder that has no name yet.
bool writesUnnamedFile(int child, const std::string &folder) {
    // On Linux this folder holds one link for each descriptor the process has open, which shows
    // even files that no directory lists.
    std::string fds = "/proc/" + std::to_string(child) + "/fd";
    DIR *dir = opendir(fds.c_str());
    bool found = false;
    // The condition covers three endings: the folder could not be opened, a match was found, or
    // the entries ran out.
    while (struct dirent *e = dir != nullptr && !found ? readdir(dir) : nullptr) {
        char target[PATH_MAX] = {0};
        // Also passes over "." and "..", which are not links, and descriptors closed since they
        // were listed.
        if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) <= 0) continue;
        std::string t = target;
        // The kernel adds " (deleted)" to the path of an open file that has no name. The slash
        // after folder keeps case1 from matching a file in case10.
        found = t.rfind(folder + "/", 0) == 0 && t.find(" (deleted)") != std::string::npos;
    }
    if (dir != nullptr) closedir(dir);
    return found;
}

// Started without a standard descriptor, the command still writes its output
// file clean, and the missing descriptor fails as a closed one does.
TEST(CommandSafety, AMissingStandardDescriptorIsTakenByNoFile) {
    std::string sample = kSamples + "/japanese-sjis.txt";
    std::string expected = readFile(sample + ".expected");
    struct Case {
        int closed;
        std::vector<std::string> args;
        int status;
        std::string err;  // a line standard error holds
        std::string output;
    };
    // open returns the lowest free descriptor. With 2 closed, out.txt could become descriptor 2
    // and the messages of -v would land in the converted text; comparing the whole output shows
    // that they do not. The rows with 1 and 0 closed need that stream, so there the run must fail.
    const Case cases[] = {
        {2, {"-v", "-o", "out.txt", sample}, 0, "", expected},
        {1, {"-v", sample}, 1, "textfilter: standard output: Bad file descriptor\n", ""},
        {0, {"-o", "out.txt", "-"}, 1, "textfilter: -: Bad file descriptor\n", ""},
    };
    for (const Case &c : cases) {
        CommandSetting setting;
        setting.folder = caseFolder();
        setting.closed = {c.closed};
        CommandResult r = runTextfilter(c.args, setting);
        EXPECT_EQ(r.status, c.status) << c.closed << ": " << r.err;
        // An empty err is found in any text, so the first row puts no condition on standard error.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_TRUE(readFile(setting.folder + "/out.txt") == c.output) << c.closed;
    }
}

// SIGTERM, or SIGKILL, while a large input is half converted: the old target
// stays as it was and no temporary file remains (after SIGKILL, where the
// output was unnamed). The input is a FIFO, so the conversion is surely under
// way when the signal comes.
TEST(CommandSafety, ASignalMidConversionLeavesTheOldTargetAlone) {
    std::string expected;
    std::string sjis = longSample(8 << 20, &expected);
    const std::pair<int, bool> runs[] = {
        {SIGTERM, false}, {SIGTERM, true}, {SIGKILL, false}, {SIGKILL, true}};
    for (auto [signal, intoFolder] : runs) {
        std::string folder = caseFolder();
        // Under --output-dir the output takes the input's name, so the FIFO called fifo is
        // converted to out/fifo.
        std::string target = intoFolder ? folder + "/out/fifo" : folder + "/out.txt";
        makeFiles(folder, {{intoFolder ? "out/fifo" : "out.txt", "old\n"}});
        std::string fifo = folder + "/fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> args = {"-e", "shift_jis"};
        if (intoFolder)
            args.insert(args.end(), {"--output-dir", "out", "fifo"});
        else
            args.insert(args.end(), {"-o", "out.txt", "fifo"});
        int child = startTextfilter(args, folder);
        // Waits until the command has opened the FIFO for reading, so the two are in step from
        // here on.
        int writeEnd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writeEnd, 0);
        // Half of the input, then wait until the output has begun.
        ASSERT_EQ(write(writeEnd, sjis.data(), sjis.size() / 2),
                  static_cast<ssize_t>(sjis.size() / 2));
        bool unnamed = false;
        // Polls for either form an unfinished output can take, a temporary name or an open file
        // without one. It gives up after 6000 rounds of 5 ms, about 30 seconds, so a command that
        // never begins its output fails the test instead of hanging it.
        for (int i = 0; i < 6000 && temporaryFilesBelow(folder).empty() && !unnamed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            unnamed = writesUnnamedFile(child, folder);
        }
        EXPECT_TRUE(unnamed || !temporaryFilesBelow(folder).empty()) << "under way";
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        // Closed only after the command has ended. Closing it earlier would look like the end of
        // the input, and the command could finish and replace the target before the signal
        // arrived.
        close(writeEnd);
        // The command must die of the signal itself, not exit with a status, so that whoever
        // started it can tell it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << intoFolder;
        EXPECT_EQ(readFile(target), "old\n") << intoFolder;
        // SIGKILL cannot be caught, so a named temporary file may outlive it. An unnamed one is
        // freed by the kernel along with its last descriptor, so then nothing may be left.
        if (signal == SIGTERM || unnamed) {
            EXPECT_EQ(temporaryFilesBelow(folder), std::vector<std::string>()) << intoFolder;
        }
    }
}

}  // namespace
