/*
 * process_heap.h -- the process heap the filter allocates its records from,
 * provided by libpelmark.so over the C heap.
 *
 * Besides the three heap calls it offers counters and a fault switch, so that
 * tests and fuzzers can count the filter's allocations and make one fail.
 * The counters are atomic; the fault switch is process-wide.
 */
#ifndef PROCESS_HEAP_H
#define PROCESS_HEAP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PROCESS_HEAP_API __attribute__((visibility("default")))
#else
#define PROCESS_HEAP_API
#endif

typedef void *HeapHandle;

/* The one heap of the process. */
PROCESS_HEAP_API HeapHandle GetProcessHeap(void);

/* bytes from heap (flags must be 0), or NULL. A request of 0 bytes gives a unique block. */
PROCESS_HEAP_API void *HeapAlloc(HeapHandle heap, uint32_t flags, size_t bytes);

/* Return a block from HeapAlloc (NULL is ignored). Nonzero on success. */
PROCESS_HEAP_API int32_t HeapFree(HeapHandle heap, uint32_t flags, void *block);

/* Allocations made so far, and blocks not yet freed. */
PROCESS_HEAP_API uint64_t HeapAllocationCount(void);
PROCESS_HEAP_API int64_t HeapLiveBlocks(void);

/*
 * Make the nth allocation from now fail (1 = the next one); 0 turns the fault
 * off. Only that one allocation fails.
 */
PROCESS_HEAP_API void HeapFailAllocation(uint64_t nth);

#ifdef __cplusplus
}
#endif

#endif /* PROCESS_HEAP_H */
