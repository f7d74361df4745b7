// The names detectors and documents give encodings, mapped onto the host's
// table. Where the table lacks an encoding, the nearest one it reads stands
// in (the text differs in a few letters at most), so that a detector's
// answer is still used; each such stand-in is listed here, and goes once the
// table has the encoding itself.

#include <cstring>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

struct StandIn {
    const char *label;
    const char *encoding;
};

const StandIn kStandIns[] = {
    // ASCII reads the same in UTF-8; the 7-bit reading would drop any byte above it.
    {"ascii", "utf-8"},
    {"us-ascii", "utf-8"},
    {"ansi_x3.4-1968", "utf-8"},
    // Supersets that read the subset's text the same.
    {"euc-kr", "windows-949"},
    {"uhc", "windows-949"},
    {"tis-620", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"gb2312", "gbk"},
    {"gb18030", "gbk"},
    {"big5-hkscs", "big5"},
    // Nearest neighbours.
    {"iso-8859-15", "iso-8859-1"},
    {"iso-8859-14", "iso-8859-1"},
    {"iso-8859-13", "windows-1257"},
    {"iso-8859-10", "iso-8859-4"},
    {"iso-8859-16", "iso-8859-2"},
    {"koi8-u", "koi8-r"},
    {"mac-centraleurope", "x-mac-centraleurroman"},
};

}  // namespace

const Encoding *encodingForLabel(const char *label) {
    const Encoding *e = findEncoding(label);
    if (e != nullptr && e->family != Family::SevenBit) return e;
    std::string key = label;
    for (char &c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const StandIn &s : kStandIns)
        if (key == s.label) return findEncoding(s.encoding);
    return nullptr;
}

}  // namespace identify_steps
}  // namespace tfhost
