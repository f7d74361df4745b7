// Output files written whole or not at all: an unnamed file in the target's
// folder, or a marked temporary file beside the target, renamed over it on
// commit.

#include "output/atomic_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>

namespace tfhost {

const char kTemporaryPrefix[] = ".textfilter-";
const char kTemporaryMark[] = "user.textfilter.temporary";

namespace {

// Links followed from a target before giving up, as the system does.
const int kMaxLinks = 40;
// Longest file name the system takes.
const size_t kMaxNameBytes = NAME_MAX;
const int kNameAttempts = 100;
const int kRandomChars = 6;

// ---- Pending temporary files, for the signal handler --------------------------

// One pending output. The handler removes only a live slot's path (empty
// while the file is unnamed) and drops the slot, so the output is never
// committed afterwards.
struct PendingSlot {
    enum State { Free, Claimed, Live, Dropped };
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};

// Enough for the most outputs the command has open at once (one per job).
const int kPendingSlots = 512;
PendingSlot pendingSlots[kPendingSlots];

int claimSlot(const std::string &path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = PendingSlot::Free;
        if (!pendingSlots[i].state.compare_exchange_strong(expected, PendingSlot::Claimed))
            continue;
        path.copy(pendingSlots[i].path, path.size());
        pendingSlots[i].path[path.size()] = '\0';
        pendingSlots[i].state.store(PendingSlot::Live);
        return i;
    }
    return -1;  // not removed on a signal; the next run into the folder removes it
}

// The unnamed file of a live slot is given path. False when the slot was
// dropped.
bool nameSlot(int slot, const std::string &path) {
    if (slot < 0 || path.size() >= PATH_MAX) return true;
    int expected = PendingSlot::Live;
    if (!pendingSlots[slot].state.compare_exchange_strong(expected, PendingSlot::Claimed))
        return false;
    path.copy(pendingSlots[slot].path, path.size());
    pendingSlots[slot].path[path.size()] = '\0';
    pendingSlots[slot].state.store(PendingSlot::Live);
    return true;
}

bool slotDropped(int slot) {
    return slot >= 0 && pendingSlots[slot].state.load() == PendingSlot::Dropped;
}

void freeSlot(int slot) {
    if (slot >= 0) pendingSlots[slot].state.store(PendingSlot::Free);
}

void onFatalSignal(int signal) {
    removePendingOutputs();
    // The handler was reset on entry: the signal, raised again, ends the
    // process once the handler returns.
    raise(signal);
}

// ---- Paths ----------------------------------------------------------------------

std::string folderOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor number when path names one of this process's own
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N), or -1.
int ownDescriptor(const std::string &path) {
    std::string name = nameOf(path);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return -1;
    char *folder = realpath(folderOf(path).c_str(), nullptr);
    if (folder == nullptr) return -1;
    bool own = std::string(folder) == "/proc/" + std::to_string(getpid()) + "/fd";
    std::free(folder);
    return own ? std::atoi(name.c_str()) : -1;
}

// Follow the links target names, to the file written. *descriptor is set
// when they lead to one of the process's own descriptors, else -1.
bool followLinks(const std::string &target, std::string *path, int *descriptor) {
    *path = target;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        *descriptor = ownDescriptor(*path);
        if (*descriptor >= 0) return true;
        struct stat st;
        if (lstat(path->c_str(), &st) != 0) return errno == ENOENT;
        if (!S_ISLNK(st.st_mode)) return true;
        std::string link(PATH_MAX, '\0');
        ssize_t n = readlink(path->c_str(), &link[0], link.size());
        if (n < 0) return false;
        link.resize(static_cast<size_t>(n));
        *path = link[0] == '/' ? link : folderOf(*path) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

std::string randomChars() {
    static std::atomic<uint64_t> counter{0};
    uint64_t x =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<uint64_t>(getpid()) << 40) ^ (counter++ * 0x9E3779B97F4A7C15ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < kRandomChars; ++i, x /= 36)
        s += alphabet[x % 36];
    return s;
}

// The mark a temporary output of this name carries: the "PID-XXXXXX" part of
// its name, so a file copied or renamed from one proves nothing.
std::string markFor(const std::string &name) {
    size_t at = sizeof kTemporaryPrefix - 1;
    size_t pidDigits = name.find('-', at) - at;
    return name.substr(at, pidDigits + 1 + kRandomChars);
}

