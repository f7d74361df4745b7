// The scan kernels of every level this processor runs against their plain
// twins, on any bytes: the same count, the same units, and (in buffers of
// exactly the given size, under AddressSanitizer) nothing read or written
// beyond them.
//
// Input: a byte choosing the kernel, for the pair kernels the lead and trail
// ranges (a count and two bytes a range), then the bytes to scan.

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "scan_kernels.h"

namespace {

// One to N ranges; the entries past them repeat the first, as the readers'
// tables have them. With high, every byte of them at least 0x80.
template <int N>
kernels::ByteRanges<N> takeRanges(FuzzInput &in, bool high) {
    kernels::ByteRanges<N> r{};
    r.count = 1 + in.byte() % N;
    int firsts[N], lasts[N];
    for (int k = 0; k < N; ++k) {
        firsts[k] = in.byte() | (high ? 0x80 : 0);
        lasts[k] = in.byte() | (high ? 0x80 : 0);
        if (firsts[k] > lasts[k]) std::swap(firsts[k], lasts[k]);
        int from = k < r.count ? k : 0;
        r.set(k, firsts[from], lasts[from]);
    }
    return r;
}

void check(bool same) {
    if (!same) abort();
}

// Calls the kernel of each level and of the plain twins on the same bytes:
// elementBytes of them make one element of n, unitBytes one unit of output.
// extraBytes: bytes the kernel reads beyond its n elements.
template <typename Out, typename Call>
void compare(const std::vector<uint8_t> &bytes, int elementBytes, int unitBytes, Call call,
             int extraBytes = 0) {
    const int size = static_cast<int>(bytes.size());
    const int n = size < extraBytes ? 0 : (size - extraBytes) / elementBytes;
    std::vector<uint8_t> input(bytes.begin(),
                               bytes.begin() + n * elementBytes + (n > 0 ? extraBytes : 0));
    std::vector<Out> twin(static_cast<size_t>(n));
    int plainTaken = call(kernels::kPlainKernels, input.data(), n, twin.data());
    for (const kernels::KernelSet *level : kernels::kVectorKernels) {
        if (level == nullptr || !kernels::processorRuns(level->level)) continue;
        std::vector<Out> out(static_cast<size_t>(n));
        int taken = call(*level, input.data(), n, out.data());
        check(taken == plainTaken);
        for (int i = 0; i < taken / unitBytes; ++i)
            check(out[static_cast<size_t>(i)] == twin[static_cast<size_t>(i)]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const int kernel = in.byte() % 10;
    const bool eucJp = (in.byte() & 1) != 0;
    // The mixed kernel is made for sets whose lead bytes are all high.
    const kernels::LeadRanges leads = takeRanges<kernels::LeadRanges::kRanges>(in, kernel == 8);
    const kernels::TrailRanges trails = takeRanges<kernels::TrailRanges::kRanges>(in, false);
    const kernels::PairTest test{leads, trails, eucJp};
    const std::string rest = in.rest();
    const std::vector<uint8_t> bytes(rest.begin(), rest.end());
    using kernels::KernelSet;
    switch (kernel) {
        case 0:
            compare<uint16_t>(bytes, 1, 1, [](const KernelSet &k, auto s, int n, auto out) {
                return k.asciiRun(s, n, out);
            });
            break;
        case 1:
            compare<uint16_t>(bytes, 2, 1, [](const KernelSet &k, auto s, int n, auto out) {
                return k.utf16RunLE(s, n, out);
            });
            break;
        case 2:
            compare<uint16_t>(bytes, 2, 1, [](const KernelSet &k, auto s, int n, auto out) {
                return k.utf16RunBE(s, n, out);
            });
            break;
        case 3:
            compare<uint16_t>(bytes, 1, 1, [](const KernelSet &k, auto s, int n, auto out) {
                return k.ebcdicRun(s, n, out);
            });
            break;
        case 4:
            compare<uint8_t>(bytes, 1, 1, [](const KernelSet &k, auto s, int n, auto out) {
                return k.lineBytesRun(s, n, out);
            });
            break;
        case 5:
        case 6:
            compare<uint16_t>(bytes, 1, 1, [&](const KernelSet &k, auto s, int n, auto out) {
                return k.singleByteRun(s, n, kernel == 5, out);
            });
            break;
        case 7:
            compare<uint16_t>(bytes, 1, 2, [&](const KernelSet &k, auto s, int n, auto out) {
                return k.pairRun(s, n, test, out);
            });
            break;
        case 9:
            // count sequences and the byte the last read takes beside them
            compare<uint16_t>(
                bytes, 3, 1,
                [](const KernelSet &k, auto s, int n, auto out) {
                    return k.threeByteRun(s, n, out);
                },
                1);
            break;
        case 8: {
            // The units written count too.
            int twinUnits = -1;
            std::vector<uint16_t> twin(bytes.size());
            const int n = static_cast<int>(bytes.size());
            int plainTaken = kernels::mixedRunPlain(bytes.data(), n, test, twin.data(), &twinUnits);
            for (const KernelSet *level : kernels::kVectorKernels) {
                if (level == nullptr || !kernels::processorRuns(level->level)) continue;
                std::vector<uint16_t> out(bytes.size());
                int units = -1;
                check(level->mixedRun(bytes.data(), n, test, out.data(), &units) == plainTaken);
                check(units == twinUnits);
                for (int i = 0; i < units; ++i)
                    check(out[static_cast<size_t>(i)] == twin[static_cast<size_t>(i)]);
            }
            break;
        }
    }
    return 0;
}
