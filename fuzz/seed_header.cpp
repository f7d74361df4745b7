// Writes the stream fuzzer's header (stream_header.h) for choices given by
// name, for fuzz/make-corpus:
//
//   seed_header FILE-TYPE CHARSET BUFFER-KB READ-CHUNK ANSWERS
//
// e.g. "seed_header 4009 shift-jis 2 whole 0x55". The form feed flag and the
// host fault stay off.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stream_header.h"

namespace {

using namespace stream_header;

template <size_t N>
bool indexOf(const char *name, const Choice (&table)[N], uint8_t *index) {
    for (size_t i = 0; i < N; ++i) {
        if (std::strcmp(table[i].name, name) == 0) {
            *index = static_cast<uint8_t>(i);
            return true;
        }
    }
    std::fprintf(stderr, "seed_header: no choice named '%s'; there are:", name);
    for (const Choice &c : table)
        std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: seed_header FILE-TYPE CHARSET BUFFER-KB READ-CHUNK ANSWERS\n");
        return 2;
    }
    uint8_t header[kHeaderSize] = {0};
    uint8_t readChunk = 0;
    if (!indexOf(argv[1], kFileTypes, &header[0]) || !indexOf(argv[2], kCharsets, &header[1]) ||
        !indexOf(argv[3], kBufferKb, &header[6]) || !indexOf(argv[4], kReadChunks, &readChunk))
        return 2;
    header[7] = static_cast<uint8_t>(readChunk << 1);
    header[8] = static_cast<uint8_t>(std::strtoul(argv[5], nullptr, 0));
    return std::fwrite(header, 1, sizeof header, stdout) == sizeof header ? 0 : 1;
}