// Mark fd as the temporary output named name. A file system without user
// attributes keeps no mark: what a killed run leaves there is then never
// removed, only named by -v.
void markTemporary(int fd, const std::string &name) {
    std::string mark = markFor(name);
    fsetxattr(fd, kTemporaryMark, mark.data(), mark.size(), 0);
}

bool carriesMark(int fd, const std::string &name) {
    std::string mark = markFor(name);
    char value[64];
    ssize_t n = fgetxattr(fd, kTemporaryMark, value, sizeof value);
    return n == static_cast<ssize_t>(mark.size()) && mark.compare(0, mark.size(), value, n) == 0;
}

// A name for a temporary output of target in its folder, fresh each call.
std::string temporaryName(const std::string &target) {
    std::string stem = kTemporaryPrefix + std::to_string(getpid()) + "-";
    std::string name = nameOf(target);
    size_t room = kMaxNameBytes - stem.size() - kRandomChars - 1;
    if (name.size() > room) name.resize(room);
    return folderOf(target) + "/" + stem + randomChars() + "-" + name;
}

// Give fd the replaced file's owner and group where the system lets them be
// kept (another user's only for root; the group when it is one of ours).
// False when neither could be kept: the file is then this user's, as any new one.
bool keepOwnerAndGroup(int fd, unsigned owner, unsigned group) {
    return fchown(fd, owner, group) == 0 || fchown(fd, static_cast<uid_t>(-1), group) == 0;
}

// ---- Leftovers of killed runs ---------------------------------------------------

// Sweep each folder once per process, on its first output there; what the
// sweep left.
std::vector<std::string> removeLeftoversOnce(const std::string &folder) {
    static std::mutex lock;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!swept.insert(folder).second) return {};
    }
    return removeLeftoverOutputs(folder);
}

// Where an unnamed file can be linked into its folder at commit: through
// the process's own descriptor links.
bool canLinkUnnamedFiles() {
    return access("/proc/self/fd", X_OK) == 0;
}

}  // namespace

// ---- Leftovers of killed runs, on demand ----------------------------------------

long temporaryOutputOwner(const std::string &name) {
    size_t at = sizeof kTemporaryPrefix - 1;
    if (name.compare(0, at, kTemporaryPrefix) != 0) return 0;
    size_t digits = name.find_first_not_of("0123456789", at);
    if (digits == std::string::npos || digits == at || digits - at > 9 || name[digits] != '-')
        return 0;
    size_t dash = digits + 1 + kRandomChars;
    if (dash >= name.size()) return 0;
    for (size_t i = digits + 1; i < dash; ++i)
        if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= '0' && name[i] <= '9'))) return 0;
    if (dash + 1 >= name.size() || name[dash] != '-') return 0;
    return std::atol(name.substr(at, digits - at).c_str());
}

bool isMarkedTemporaryOutput(const std::string &path) {
    std::string name = nameOf(path);
    if (temporaryOutputOwner(name) == 0) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool marked = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && carriesMark(fd, name);
    close(fd);
    return marked;
}

std::vector<std::string> removeLeftoverOutputs(const std::string &folder) {
    std::vector<std::string> left;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return left;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        pid_t owner = static_cast<pid_t>(temporaryOutputOwner(name));
        if (owner <= 0 || owner == getpid()) continue;
        if (kill(owner, 0) == 0 || errno == EPERM) continue;
        std::string path = folder + "/" + name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The name alone proves nothing: it may be the user's own file.
            if (carriesMark(fd, name))
                unlink(path.c_str());
            else
                left.push_back(path);
        }
        close(fd);
    }
    closedir(dir);
    return left;
}

// ---- AtomicOutput -----------------------------------------------------------------

AtomicOutput::~AtomicOutput() {
    abandon();
}

