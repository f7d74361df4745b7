// The input buffer, driven directly: refills, the host calls they make, and
// repositioning inside and outside the window.

#include "input_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_file.h"
#include "pelmark.h"
#include "process_heap.h"

namespace {

// Reads an in-memory host file through the input buffer and checks both the bytes delivered and
// the exact host calls, which the file keeps in a log that takeLog returns and empties. Most tests
// call open, which puts the buffer in the shared member that drain and TearDown use; tests that go
// through several cases create and release local buffers instead. The buffer size is a global
// option, so host services are reset around each test, and the option has to be set before the
// buffer is created.
class InputBufferTest : public ::testing::Test {
  protected:
    void SetUp() override { UTResetHostServices(); }
    void TearDown() override {
        // Null when a test only used local buffers. The test's MemoryFile is already destroyed
        // here, so releasing must not call the host.
        if (in) releaseInputBuffer(in);
        UTResetHostServices();
    }

    // Overwrites the shared pointer without releasing it: a test that opens a second file must
    // release the first buffer itself.
    void open(MemoryFile &file) {
        in = createInputBuffer(&file.ops);
        ASSERT_NE(in, nullptr);
    }

    // Take bytes until the end of input (at most limit), as text.
    std::string drain(size_t limit = 1 << 20) {
        std::string out;
        // The limit is tested first, so no byte is taken and then dropped. The 16-bit type keeps
        // END_OF_INPUT distinct from every byte value.
        for (uint16_t b; out.size() < limit && (b = nextByte(in)) != END_OF_INPUT;)
            out += static_cast<char>(b);
        return out;
    }

    void setBufferKiB(uint32_t kib) { UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib); }

    InputBuffer *in = nullptr;
};

// The period of 23 does not divide the 2048-byte window: offset 0 holds 'a' but offset 2048 holds
// 'b' (2048 % 23 = 1), so a refill that repeated the first window would show.
std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 23);
    return s;
}

TEST_F(InputBufferTest, BufferSizeComesFromTheOptionOrTheDefault) {
    struct Case {
        bool set;
        uint32_t kib;
        uint32_t bytes;
    };
    // Zero and sizes too large fall back to 2048 bytes: 0x200000 KiB is 2^31 bytes, and 0xFFFFFFFF
    // KiB does not fit in 32 bits.
    const Case cases[] = {
        {false, 0, 2048},  {true, 4, 4096},        {true, 0, 2048},
        {true, 64, 65536}, {true, 0x200000, 2048}, {true, 0xFFFFFFFFu, 2048},
    };
    for (const Case &c : cases) {
        // An option set by the previous case would otherwise persist into this one.
        UTResetHostServices();
        if (c.set) setBufferKiB(c.kib);
        MemoryFile file("x");
        InputBuffer *buffer = createInputBuffer(&file.ops);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->bufferSize, c.bytes) << c.kib;
        releaseInputBuffer(buffer);
    }
}

TEST_F(InputBufferTest, EmptyFileGivesEndOfInputAndStaysAtZero) {
    MemoryFile file("");
    open(file);
    EXPECT_EQ(nextByte(in), END_OF_INPUT);
    EXPECT_EQ(in->remaining, 0);
    EXPECT_EQ(in->filled, 0u);
    EXPECT_EQ(currentOffset(in), 0u);
    // One whole refill: ask whether to use 64-bit positions, ask where the host file stands, then
    // read. No seek appears because the host already stands at the wanted offset.
    EXPECT_EQ(file.takeLog(), "info(24)=1 tell=0 read(2048)=0");
    // The end is not remembered: every later byte asks the host again.
    EXPECT_EQ(nextByte(in), END_OF_INPUT);
    EXPECT_EQ(file.takeLog(), "info(24)=1 tell=0 read(2048)=0");
}

TEST_F(InputBufferTest, AFileOfExactlyTheBufferSizeEndsAfterOneMoreRefill) {
    MemoryFile file(pattern(2048));
    open(file);
    EXPECT_EQ(drain(), file.data);
    EXPECT_EQ(currentOffset(in), 2048u);
    // A full window says nothing about the end; only the second refill, which reads 0 bytes, does.
    EXPECT_EQ(file.takeLog(),
              "info(24)=1 tell=0 read(2048)=2048 info(24)=1 tell=2048 read(2048)=0");
}

TEST_F(InputBufferTest, EveryByteArrivesOnceWhateverTheHostDeliversPerRead) {
    // A short read is not the end of input. The buffer serves what arrived and refills from the
    // offset after it.
    for (uint32_t chunk : {1u, 3u, 1000u, 0u}) {
        MemoryFile file(pattern(5000));
        file.readChunk = chunk;
        InputBuffer *buffer = createInputBuffer(&file.ops);
        std::string out;
        for (uint16_t b; (b = nextByte(buffer)) != END_OF_INPUT;)
            out += static_cast<char>(b);
        EXPECT_EQ(out, file.data) << "chunk " << chunk;
        EXPECT_EQ(currentOffset(buffer), 5000u);
        releaseInputBuffer(buffer);
    }
}

