// The output side: runs of units in any character set the host knows, read by
// the fast decoder and by its plain twin, must give the same bytes and leave
// the same held state; the same calls, given to the text and event writers,
// must give well-formed UTF-8 (and event lines without a raw control byte).
// The first byte of each call chooses it, the next ones its arguments.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "tfhost.h"
#include "well_formed.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "output fuzzer: %s\n", what);
    std::abort();
}

std::vector<uint32_t> charsets() {
    std::vector<uint32_t> ids{CS_UNICODE, 0x12345678u};  // and one the host does not know
    for (const tfhost::Encoding &e : tfhost::encodings())
        ids.push_back(e.charsetId);
    return ids;
}

// The same calls to both writers at once.
struct Writers {
    tfhost::StringSink textSink, eventSink;
    tfhost::TextWriter text{textSink, true};
    tfhost::EventWriter events{eventSink};
    void run(const std::vector<uint16_t> &units, uint32_t charset) {
        text.textRun(units.data(), static_cast<uint32_t>(units.size()), charset);
        events.textRun(units.data(), static_cast<uint32_t>(units.size()), charset);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::vector<uint32_t> ids = charsets();
    FuzzInput in(data, size);
    tfhost::TextDecoder fast, plain;
    std::string fastOut, plainOut;
    Writers w;
    while (!in.empty()) {
        uint8_t call = in.byte();
        uint32_t charset = ids[in.byte() % ids.size()];
        switch (call % 8) {
            case 0:
                w.text.specialChar(1 + in.byte() % 5);
                w.events.specialChar(1);
                continue;
            case 1: {
                uint32_t kind = in.pick({1u, 2u, 11u});
                w.text.breakChunk(kind);
                w.events.breakChunk(kind);
                continue;
            }
            case 2:
                w.text.readSetup(1, 0);
                w.text.paraAttr(172, 1, 0, 0);
                w.events.paraAttr(172, 1, 0, 0);
                continue;
            default:
                break;
        }
        // A run of up to 64 units: bytes, or pairs, or any 16-bit values.
        size_t count = 1 + in.byte() % 64;
        uint8_t shape = in.byte() % 3;
        std::vector<uint16_t> units;
        for (size_t i = 0; i < count && !in.empty(); ++i)
            units.push_back(static_cast<uint16_t>(shape == 0   ? in.byte()
                                                  : shape == 1 ? 0x8000 | in.u16()
                                                               : in.u16()));
        if (units.empty()) break;
        std::string bytes(tfhost::TextDecoder::maxBytes(static_cast<uint32_t>(units.size())), '\0');
        char *end =
            fast.decodeRun(units.data(), static_cast<uint32_t>(units.size()), charset, &bytes[0]);
        if (end > bytes.data() + bytes.size()) fail("the fast decoder wrote past its room");
        fastOut.append(bytes.data(), end);
        plain.appendRun(units.data(), static_cast<uint32_t>(units.size()), charset, plainOut);
        if (fastOut != plainOut) fail("the fast decoder differs from the plain one");
        w.run(units, charset);
    }
    std::string tail(tfhost::TextDecoder::maxBytes(0), '\0');
    fastOut.append(tail.data(), fast.finish(&tail[0]));
    plain.finish(plainOut);
    if (fastOut != plainOut) fail("the held state differs at the end");
    if (!isWellFormedUtf8(fastOut)) fail("decoded text is not well-formed UTF-8");
    w.text.breakChunk(2);
    w.events.breakChunk(2);
    if (!w.text.flush() || !w.events.flush()) fail("a writer failed on a string");
    if (!isWellFormedUtf8(w.textSink.text)) fail("the text writer wrote malformed UTF-8");
    const std::string &listing = w.eventSink.text;
    if (!isWellFormedUtf8(listing)) fail("the event writer wrote malformed UTF-8");
    for (char c : listing)
        if (static_cast<uint8_t>(c) < 0x20 && c != '\n') fail("a raw control byte in an event");
    return 0;
}
