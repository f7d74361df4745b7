// Checks for replacing files in place.

#include "output/in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <utility>

#include "encodings/utf8_sequence.h"
#include "output/overwrite_check.h"

namespace tfhost {

namespace {

// Bytes read at a time to check a file's UTF-8.
const size_t kCheckChunk = 64 * 1024;

// The length of the well-formed prefix of data that ends on a whole
// sequence; size unless a sequence is ill-formed (then *bad) or cut short.
size_t wholeUtf8(const uint8_t *data, size_t size, bool *bad) {
    size_t at = 0;
    while (at < size) {
        if (data[at] == 0) {
            *bad = true;  // UTF-16 or UTF-32 text, or no text
            return at;
        }
        if (data[at] < 0x80) {
            ++at;
            continue;
        }
        long length = utf8SequenceAt(data + at, size - at);
        if (length < 0) return at;
        if (length == 0) {
            *bad = true;
            return at;
        }
        at += static_cast<size_t>(length);
    }
    return at;
}

}  // namespace

std::vector<std::string> inPlaceConflicts(const std::vector<std::string> &files,
                                          const std::string &backupSuffix) {
    std::vector<std::string> messages;
    std::map<std::pair<dev_t, ino_t>, const std::string *> seen;
    for (const std::string &file : files) {
        struct stat st;
        if (stat(file.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) {
            messages.push_back(file +
                               ": Not a regular file; only a regular file is replaced "
                               "in place");
            continue;
        }
        auto placed = seen.emplace(std::make_pair(st.st_dev, st.st_ino), &file);
        if (!placed.second)
            messages.push_back(file + ": Is the same file as " + *placed.first->second +
                               "; it would be converted twice");
    }
    if (!backupSuffix.empty()) {
        std::vector<std::string> backups;
        for (const std::string &file : files)
            backups.push_back(file + backupSuffix);
        for (std::string &m : outputsThatAreInputs(files, backups))
            messages.push_back(std::move(m));
    }
    return messages;
}

int holdsOnlyUtf8(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    uint8_t buffer[kCheckChunk + 4];
    size_t kept = 0;  // bytes of a sequence cut by the previous read
    bool bad = false;
    for (;;) {
        ssize_t n = read(fd, buffer + kept, kCheckChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        size_t size = kept + static_cast<size_t>(n);
        size_t whole = wholeUtf8(buffer, size, &bad);
        if (bad || n == 0) {
            close(fd);
            return !bad && whole == size ? 1 : 0;
        }
        kept = size - whole;
        for (size_t i = 0; i < kept; ++i)
            buffer[i] = buffer[whole + i];
    }
}

}  // namespace tfhost