TEST_F(InputBufferTest, HostFaultsEndTheInput) {
    MemoryFile failingRead(pattern(3000));
    // The first read fills the window and the second fails, so exactly 2048 bytes arrive and the
    // offset stays behind the last good one.
    failingRead.failReadFrom = 2;
    open(failingRead);
    EXPECT_EQ(drain().size(), 2048u);
    EXPECT_EQ(currentOffset(in), 2048u);
    releaseInputBuffer(in);

    // The host file moved behind the filter's back and cannot be put back.
    MemoryFile failingSeek(pattern(3000));
    open(failingSeek);
    nextByte(in);
    failingSeek.position = 7;
    // Seeks are counted from 1. None has happened yet, because the first refill found the host in
    // place.
    failingSeek.failingSeeks = {1};
    in->remaining = 0;  // force the next byte to refill
    failingSeek.takeLog();
    EXPECT_EQ(nextByte(in), END_OF_INPUT);
    // The refill wants offset 2048, the end of the old window (base 0 plus 2048 filled), not
    // offset 1 where reading stopped. The host says 7, so a seek is needed, and its failure
    // prevents the read.
    EXPECT_EQ(failingSeek.takeLog(), "info(24)=1 tell=7 seek(0,2048)!");
    // The next refill tries again and succeeds.
    EXPECT_EQ(nextByte(in), static_cast<uint8_t>(failingSeek.data[2048]));
    // The failed seek left the host at 7, so the same correction is made again; 3000 - 2048 leaves
    // 952 bytes.
    EXPECT_EQ(failingSeek.takeLog(), "info(24)=1 tell=7 seek(0,2048) read(2048)=952");
}

TEST_F(InputBufferTest, ATellThatWritesNothingCountsAsZero) {
    MemoryFile file(pattern(10));
    file.tellWritesNothing = true;
    open(file);
    EXPECT_EQ(drain(), file.data);
    // The first refill wants offset 0 and needs no seek. The second wants 10 but takes the missing
    // answer as 0, so it seeks although the host already stands there.
    EXPECT_EQ(file.takeLog(),
              "info(24)=1 tell=? read(2048)=10 info(24)=1 tell=? seek(0,10) read(2048)=0");
}

TEST_F(InputBufferTest, SixtyFourBitModeNeedsTheAnswerAndBothSlots) {
    struct Case {
        bool answer;
        bool slots;
        bool tell64Null;
        const char *log;
    };
    // Answer 0 asks for 64-bit positions. Without that answer, or with either 64-bit function
    // absent, the refill uses the 32-bit tell.
    const Case cases[] = {
        {true, true, false, "info(24)=0 tell64=0 read(2048)=3"},
        {false, true, false, "info(24)=1 tell=0 read(2048)=3"},
        {true, false, false, "info(24)=0 tell=0 read(2048)=3"},
        {true, true, true, "info(24)=0 tell=0 read(2048)=3"},
    };
    for (const Case &c : cases) {
        MemoryFile file("abc", c.slots);
        if (c.tell64Null) file.ops.tell64 = nullptr;
        if (c.answer) file.infoAnswers[FI_USE_SEEK64] = 0;
        InputBuffer *buffer = createInputBuffer(&file.ops);
        EXPECT_EQ(nextByte(buffer), 'a');
        EXPECT_EQ(file.takeLog(), c.log);
        releaseInputBuffer(buffer);
    }
}

TEST_F(InputBufferTest, RepositioningInsideTheWindowCallsNoHostFunction) {
    MemoryFile file(pattern(3000));
    open(file);
    EXPECT_EQ(nextByte(in), 'a');
    file.takeLog();
    EXPECT_EQ(seekAbsolute(in, 2047), 0);
    EXPECT_EQ(nextByte(in), static_cast<uint8_t>(file.data[2047]));
    EXPECT_EQ(seekAbsolute(in, 0), 0);
    EXPECT_EQ(nextByte(in), 'a');
    EXPECT_EQ(file.takeLog(), "");
    // One past the window drops it and asks the host.
    EXPECT_EQ(seekAbsolute(in, 2048), 0);
    EXPECT_EQ(file.takeLog(), "seek(0,2048)");
    EXPECT_EQ(nextByte(in), static_cast<uint8_t>(file.data[2048]));
    // The reposition already moved the host, so the refill finds it at 2048 and does not seek
    // again.
    EXPECT_EQ(file.takeLog(), "info(24)=1 tell=2048 read(2048)=952");
}

TEST_F(InputBufferTest, AfterTheEndSeekingToZeroReadsTheFirstByteAgain) {
    MemoryFile file("xyz");
    open(file);
    EXPECT_EQ(drain(), "xyz");
    file.takeLog();
    EXPECT_EQ(seekAbsolute(in, 0), 0);
    EXPECT_EQ(nextByte(in), 'x');
    // The refill that met the end replaced the window with an empty one at offset 3, so even
    // offset 0 of this tiny file needs the host.
    EXPECT_EQ(file.takeLog(), "seek(0,0) info(24)=1 tell=0 read(2048)=3");
}