bool AtomicOutput::open(const std::string &target) {
    abandon();
    leftovers_.clear();
    int descriptor = -1;
    if (!followLinks(target, &final_, &descriptor)) return false;
    if (descriptor >= 0) {
        fd_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        inPlace_ = fd_ >= 0;
        return inPlace_;
    }
    struct stat st;
    if (stat(final_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) return openInPlace(final_);
        // A file the user may not write is not replaced behind their back.
        if (access(final_.c_str(), W_OK) != 0) return false;
        replaces_ = true;
        mode_ = st.st_mode & 07777;
        owner_ = st.st_uid;
        group_ = st.st_gid;
    } else if (errno != ENOENT) {
        return false;
    }
    if (sweep_) leftovers_ = removeLeftoversOnce(folderOf(final_));
    return openTemporary();
}

bool AtomicOutput::openInPlace(const std::string &path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    inPlace_ = fd_ >= 0;
    return inPlace_;
}

bool AtomicOutput::openTemporary() {
    // Mode 0666 less the umask, as for any new file; a replaced file's below.
    if (canLinkUnnamedFiles())
        fd_ = ::open(folderOf(final_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0)
        slot_ = claimSlot("");
    else if (!openNamedTemporary())
        return false;
    flock(fd_, LOCK_EX | LOCK_NB);
    // The owner and group first: a change of owner may clear mode bits.
    if (replaces_) keepOwnerAndGroup(fd_, owner_, group_);
    if (replaces_ && fchmod(fd_, mode_) != 0) {
        int error = errno;
        abandon();
        errno = error;
        return false;
    }
    return true;
}

// Where the file system has no unnamed files: a marked file under a fresh
// name, removed on a signal or by the next run's sweep.
bool AtomicOutput::openNamedTemporary() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = temporaryName(final_);
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno == EEXIST) continue;
        if (fd_ < 0) return false;
        temporary_ = path;
        slot_ = claimSlot(path);
        markTemporary(fd_, nameOf(path));
        return true;
    }
    errno = EEXIST;
    return false;
}

// The unnamed file, written whole, linked under a fresh name for the rename.
bool AtomicOutput::linkUnnamed() {
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = temporaryName(final_);
        markTemporary(fd_, nameOf(path));
        // Named in the slot before the link, so a signal in between finds it.
        if (!nameSlot(slot_, path)) {
            errno = ENOENT;
            return false;
        }
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = path;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

bool AtomicOutput::write(const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicOutput::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // A file that replaces another reaches the disk before the rename, so a
    // crash cannot leave the old name on an empty file; a new file need not.
    bool ok = inPlace_ || !replaces_ || fsync(fd_) == 0;
    if (ok && !inPlace_ && temporary_.empty()) ok = linkUnnamed();
    if (ok && slotDropped(slot_)) {
        ok = false;
        errno = ENOENT;
    }
    // The mark goes before the rename: the target never carries it.
    if (ok && !temporary_.empty()) fremovexattr(fd_, kTemporaryMark);
    int error = errno;
    if (close(fd_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    fd_ = -1;
    if (ok && !temporary_.empty() && rename(temporary_.c_str(), final_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        abandon();
        errno = error;
        return false;
    }
    release();
    return true;
}

bool AtomicOutput::commit(const std::string &backup) {
    if (fd_ >= 0 && replaces_ && !keepAs(backup)) {
        int error = errno;
        abandon();
        errno = error;
        return false;
    }
    return commit();
}

// A hard link to the file about to be replaced, under backup: made beside it
// under a fresh name and renamed over backup, so an older backup is replaced
// whole. The link shares the file's attributes, so it is not marked: a run
// killed in between leaves it, named like a temporary file, for -v to name.
bool AtomicOutput::keepAs(const std::string &backup) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = temporaryName(backup);
        if (linkat(AT_FDCWD, final_.c_str(), AT_FDCWD, path.c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (rename(path.c_str(), backup.c_str()) == 0) return true;
        int error = errno;
        unlink(path.c_str());
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

void AtomicOutput::abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    release();
}

void AtomicOutput::release() {
    freeSlot(slot_);
    slot_ = -1;
    temporary_.clear();
    replaces_ = false;
    inPlace_ = false;
}

void removePendingOutputs() {
    for (PendingSlot &slot : pendingSlots) {
        int expected = PendingSlot::Live;
        if (!slot.state.compare_exchange_strong(expected, PendingSlot::Dropped)) continue;
        if (slot.path[0] != '\0') unlink(slot.path);
    }
}

void removePendingOutputsOnSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        // A signal the caller ignores (nohup) stays ignored.
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = onFatalSignal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace tfhost
