/* The public headers compile as C99 and their layouts are those of the interface. */
#include <stddef.h>

#include "pelmark.h"
#include "process_heap.h"
#include "textfilter.h"
#include "textfilter_host.h"

typedef char open_info_is_12_bytes[sizeof(OpenInfo) == 12 ? 1 : -1];
typedef char read_is_slot_1[offsetof(HostFile, read) == sizeof(void *) ? 1 : -1];
typedef char tell64_is_slot_8[offsetof(HostFile, tell64) == 8 * sizeof(void *) ? 1 : -1];

int main(void) {
    OpenInfo info = {0, CS_UNICODE, CS_UTF8};
    return info.reserved == 0 && VW_SAVE_DATA_SIZE == 28 ? 0 : 1;
}
