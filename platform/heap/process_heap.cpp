// The process heap over the C heap, with counters and a one-shot fault for tests.

#include "process_heap.h"

#include <atomic>
#include <cstdlib>

namespace {

// Distinct address that names the heap; nothing is kept behind it.
char heapTag;

std::atomic<uint64_t> allocations{0};
std::atomic<int64_t> liveBlocks{0};
// Allocation number (as counted by `allocations`) that must fail; 0 for none.
std::atomic<uint64_t> failingAllocation{0};

}  // namespace

extern "C" {

HeapHandle GetProcessHeap(void) { return &heapTag; }

void *HeapAlloc(HeapHandle heap, uint32_t flags, size_t bytes) {
    if (heap != &heapTag || flags != 0) return nullptr;
    uint64_t number = allocations.fetch_add(1) + 1;
    uint64_t failing = failingAllocation.load();
    if (failing != 0 && number == failing) {
        failingAllocation.store(0);
        return nullptr;
    }
    void *block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) liveBlocks.fetch_add(1);
    return block;
}

int32_t HeapFree(HeapHandle heap, uint32_t flags, void *block) {
    if (heap != &heapTag || flags != 0) return 0;
    if (block == nullptr) return 1;
    std::free(block);
    liveBlocks.fetch_sub(1);
    return 1;
}

uint64_t HeapAllocationCount(void) { return allocations.load(); }

int64_t HeapLiveBlocks(void) { return liveBlocks.load(); }

void HeapFailAllocation(uint64_t nth) {
    failingAllocation.store(nth == 0 ? 0 : allocations.load() + nth);
}

}  // extern "C"
