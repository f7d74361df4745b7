// The filter's options for one thread, through the host services' per-thread table.

#include "thread_options.h"

#include "pelmark.h"
#include "textfilter.h"

namespace tfhost {

ThreadFilterOptions::ThreadFilterOptions(uint32_t bufferKiB, uint32_t textFlags) {
    UTSetThreadOption(OPT_BUFFER_KB, &bufferKiB, sizeof bufferKiB);
    UTSetThreadOption(OPT_TEXT_FLAGS, &textFlags, sizeof textFlags);
}

ThreadFilterOptions::~ThreadFilterOptions() {
    UTClearThreadOption(OPT_BUFFER_KB);
    UTClearThreadOption(OPT_TEXT_FLAGS);
}

}  // namespace tfhost
