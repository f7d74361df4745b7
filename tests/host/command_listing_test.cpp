// What the command lists rather than converts: --detect's listing (where it
// goes, its order under -j, its quoting of names, each line as it is
// decided) and the encodings of -l.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "command.h"

namespace {

// A folder of its own for a test, below the scratch folder.
std::string testFolder(const std::string &name) {
    std::string folder = scratchDir() + "/" + name;
    mkdir(folder.c_str(), 0755);
    return folder;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Each listed name, as the listing quotes it (the line up to its ": ").
std::vector<std::string> listedNames(const std::string &listing) {
    std::vector<std::string> names;
    for (const std::string &line : lines(listing))
        names.push_back(line.substr(0, line.rfind(": ")));
    return names;
}

TEST(CommandListing, NamesAreQuotedAsLsQuotesThemOnATerminal) {
    struct Case {
        std::string name, listed;
    };
    const std::vector<Case> cases = {
        {"plain.txt", "plain.txt"},
        {"\xC3\xBCn\xC3\xAF.txt", "\xC3\xBCn\xC3\xAF.txt"},
        {"a~b#c", "a~b#c"},
        {"a b.txt", "'a b.txt'"},
        {"~home", "'~home'"},
        {"it's.txt", "\"it's.txt\""},
        {"it's $x", "'it'\\''s $x'"},
        {"new\nline.txt", "'new'$'\\n''line.txt'"},
        {"tab\tend\x01", "'tab'$'\\t''end'$'\\001'"},
        {"\x1b[31m", "''$'\\033''[31m'"},
        {"bad\xFF.txt", "'bad'$'\\377''.txt'"},
        {"c1\xC2\x85.txt", "'c1'$'\\302\\205''.txt'"},
    };
    std::string folder = testFolder("quoting");
    CommandSetting in;
    in.folder = folder;
    std::vector<std::string> args = {"--detect", "-j", "3"};
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        writeFile(folder + "/" + c.name, "text\n");
        args.push_back(c.name);
        expected.push_back(c.listed);
    }
    CommandResult r = runTextfilter(args, in);
    EXPECT_EQ(r.status, 0) << r.err;
    // In the order given, though three jobs identify them.
    EXPECT_EQ(listedNames(r.out), expected) << r.out;
}

TEST(CommandListing, DetectWritesItsListingToTheOutputFile) {
    std::string folder = testFolder("listing-file");
    writeFile(folder + "/a.txt", "a\n");
    writeFile(folder + "/b.txt", "b\n");
    writeFile(folder + "/list.txt", "old\n");
    CommandSetting in;
    in.folder = folder;
    CommandResult r = runTextfilter({"--detect", "-o", "list.txt", "a.txt", "b.txt"}, in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listedNames(readFile(folder + "/list.txt")),
              (std::vector<std::string>{"a.txt", "b.txt"}));
    // The listing is no conversion: --output-dir has no use with it.
    r = runTextfilter({"--detect", "--output-dir", "out", "a.txt"}, in);
    EXPECT_EQ(r.status, 2);
}

// Each line is written as soon as its file is identified, and a reader that
// has gone away ends the run at the next line. The FIFO among the inputs
// holds the run back until the first line has been read.
TEST(CommandListing, EachLineIsWrittenAsItIsDecided) {
    std::string folder = testFolder("line-by-line");
    writeFile(folder + "/a.txt", "a\n");
    writeFile(folder + "/c.txt", "c\n");
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        int err = open((folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        if (chdir(folder.c_str()) != 0) _exit(127);
        execl(TEXTFILTER_COMMAND, TEXTFILTER_COMMAND, "--detect", "-v", "a.txt", "fifo", "c.txt",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    close(out[1]);
    // Not a measure of speed: a bound on waiting for a line that would come
    // only at the end of the run, which the FIFO holds back.
    struct pollfd ready = {out[0], POLLIN, 0};
    std::string first;
    if (poll(&ready, 1, 10000) == 1) {
        char chunk[256];
        ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n > 0) first.assign(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    EXPECT_EQ(first.substr(0, 7), "a.txt: ") << "the first line before the FIFO is read";
    writeFile(folder + "/fifo", "from the fifo\n");
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    std::string err = readFile(folder + "/err");
    EXPECT_EQ(err.find("c.txt"), std::string::npos) << "identified after the reader left: " << err;
}

TEST(CommandListing, ListNamesEveryEncodingTheCommandAccepts) {
    CommandResult plain = runTextfilter({"-l"});
    CommandResult json = runTextfilter({"--list", "--json"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(json.status, 0);
    std::vector<std::string> names = lines(plain.out);
    std::vector<std::string> objects = lines(json.out);
    ASSERT_EQ(names.size(), objects.size());
    EXPECT_GT(names.size(), 70u);
    std::string file = testFolder("list") + "/a.txt";
    writeFile(file, "text\n");
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(objects[i].rfind("{\"name\":\"" + names[i] + "\",\"aliases\":[", 0), 0u)
            << objects[i];
        EXPECT_NE(runTextfilter({"-e", names[i], file}).status, 2) << names[i];
    }
    EXPECT_NE(json.out.find("{\"name\":\"shift_jis\",\"aliases\":[\"sjis\","), std::string::npos)
        << json.out;
    EXPECT_EQ(runTextfilter({"--json", file}).status, 2);
}

}  // namespace
