// Atomic outputs: the target is replaced only on commit, keeps its permission
// bits and links, devices and FIFOs are written in place, a killed run leaves
// nothing, and what the mark proves a leftover is removed by the next run into
// the folder.

#include "output/atomic_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "command.h"

namespace {

// The names in folder, sorted.
std::vector<std::string> listFolder(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    while (struct dirent *e = dir ? readdir(dir) : nullptr) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (dir) closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

unsigned modeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A fresh folder of its own below the scratch folder.
std::string freshFolder(const std::string &name) {
    std::string folder = scratchDir() + "/" + name;
    mkdir(folder.c_str(), 0755);
    return folder;
}

TEST(AtomicOutput, ReplacesTheTargetOnlyOnCommit) {
    mode_t oldMask = umask(022);
    struct Case {
        const char *name;
        bool existing;        // a file is there already, mode 0640
        bool throughLink;     // the target is a link to it
        bool commits;         // or the output is abandoned
        std::string content;  // what the file holds afterwards
        unsigned mode;
    };
    const Case cases[] = {
        {"new file", false, false, true, "new", 0644},
        {"new file abandoned", false, false, false, "", 0},
        {"replaced file", true, false, true, "new", 0640},
        {"replaced file abandoned", true, false, false, "old", 0640},
        {"through a link", true, true, true, "new", 0640},
    };
    for (const Case &c : cases) {
        std::string folder = freshFolder(std::string("replace-") + c.name);
        std::string file = folder + "/out.txt";
        std::string target = file;
        if (c.existing) {
            writeFile(file, "old");
            chmod(file.c_str(), 0640);
        }
        if (c.throughLink) {
            target = folder + "/link.txt";
            ASSERT_EQ(symlink("out.txt", target.c_str()), 0);
        }
        {
            tfhost::AtomicOutput out;
            ASSERT_TRUE(out.open(target)) << c.name;
            EXPECT_EQ(out.finalPath(), file) << c.name;
            ASSERT_TRUE(out.write("new", 3)) << c.name;
            // Until the commit the old file is as it was.
            EXPECT_EQ(readFile(file), c.existing ? "old" : "") << c.name;
            if (c.commits) {
                EXPECT_TRUE(out.commit()) << c.name;
            }
        }
        EXPECT_EQ(readFile(file), c.content) << c.name;
        EXPECT_EQ(modeOf(file), c.mode) << c.name;
        std::vector<std::string> expected;
        if (c.throughLink) expected.push_back("link.txt");
        if (c.existing || c.commits) expected.push_back("out.txt");
        EXPECT_EQ(listFolder(folder), expected) << c.name << ": no temporary file is left";
        if (c.throughLink) {
            struct stat st;
            EXPECT_EQ(lstat(target.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        }
    }
    umask(oldMask);
}

TEST(AtomicOutput, DevicesAndFifosAreWrittenInPlace) {
    tfhost::AtomicOutput null;
    ASSERT_TRUE(null.open("/dev/null"));
    EXPECT_TRUE(null.temporaryPath().empty());
    EXPECT_TRUE(null.write("x", 1));
    EXPECT_TRUE(null.commit());

    tfhost::AtomicOutput full;
    ASSERT_TRUE(full.open("/dev/full"));
    EXPECT_FALSE(full.write("x", 1));
    EXPECT_EQ(errno, ENOSPC);

    std::string fifo = freshFolder("fifo") + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readFile(fifo); });
    {
        tfhost::AtomicOutput out;
        ASSERT_TRUE(out.open(fifo));
        EXPECT_TRUE(out.temporaryPath().empty());
        EXPECT_TRUE(out.write("through the fifo", 16));
        EXPECT_TRUE(out.commit());
    }
    reader.join();
    EXPECT_EQ(received, "through the fifo");

    // A folder, or a folder that is not there, cannot be written.
    tfhost::AtomicOutput folder;
    EXPECT_FALSE(folder.open(scratchDir()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(folder.open(scratchDir() + "/no/such/folder/out.txt"));
    EXPECT_EQ(errno, ENOENT);
}

// A leftover of a run that ended: named as the command names its temporary
// files, with or without the mark it gives them.
std::string leftover(const std::string &folder, long pid, const std::string &rest, bool marked) {
    std::string path = folder + "/" + tfhost::kTemporaryPrefix + std::to_string(pid) + "-" + rest;
    writeFile(path, "partial");
    if (marked) {
        std::string mark = std::to_string(pid) + "-" + rest.substr(0, 6);
        EXPECT_EQ(setxattr(path.c_str(), tfhost::kTemporaryMark, mark.data(), mark.size(), 0), 0);
    }
    return path;
}

TEST(AtomicOutput, TheSweepRemovesOnlyWhatAMarkProvesALeftover) {
    std::string folder = freshFolder("leftovers");
    // A process that has ended, and one still running (this one's parent).
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    // Above the largest process id the system gives: no such process.
    const long never = 4194305;
    std::string dead = leftover(folder, ended, "abcdef-old.txt", true);
    std::string alive = leftover(folder, getppid(), "abcdef-busy.txt", true);
    // Files of the user's named like leftovers, one with another name's mark.
    std::string unmarked = leftover(folder, never, "abcdef-notes.txt", false);
    std::string other = folder + "/.textfilter-notes.txt";
    writeFile(other, "partial");
    std::string moved =
        folder + "/" + tfhost::kTemporaryPrefix + std::to_string(ended) + "-yyyyyy-moved.txt";
    ASSERT_EQ(rename(leftover(folder, ended, "xxxxxx-moved.txt", true).c_str(), moved.c_str()), 0);
    tfhost::AtomicOutput out;
    ASSERT_TRUE(out.open(folder + "/new.txt"));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(readFile(dead), "") << "removed";
    for (const std::string &kept : {alive, unmarked, other, moved})
        EXPECT_EQ(readFile(kept), "partial") << kept;
    std::vector<std::string> reported = out.leftoversKept();
    std::sort(reported.begin(), reported.end());
    std::vector<std::string> expected = {unmarked, moved};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reported, expected);
    // The output itself carries no mark.
    EXPECT_LT(getxattr((folder + "/new.txt").c_str(), tfhost::kTemporaryMark, nullptr, 0), 0);
}

// A run killed while it writes leaves nothing: its output is an unnamed file.
TEST(AtomicOutput, AKilledRunLeavesNothingBehind) {
    std::string folder = freshFolder("killed");
    writeFile(folder + "/out.txt", "old");
    pid_t child = fork();
    if (child == 0) {
        tfhost::AtomicOutput out;
        if (out.open(folder + "/out.txt") && out.write("half", 4) && out.temporaryPath().empty())
            kill(getpid(), SIGKILL);
        _exit(1);  // a named temporary file: nothing to show here
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFSIGNALED(status)) GTEST_SKIP() << "no unnamed files in " << folder;
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(readFile(folder + "/out.txt"), "old");
}

// A temporary file removed by the signal handler's routine: what a SIGTERM
// mid-conversion leaves is the old target alone.
TEST(AtomicOutput, PendingOutputsAreRemovedForTheSignalHandler) {
    std::string folder = freshFolder("pending");
    writeFile(folder + "/out.txt", "old");
    tfhost::AtomicOutput out;
    ASSERT_TRUE(out.open(folder + "/out.txt"));
    ASSERT_TRUE(out.write("half", 4));
    tfhost::removePendingOutputs();
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(readFile(folder + "/out.txt"), "old");
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(readFile(folder + "/out.txt"), "old");
}

}  // namespace
