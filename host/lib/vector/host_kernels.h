// host_kernels.h -- the host library's vector kernels, at every level the
// processor may have: a plain twin, SSE2, AVX2 and AVX-512BW, each a table of
// the kernels named in host_kernels.def. The library chooses a level once, as
// it is loaded, from what the processor reports (or the level a
// build was pinned to with TF_SIMD_LEVEL); the tests run every level against
// the plain twin.

#ifndef TFHOST_HOST_KERNELS_H
#define TFHOST_HOST_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace tfhost {

// How many of count UTF-16 units from units on are ASCII; those are written
// at out as bytes. Out has room for count bytes, and bytes past the answer
// but before count may be written too.
typedef size_t (*NarrowAsciiFn)(const uint16_t *units, size_t count, char *out);
size_t narrowAsciiPlain(const uint16_t *units, size_t count, char *out);

// How many U+FFFD (EF BF BD) the size bytes of UTF-8 at text hold.
typedef size_t (*CountReplacementsFn)(const char *text, size_t size);
size_t countReplacementsPlain(const char *text, size_t size);

// What a stretch of UTF-8 holds, as bits (only whether each is zero counts):
// bytes of 0x80 and over, lead bytes of characters past U+00FF (0xC4 and
// over) and past U+FFFF (0xF0 and over).
struct Utf8Widths {
    uint64_t nonAscii = 0, pastLatin1 = 0, pastBmp = 0;
};

// How many characters the n bytes of UTF-8 at p hold (the bytes that are not
// continuation bytes), their widths added to *widths.
typedef size_t (*MeasureUtf8Fn)(const uint8_t *p, size_t n, Utf8Widths *widths);
size_t measureUtf8Plain(const uint8_t *p, size_t n, Utf8Widths *widths);

enum class KernelLevel { kPlain, kSse2, kAvx2, kAvx512 };

struct HostKernels {
    KernelLevel level;
    const char *name;
#define TF_HOST_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm) Fn kernel;
#include "vector/host_kernels.def"
#undef TF_HOST_KERNEL
};

// The plain twins as a level, and the vector levels this build has: SSE2,
// AVX2 and AVX-512BW (the last two null but on x86).
extern const HostKernels kPlainHostKernels;
extern const HostKernels *const kVectorHostKernels[3];

// Whether this processor runs the level's instructions.
bool processorRunsLevel(KernelLevel level);

// The levels this build has that this processor runs, the plain twin first.
size_t hostKernelLevels(const HostKernels *levels[4]);

// The kernels the library calls: those of the widest level the processor
// runs, or of the level the build was pinned to; chosen when the library is
// loaded, or by the first call made before that.
const HostKernels &chooseHostKernels();
extern const HostKernels *const kChosenHostKernels;
inline const HostKernels &hostKernels() {
    return kChosenHostKernels != nullptr ? *kChosenHostKernels : chooseHostKernels();
}

}  // namespace tfhost

#endif
