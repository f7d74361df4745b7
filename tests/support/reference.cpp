/*
 * Loads a second build of the filter at run time and turns what a host receives from either build
 * into one string, so that two builds can be compared as text. Both are reached through the same
 * table of function pointers, which transcript also hands to the driver. A transcript reads to the
 * end and, if the stream was long enough, goes back once to a saved break and reads on again.
 */
#include "reference.h"

#include <dlfcn.h>

#include "memory_file.h"
#include "pelmark.h"
#include "recorder.h"

namespace {

template <typename Fn>
void bind(void *library, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(dlsym(library, name));
}

}  // namespace

Api linkedApi() {
    return tfhost::linkedFilter();
}

const Api &referenceApi(const char *path) {
    // Only the first call's path counts, since the static is set once. The library is never
    // closed, so the pointers stay valid.
    static Api api = [path] {
        void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        Api a{};
        if (library == nullptr) return a;
        bind(library, "VwAllocProc", &a.allocProc);
        bind(library, "VwFreeProc", &a.freeProc);
        bind(library, "VwLocalUp", &a.localUp);
        bind(library, "VwLocalDown", &a.localDown);
        bind(library, "VwSetSoRtn", &a.setSoRtn);
        bind(library, "VwSetUser", &a.setUser);
        bind(library, "VwStreamOpen", &a.open);
        bind(library, "VwStreamSection", &a.section);
        bind(library, "VwStreamRead", &a.read);
        bind(library, "VwStreamTell", &a.tell);
        bind(library, "VwStreamSeek", &a.seek);
        bind(library, "VwGetData", &a.getData);
        bind(library, "VwSetData", &a.setData);
        bind(library, "VwStreamClose", &a.close);
        return a;
    }();
    return api;
}

std::string transcript(const Api &api, const std::string &input, uint32_t charset, const Run &r) {
    UTSetGlobalOption(OPT_BUFFER_KB, &r.kib, sizeof r.kib);
    MemoryFile file(input);
    file.readChunk = r.readChunk;
    file.logging = false;
    Recorder rec;
    tfhost::StreamRequest request{4004, charset};
    request.section = false;
    tfhost::StreamDriver driver(&file.ops, request, rec, api);
    VwProc *p = driver.record();
    std::string all = "open=" + std::to_string(driver.openResult());
    uint8_t mark[VW_SAVE_DATA_SIZE];
    bool returned = false;
    // Bounds both passes together, as reads is not reset on the return: 10 input bytes allow 56
    // reads.
    size_t limit = 4 * input.size() + 16;
    for (size_t reads = 0; reads < limit; ++reads) {
        rec.answers.assign(1, r.stopAtEveryBreak ? STOP_ANSWER : 0);
        rec.continueUntilEnd = !r.stopAtEveryBreak;
        api.read(nullptr, p);
        std::string events = rec.take();
        all += " | " + events;
        if (reads == 3 && !returned) {
            api.tell(nullptr, p);
            api.getData(mark, p);
        }
        if (!events.empty() && events.back() == 'E') {
            // An end within the first three reads comes before mark is filled, leaving nothing to
            // return to.
            if (returned || reads < 3) break;
            api.setData(mark, p);
            all += " seek=" + std::to_string(api.seek(nullptr, p));
            returned = true;
        }
    }
    UTClearGlobalOption(OPT_BUFFER_KB);
    return all;
}
