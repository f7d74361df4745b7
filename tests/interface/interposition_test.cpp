// A host executable that defines its own UTGetGlobalOption loads the filter
// with dlopen: the filter must ask the host's definition, not the stand-in's.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "memory_file.h"
#include "textfilter.h"

namespace {
// Shows that the filter's option request reaches the host's function even when the filter is
// loaded at run time. The executable defines UTGetGlobalOption with default visibility, loads the
// library, looks up the entry points by name and opens a file held in memory. Two traces prove the
// point: this call counter and the read size in the file's log.
int hostOptionCalls = 0;
}

// The host's own option service: a 1 KiB input buffer, nothing else.
extern "C" __attribute__((visibility("default"))) int32_t UTGetGlobalOption(uint32_t id,
                                                                           void *value,
                                                                           uint32_t *size) {
    ++hostOptionCalls;
    if (id != OPT_BUFFER_KB || *size < 4) return 1;
    uint32_t kib = 1;
    std::memcpy(value, &kib, sizeof kib);
    return 0;
}

namespace {

template <typename Fn>
Fn symbol(void *library, const char *name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

TEST(Interposition, TheHostsOwnOptionServiceWins) {
    // RTLD_NOW resolves all functions at once, so a missing one fails here with a message and not
    // in a later call.
    void *library = dlopen(TEXTFILTER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto allocProc = symbol<VwProc *(*)()>(library, "VwAllocProc");
    auto localUp = symbol<void (*)(uint32_t, uint32_t *, VwProc *)>(library, "VwLocalUp");
    auto open = symbol<int32_t (*)(HostFile *, uint32_t, uint32_t, OpenInfo *, VwProc *)>(
        library, "VwStreamOpen");
    auto close = symbol<void (*)(void *, VwProc *)>(library, "VwStreamClose");
    auto freeProc = symbol<void (*)(VwProc *)>(library, "VwFreeProc");
    // A name that dlsym does not find comes back as null and must be caught before the first call.
    ASSERT_TRUE(allocProc && localUp && open && close && freeProc);

    MemoryFile file("hello");
    VwProc *p = allocProc();
    uint32_t location = 0;
    localUp(0, &location, p);
    OpenInfo info{};
    EXPECT_EQ(open(&file.ops, 4004, 0, &info, p), 0);
    EXPECT_EQ(hostOptionCalls, 1);
    // The host's answer of 1 KiB becomes a first read of 1024 bytes.
    EXPECT_NE(file.takeLog().find("read(1024)"), std::string::npos);
    // Closing and freeing run code inside the library, so both must precede dlclose.
    close(nullptr, p);
    freeProc(p);
    dlclose(library);
}

}  // namespace
