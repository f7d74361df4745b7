// A stream opened over an in-memory file with a recording host, through the
// host library's StreamDriver (alloc, install, open; close and free), read
// here one VwStreamRead at a time with the recorder's answers.

#ifndef TESTS_STREAM_H
#define TESTS_STREAM_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "memory_file.h"
#include "recorder.h"
#include "stream_driver.h"

// File type a host identifies for plain 8-bit text.
const uint32_t kPlainTextFileId = 4004;

struct Stream {
    MemoryFile file;
    Recorder rec;
    tfhost::StreamDriver driver;
    VwProc *proc;
    OpenInfo info;
    int32_t openResult;

    // Open bytes with the host's character set fileCharset (0: none) and file
    // type fileId, without VwStreamSection (tests make that call themselves).
    // The file's log and the recorder start empty.
    explicit Stream(std::string bytes, uint32_t fileCharset = 0,
                    uint32_t fileId = kPlainTextFileId);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // One VwStreamRead with the recorder's answers as they are.
    std::string read();
    // One VwStreamRead that goes on after every break until EndOfInput.
    std::string readAll();
    // VwStreamRead after VwStreamRead, each stopped at its first break,
    // until EndOfInput or maxReads reads; the events of each read.
    std::vector<std::string> readChunks(size_t maxReads);
    // The same, joined into one line.
    std::string readBreakByBreak(size_t maxReads = 100000);

    std::array<uint8_t, VW_SAVE_DATA_SIZE> save();
    void restore(const std::array<uint8_t, VW_SAVE_DATA_SIZE> &image);
};

// Bytes from a list of values, for fixtures with control and high bytes.
std::string bytes(std::initializer_list<int> values);

// The UTF-16 bytes of units in the given byte order.
std::string utf16(const std::vector<uint16_t> &units, bool bigEndian);

#endif
