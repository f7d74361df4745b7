/*
 * Serves a byte string through the host file callbacks, with short reads, failures and odd answers
 * set by the test. Each callback turns the HostFile pointer back into its MemoryFile, works on the
 * shared position and adds an entry to the log if logging is on. Failed reads and seeks are logged
 * with a trailing exclamation mark and leave the position where it was.
 */
#include "memory_file.h"

#include <algorithm>
#include <cstring>

namespace {

// The cast holds because ops is the first member, so both objects share one address.
MemoryFile *self(HostFile *f) {
    return reinterpret_cast<MemoryFile *>(f);
}

int32_t readFile(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got) {
    MemoryFile *m = self(f);
    int call = ++m->reads;
    // The call is counted before the test: with failReadFrom at 3, calls 1 and 2 work and call 3
    // onwards fail, leaving *got unwritten.
    if (m->failReadFrom != 0 && call >= m->failReadFrom) {
        if (m->logging) m->log.push_back("read(" + std::to_string(want) + ")!");
        return 1;
    }
    uint32_t n = want;
    if (m->readChunk != 0) n = std::min(n, m->readChunk);
    int64_t size = static_cast<int64_t>(m->data.size());
    // A seek may have gone past the end, which counts as nothing available. With 10 bytes,
    // position 8, want 4 and readChunk 3, n goes from 4 to 3 to 2.
    int64_t available = m->position < size ? size - m->position : 0;
    n = static_cast<uint32_t>(std::min<int64_t>(n, available));
    if (n != 0) std::memcpy(dst, m->data.data() + m->position, n);
    m->position += n;
    *got = n;
    if (m->logging) m->log.push_back("read(" + std::to_string(want) + ")=" + std::to_string(n));
    return 0;
}

int32_t seekTo(MemoryFile *m, const std::string &name, uint32_t origin, int64_t offset) {
    int call = ++m->seeks;
    std::string entry = name + "(" + std::to_string(origin) + "," + std::to_string(offset) + ")";
    // Origin 2 counts from the end: 10 bytes and offset -3 give 7. Origin 0 takes the offset as it
    // is, and other origins fail below.
    int64_t target = origin == 2 ? static_cast<int64_t>(m->data.size()) + offset : offset;
    if (m->failingSeeks.count(call) != 0 || target < 0 || (origin != 0 && origin != 2)) {
        if (m->logging) m->log.push_back(entry + "!");
        return 1;
    }
    m->position = target;
    if (m->logging) m->log.push_back(entry);
    return 0;
}

int32_t seekFile(HostFile *f, uint32_t origin, int32_t offset) {
    return seekTo(self(f), "seek", origin, offset);
}

int32_t seekFile64(HostFile *f, uint32_t origin, int64_t offset) {
    return seekTo(self(f), "seek64", origin, offset);
}

int32_t tellFile(HostFile *f, uint32_t *offset) {
    MemoryFile *m = self(f);
    if (m->tellWritesNothing) {
        if (m->logging) m->log.push_back("tell=?");
        return 0;
    }
    *offset = static_cast<uint32_t>(m->position);
    if (m->logging) m->log.push_back("tell=" + std::to_string(*offset));
    return 0;
}

int32_t tellFile64(HostFile *f, int64_t *offset) {
    MemoryFile *m = self(f);
    if (m->tellWritesNothing) {
        if (m->logging) m->log.push_back("tell64=?");
        return 0;
    }
    *offset = m->position;
    if (m->logging) m->log.push_back("tell64=" + std::to_string(*offset));
    return 0;
}

int32_t getInfoFile(HostFile *f, uint32_t id, void *ptr) {
    MemoryFile *m = self(f);
    auto found = m->infoAnswers.find(id);
    int32_t status = found == m->infoAnswers.end() ? 1 : found->second;
    // The file is handed out just when the scripted status is 0; a null altFile then gives a null
    // pointer with a success status.
    if (status == 0 && id == FI_ALT_FILE && ptr != nullptr)
        *static_cast<HostFile **>(ptr) = m->altFile ? &m->altFile->ops : nullptr;
    if (m->logging) m->log.push_back("info(" + std::to_string(id) + ")=" + std::to_string(status));
    return status;
}

}  // namespace

MemoryFile::MemoryFile(std::string bytes, bool with64) : data(std::move(bytes)) {
    std::memset(&ops, 0, sizeof ops);
    ops.read = readFile;
    ops.seek = seekFile;
    ops.tell = tellFile;
    ops.getInfo = getInfoFile;
    set64BitSlots(with64);
}

// A null slot is how the file shows that it lacks the 64-bit call.
void MemoryFile::set64BitSlots(bool present) {
    ops.seek64 = present ? seekFile64 : nullptr;
    ops.tell64 = present ? tellFile64 : nullptr;
}

std::string MemoryFile::takeLog() {
    std::string joined;
    for (const std::string &entry : log)
        joined += (joined.empty() ? "" : " ") + entry;
    log.clear();
    return joined;
}
