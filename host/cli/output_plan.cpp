// Planning the conversions: walking folders, mapping inputs below the output
// folder, and refusing clashes and outputs that are inputs.

#include "output_plan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "output/atomic_output.h"
#include "output/in_place.h"
#include "output/overwrite_check.h"

namespace {

// What standard input is called below --output-dir.
const char kStandardInputName[] = "stdin.txt";

std::string joinPath(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The last component of path, the name a file named on the command line has
// below the output folder ("" for a path that ends in '/', a folder).
std::string baseName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator<(const FileId &o) const {
        return device != o.device ? device < o.device : inode < o.inode;
    }
};

// What a walk leaves out: the output folder (when it lies inside the tree)
// and the temporary files of outputs being written (by their mark: a file of
// the user's named like one is converted).
struct WalkLimits {
    bool hasOutputFolder = false;
    FileId outputFolder{};
};

// Under -i with --backup, a walk leaves out the backups an earlier run made.
bool isBackup(const Options &o, const std::string &name) {
    const std::string &suffix = o.backupSuffix;
    return o.inPlace && !suffix.empty() && name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Adds the regular files below folder (sorted, links to folders not followed,
// so a link loop is harmless); relative is folder's path below the folder given.
void walkFolder(const std::string &folder, const std::string &relative, const Options &o,
                const WalkLimits &limits, std::vector<PlannedFile> *files) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        // Converting it reports why it cannot be read.
        files->push_back({folder, "", -1});
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && !tfhost::isMarkedTemporaryOutput(folder + "/" + name))
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string path = joinPath(folder, name);
        std::string below = joinPath(relative, name);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            bool isOutput = limits.hasOutputFolder && st.st_dev == limits.outputFolder.device &&
                            st.st_ino == limits.outputFolder.inode;
            if (!isOutput) walkFolder(path, below, o, limits, files);
            continue;
        }
        if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) continue;  // dangling
        // FIFOs, sockets and devices met in a tree are not read (one would block).
        if (!S_ISREG(st.st_mode)) continue;
        if (isBackup(o, name)) continue;
        std::string output = o.inPlace             ? path
                             : o.outputDir.empty() ? ""
                                                   : joinPath(o.outputDir, below);
        files->push_back({path, output, static_cast<int64_t>(st.st_size)});
    }
}

bool isFolder(const std::string &path) {
    struct stat st;
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The inputs as given, with folders walked under -r, each with its output.
bool listInputs(const Options &o, std::vector<PlannedFile> *files,
                std::vector<std::string> *messages) {
    WalkLimits limits;
    struct stat out;
    if (!o.outputDir.empty() && stat(o.outputDir.c_str(), &out) == 0) {
        limits.hasOutputFolder = true;
        limits.outputFolder = {out.st_dev, out.st_ino};
    }
    for (const std::string &input : o.inputs) {
        if (o.recursive && isFolder(input)) {
            walkFolder(input, "", o, limits, files);
            continue;
        }
        PlannedFile file{input, "", -1};
        struct stat st;
        if (input != "-" && stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            file.size = static_cast<int64_t>(st.st_size);
        if (o.inPlace && !isFolder(input)) file.output = input;
        // A file named goes to its own name below the output folder, as a
        // tree's files go to their paths below the folder named.
        if (!o.outputDir.empty() && !isFolder(input)) {
            std::string name = input == "-" ? kStandardInputName : baseName(input);
            if (!name.empty() && name != "." && name != "..")
                file.output = joinPath(o.outputDir, name);
        }
        files->push_back(file);
    }
    return messages->empty();
}

// Two inputs onto one output, or one output where another needs a folder.
bool findClashes(const std::vector<PlannedFile> &files, std::vector<std::string> *messages) {
    std::map<std::string, const PlannedFile *> byOutput;
    for (const PlannedFile &f : files) {
        if (f.output.empty()) continue;
        auto placed = byOutput.emplace(f.output, &f);
        if (!placed.second)
            messages->push_back(placed.first->second->input + " and " + f.input +
                                " would both be written to " + f.output);
    }
    for (const auto &entry : byOutput) {
        for (size_t slash = entry.first.find('/'); slash != std::string::npos;
             slash = entry.first.find('/', slash + 1)) {
            auto above = byOutput.find(entry.first.substr(0, slash));
            if (above != byOutput.end())
                messages->push_back(above->second->input + " would be written to " + above->first +
                                    ", the folder " + entry.second->input + " is written into");
        }
    }
    return messages->empty();
}

// An output that is one of the inputs (the same file, under any name or
// link) would destroy it.
bool findOutputsThatAreInputs(const Options &o, const std::vector<PlannedFile> &files,
                              std::vector<std::string> *messages) {
    std::vector<std::string> inputs, outputs;
    if (o.inPlace) {
        // Each output is its own input, the one exception to the rule; the
        // same file twice, or over another's backup, is refused instead.
        for (const PlannedFile &f : files)
            inputs.push_back(f.input);
        for (std::string &m : tfhost::inPlaceConflicts(inputs, o.backupSuffix))
            messages->push_back(std::move(m));
        return messages->empty();
    }
    for (const PlannedFile &f : files) {
        inputs.push_back(f.input);
        if (!f.output.empty()) outputs.push_back(f.output);
    }
    if (!o.output.empty())
        outputs.push_back(o.output);
    else if (o.outputDir.empty())
        outputs.push_back("-");
    for (std::string &m : tfhost::outputsThatAreInputs(inputs, outputs))
        messages->push_back(std::move(m));
    return messages->empty();
}

}  // namespace

bool planConversions(const Options &o, Plan *plan, std::vector<std::string> *messages) {
    plan->files.clear();
    if (!listInputs(o, &plan->files, messages) ||
        (!o.inPlace && !findClashes(plan->files, messages)) ||
        !findOutputsThatAreInputs(o, plan->files, messages))
        return false;
    plan->totalSize = 0;
    for (const PlannedFile &f : plan->files)
        plan->totalSize = f.size < 0 || plan->totalSize < 0 ? -1 : plan->totalSize + f.size;
    return true;
}

bool makeFolders(const std::string &folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    std::string above = parentFolder(folder);
    if (above != folder && above != "." && !makeFolders(above)) return false;
    return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string parentFolder(const std::string &path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return "/";
    size_t slash = path.find_last_of('/', end);
    if (slash == std::string::npos) return ".";
    size_t keep = path.find_last_not_of('/', slash);
    return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}
