// Output files written whole or not at all: a temporary file beside the
// target, renamed over it on commit.

#include "output/atomic_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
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

namespace {

// Links followed from a target before giving up, as the system does.
const int kMaxLinks = 40;
// Longest file name the system takes.
const size_t kMaxNameBytes = NAME_MAX;
const int kNameAttempts = 100;
const int kRandomChars = 6;

// ---- Pending temporary files, for the signal handler --------------------------

// One pending temporary file. The handler removes only a live slot's path.
struct PendingSlot {
    enum State { Free, Claimed, Live };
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

// Give fd the replaced file's owner and group where the system lets them be
// kept (another user's only for root; the group when it is one of ours).
// False when neither could be kept: the file is then this user's, as any new one.
bool keepOwnerAndGroup(int fd, unsigned owner, unsigned group) {
    return fchown(fd, owner, group) == 0 || fchown(fd, static_cast<uid_t>(-1), group) == 0;
}

// ---- Leftovers of killed runs ---------------------------------------------------

// Sweep each folder once per process, on its first output there.
void removeLeftoversOnce(const std::string &folder) {
    static std::mutex lock;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!swept.insert(folder).second) return;
    }
    removeLeftoverOutputs(folder);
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

void removeLeftoverOutputs(const std::string &folder) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (struct dirent *entry = readdir(dir)) {
        pid_t owner = static_cast<pid_t>(temporaryOutputOwner(entry->d_name));
        if (owner <= 0 || owner == getpid()) continue;
        if (kill(owner, 0) == 0 || errno == EPERM) continue;
        std::string path = folder + "/" + entry->d_name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(path.c_str());
        close(fd);
    }
    closedir(dir);
}

// ---- AtomicOutput -----------------------------------------------------------------

AtomicOutput::~AtomicOutput() {
    abandon();
}

bool AtomicOutput::open(const std::string &target) {
    abandon();
    int descriptor = -1;
    if (!followLinks(target, &final_, &descriptor)) return false;
    if (descriptor >= 0) {
        fd_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        return fd_ >= 0;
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
    if (sweep_) removeLeftoversOnce(folderOf(final_));
    return openTemporary();
}

bool AtomicOutput::openInPlace(const std::string &path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return fd_ >= 0;
}

bool AtomicOutput::openTemporary() {
    std::string folder = folderOf(final_);
    std::string stem = kTemporaryPrefix + std::to_string(getpid()) + "-";
    std::string name = nameOf(final_);
    size_t room = kMaxNameBytes - stem.size() - kRandomChars - 1;
    if (name.size() > room) name.resize(room);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = folder + "/" + stem + randomChars() + "-" + name;
        // Mode 0666 less the umask, as for any new file; a replaced file's below.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno == EEXIST) continue;
        if (fd_ < 0) return false;
        temporary_ = path;
        slot_ = claimSlot(path);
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
    bool ok = temporary_.empty() || !replaces_ || fsync(fd_) == 0;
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
}

void removePendingOutputs() {
    for (PendingSlot &slot : pendingSlots)
        if (slot.state.load() == PendingSlot::Live) unlink(slot.path);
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