TEST_F(InputBufferTest, AFailedRepositionReportsMinusOneAndRetriesAtTheNextRefill) {
    MemoryFile file(pattern(3000));
    open(file);
    nextByte(in);
    file.failingSeeks = {1};
    EXPECT_EQ(seekAbsolute(in, 2500), -1);
    // The window is dropped but the target is kept as the current offset, which is what lets the
    // next refill retry.
    EXPECT_EQ(in->filled, 0u);
    EXPECT_EQ(currentOffset(in), 2500u);
    file.takeLog();
    EXPECT_EQ(nextByte(in), static_cast<uint8_t>(file.data[2500]));
    // The host still stands at 2048 after the first refill, so the refill seeks to 2500 itself and
    // reads the last 500 bytes.
    EXPECT_EQ(file.takeLog(), "info(24)=1 tell=2048 seek(0,2500) read(2048)=500");
}

TEST_F(InputBufferTest, SeekFromCountsFromTheCurrentPositionOrTheEnd) {
    MemoryFile file(pattern(100));
    open(file);
    nextByte(in);
    EXPECT_EQ(seekFrom(in, 1, 9), 0);
    EXPECT_EQ(currentOffset(in), 10u);
    EXPECT_EQ(seekFrom(in, 0, 4), 0);
    EXPECT_EQ(currentOffset(in), 4u);
    file.takeLog();
    // Origin 2: the host finds the end; 10 before it lies in the window.
    EXPECT_EQ(seekFrom(in, 2, static_cast<uint32_t>(-10)), 0);
    EXPECT_EQ(file.takeLog(), "seek(2,-10) tell=90");
    EXPECT_EQ(nextByte(in), static_cast<uint8_t>(file.data[90]));
    // The end-relative seek above was the host's first; the two before it stayed inside the
    // window.
    file.failingSeeks = {2};
    EXPECT_EQ(seekFrom(in, 2, 0), -1);
    EXPECT_EQ(currentOffset(in), 91u);  // the window is untouched
}

TEST_F(InputBufferTest, PositionsBeyond2GiBAreReachedWith64BitsOrRefused) {
    // 2415919104, beyond the 2147483647 that a signed 32-bit seek can express.
    const uint32_t far = 0x90000000u;
    MemoryFile plain(pattern(10));
    open(plain);
    nextByte(in);
    plain.takeLog();
    EXPECT_EQ(seekAbsolute(in, far), -1);
    // Refused after the mode question, before any host seek is tried.
    EXPECT_EQ(plain.takeLog(), "info(24)=1");
    // The next refill cannot name the offset with a 32-bit seek: end of input.
    EXPECT_EQ(nextByte(in), END_OF_INPUT);
    EXPECT_EQ(plain.takeLog(), "info(24)=1 tell=10");
    releaseInputBuffer(in);

    MemoryFile wide(pattern(10), true);
    wide.infoAnswers[FI_USE_SEEK64] = 0;
    open(wide);
    nextByte(in);
    wide.takeLog();
    // The same offset succeeds once the host answers 0 and supplies the 64-bit functions.
    EXPECT_EQ(seekAbsolute(in, far), 0);
    EXPECT_EQ(wide.takeLog(), "info(24)=0 seek64(0,2415919104)");
    EXPECT_EQ(nextByte(in), END_OF_INPUT);  // the in-memory file is shorter
    EXPECT_EQ(wide.takeLog(), "info(24)=0 tell64=2415919104 read(2048)=0");
}

TEST_F(InputBufferTest, A32BitRefillNeverWrapsPast4GiB) {
    MemoryFile file(pattern(10));
    open(file);
    nextByte(in);
    // A window that ends exactly at 4 GiB.
    in->baseOffset = 0xFFFFF800;
    in->filled = 2048;
    in->remaining = 0;
    file.takeLog();
    EXPECT_EQ(nextByte(in), END_OF_INPUT);
    // 0xFFFFF800 + 2048 is 2^32, which wraps to 0 in 32 bits. A wrapped offset would seek to 0 and
    // serve the start of the file again; instead the refill stops before any seek or read.
    EXPECT_EQ(file.takeLog(), "info(24)=1 tell=10");
}

TEST_F(InputBufferTest, AFailedAllocationLeavesNothingBehind) {
    MemoryFile file("x");
    // Creation fails if either its first or its second allocation does. In the second case the
    // block already obtained must be given back, which the live count checks.
    for (uint64_t nth : {1u, 2u}) {
        int64_t live = HeapLiveBlocks();
        HeapFailAllocation(nth);
        EXPECT_EQ(createInputBuffer(&file.ops), nullptr) << nth;
        EXPECT_EQ(HeapLiveBlocks(), live) << nth;
    }
    // Allocation numbers start at 1, so 0 disarms the failure for the tests that follow.
    HeapFailAllocation(0);
}

}  // namespace
