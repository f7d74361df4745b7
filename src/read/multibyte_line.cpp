// Emitting one line of byte text: single bytes as units, lead and trail bytes
// of the double-byte set in effect joined into one unit, the ISO-2022-JP
// escape sequences and the EUC-JP single shift for half-width katakana.

#include "bulk.h"
#include "output.h"
#include "readers.h"
#include "run_buffer.h"
#include "bound_kernels.h"

namespace {

const uint8_t kEscape = 0x1B;
const uint8_t kSingleShift2 = 0x8E;
const uint8_t kBackspace = 0x08;
const uint8_t kTab = 0x09;
const uint8_t kFormFeed = 0x0C;

static_assert(kLineBytes + 1 <= kRunUnits, "a line never fills the run buffer");

constexpr bool inside(int b, int first, int last) {
    return b >= first && b <= last;
}

// True when b starts a double-byte character of set cs. The user-defined rows
// of the code pages count: Shift-JIS 0xF0-0xF9, Big5 0x81-0xA0 and
// 0xFA-0xFE, Unified Hangul 0xC9 and 0xFE.
constexpr bool isLeadByte(uint32_t cs, int b) {
    switch (cs) {
        case CS_SHIFTJIS:
            return inside(b, 0x81, 0x84) || inside(b, 0x87, 0x9F) || inside(b, 0xE0, 0xEA) ||
                   inside(b, 0xED, 0xEE) || inside(b, 0xF0, 0xFC);
        case CS_GBK:
        case CS_UHC:
            return inside(b, 0x81, 0xFE);
        case CS_BIG5:
            return inside(b, 0x81, 0xC6) || inside(b, 0xC9, 0xFE);
        case CS_EUCJP:
            return inside(b, 0xA1, 0xFE);
        case CS_JIS:
            return true;
        default:
            return false;
    }
}

// True when b may follow a lead byte of set cs as its trail.
constexpr bool isTrailByte(uint32_t cs, int b) {
    switch (cs) {
        case CS_SHIFTJIS:
            return inside(b, 0x40, 0x7E) || inside(b, 0x80, 0xFC);
        case CS_GBK:
            return inside(b, 0x40, 0x7E) || inside(b, 0x80, 0xFE);
        case CS_UHC:
            return inside(b, 0x41, 0x5A) || inside(b, 0x61, 0x7A) || inside(b, 0x81, 0xFE);
        case CS_BIG5:
            return inside(b, 0x40, 0x7E) || inside(b, 0xA1, 0xFE);
        case CS_EUCJP:
            return inside(b, 0xA1, 0xFE);
        case CS_JIS:
            return inside(b, 0x21, 0x7E);
        default:
            return false;
    }
}

// The unit of a lead byte of set cs that has no trail: the byte itself, but
// in EUC-JP, where the byte alone is what the single shift gives for a
// half-width katakana, a pair with a zero trail, which no character has, so
// the host can tell a damaged lead byte from a katakana.
constexpr uint16_t loneLeadUnit(uint32_t cs, uint8_t lead) {
    return cs == CS_EUCJP ? static_cast<uint16_t>(lead << 8) : lead;
}

// How the plain stretch of a line treats each byte value, in one state of the
// emitter: a single unit, a lead byte, or a byte with a rule of its own that
// ends the stretch (NUL, backspace, tab, form feed, ESC).
enum ByteClass : uint8_t { kSingle, kLead, kStop };

struct ByteClasses {
    ByteClass of[256];
};

// cs: the double-byte set in effect; asciiSingle: printable ASCII stands for
// itself (no ISO-2022-JP double-byte designation, or a katakana shift).
constexpr ByteClasses makeByteClasses(uint32_t cs, bool asciiSingle) {
    ByteClasses t{};
    for (int b = 0; b < 256; ++b) {
        if (b == 0 || b == kBackspace || b == kTab || b == kFormFeed || b == kEscape)
            t.of[b] = kStop;
        else if (asciiSingle && inside(b, 0x20, 0x7E))
            t.of[b] = kSingle;
        else
            t.of[b] = isLeadByte(cs, b) ? kLead : kSingle;
    }
    return t;
}

// The ranges of consecutive byte values for which member holds, for the pair
// kernel: the widest N of them. For lead bytes they cover those of ordinary
// text; a lead byte outside them (a rare one, such as a vendor extension of
// Shift-JIS) goes one at a time through the table.
template <int N>
constexpr kernels::ByteRanges<N> makeRanges(const bool (&member)[256]) {
    int firsts[N] = {};
    int lasts[N] = {};
    int count = 0;
    int first = -1;
    for (int b = 0; b < 256; ++b) {
        if (!member[b]) continue;
        if (b == 0 || !member[b - 1]) first = b;
        if (b < 255 && member[b + 1]) continue;
        int kept = count < N ? count : 0;
        if (count >= N) {
            // Keep the widest: this range takes the place of the narrowest kept.
            for (int k = 1; k < N; ++k)
                if (lasts[k] - firsts[k] < lasts[kept] - firsts[kept]) kept = k;
            if (b - first <= lasts[kept] - firsts[kept]) kept = -1;
        }
        if (kept >= 0) {
            firsts[kept] = first;
            lasts[kept] = b;
        }
        ++count;
    }
    kernels::ByteRanges<N> r{};
    for (int k = 0; k < N; ++k) {
        int from = k < count ? k : 0;
        r.set(k, firsts[from], lasts[from]);
    }
    r.count = count;
    return r;
}

// CR and LF, lead bytes under an ISO-2022-JP designation, are left out: a
// line never holds them, and straight from the input they end the line.
constexpr kernels::LeadRanges makeLeadRanges(const ByteClasses &t) {
    bool member[256] = {};
    for (int b = 0; b < 256; ++b)
        member[b] = t.of[b] == kLead && b != 0x0A && b != 0x0D;
    return makeRanges<kernels::LeadRanges::kRanges>(member);
}

constexpr kernels::TrailRanges makeTrailRanges(uint32_t cs) {
    bool member[256] = {};
    for (int b = 0; b < 256; ++b)
        member[b] = isTrailByte(cs, b);
    return makeRanges<kernels::TrailRanges::kRanges>(member);
}

struct ClassTable {
    ByteClasses classes;
    kernels::LeadRanges leads;
    kernels::TrailRanges trails;
    int rangeForm;  // the form of the pair kernels for them
    // Lines of the set's text hold printable ASCII among the pairs (Korean
    // words go between spaces), so whole lines go by the mixed kernel. In
    // the other sets such lines are mostly markup, which the emitter's
    // kernels take faster.
    bool mixedLines;
};

constexpr ClassTable makeClassTable(uint32_t cs, bool asciiSingle) {
    ByteClasses classes = makeByteClasses(cs, asciiSingle);
    kernels::LeadRanges leads = makeLeadRanges(classes);
    kernels::TrailRanges trails = makeTrailRanges(cs);
    return {classes, leads, trails, kernels::rangeForm(leads.count, trails.count), cs == CS_UHC};
}

struct ClassesBySet {
    uint32_t cs;
    ClassTable asciiSingle;
    ClassTable asciiPaired;
};

constexpr ClassesBySet makeClassesBySet(uint32_t cs) {
    return {cs, makeClassTable(cs, true), makeClassTable(cs, false)};
}

constexpr ClassesBySet kClassTables[] = {
    makeClassesBySet(0),      makeClassesBySet(CS_SHIFTJIS), makeClassesBySet(CS_GBK),
    makeClassesBySet(CS_UHC), makeClassesBySet(CS_BIG5),     makeClassesBySet(CS_EUCJP),
    makeClassesBySet(CS_JIS),
};

const ClassTable &classTableFor(uint32_t cs, bool asciiSingle) {
    const ClassesBySet *found = &kClassTables[0];  // a set without lead bytes
    for (const ClassesBySet &t : kClassTables) {
        if (t.cs == cs) {
            found = &t;
            break;
        }
    }
    return asciiSingle ? found->asciiSingle : found->asciiPaired;
}

struct LineEmitter {
    VwProc *p;
    LineRecord *line;
    uint16_t kind;  // how ReadLine ended the line
    RunBuffer<kRunUnits> run;
    uint32_t runCharset;
    bool kanaShift = false;

    LineEmitter(VwProc *proc, LineRecord *l, uint16_t k)
        : p(proc), line(l), kind(k), runCharset(proc->charset) {}

    void switchRunCharset(uint32_t cs) {
        run.flush(p, runCharset);
        runCharset = cs;
        emitCharsetSwitch(p, cs);
    }

    // An ESC with two bytes behind it: true when it was a sequence this
    // emitter follows. Any such ESC ends a katakana shift.
    bool followEscape(uint8_t s, uint8_t t) {
        if (s == '(' && t == 'I') {
            switchRunCharset(CS_KATAKANA);
            kanaShift = true;
            return true;
        }
        if (kanaShift) switchRunCharset(p->charset);
        kanaShift = false;
        if (s == '$' && (t == '@' || t == 'B')) {
            p->dbcsCharset = CS_JIS;
            p->jisDoubleByte = 1;
            return true;
        }
        if (s == '(' && (t == 'B' || t == 'J')) {
            p->dbcsCharset = 0;
            p->jisDoubleByte = 0;
            return true;
        }
        return false;
    }

    // The byte after the last of a line that the byte limit cut, for the
    // character the cut divided: taken from the input when it passes test,
    // given back (to begin the next line) when it does not. END_OF_INPUT
    // when it is not taken.
    template <typename Test>
    uint16_t takeByteAfterCut(Test test) {
        if (kind != BREAK_SPLIT) return END_OF_INPUT;
        uint16_t next = nextByte(p->inputAlias);
        if (next == END_OF_INPUT) return END_OF_INPUT;
        if (test(static_cast<uint8_t>(next))) return next;
        stepBack(p->inputAlias, 1);
        return END_OF_INPUT;
    }

    // Lead byte at i: the number of bytes it consumed, 2 with a trail that the
    // set allows, 1 when it stands alone and the next byte is examined
    // afresh. A lead byte that ends a line cut at the byte limit takes its
    // trail from the input; one that ends a line for any other reason stands
    // alone.
    int emitPair(int i) {
        const uint32_t cs = p->dbcsCharset;
        uint8_t lead = line->bytes[i];
        uint16_t trail = END_OF_INPUT;
        if (i + 1 < line->byteCount) {
            if (isTrailByte(cs, line->bytes[i + 1])) trail = line->bytes[i + 1];
        } else {
            trail = takeByteAfterCut([cs](uint8_t b) { return isTrailByte(cs, b); });
        }
        if (trail == END_OF_INPUT) {
            run.append(loneLeadUnit(cs, lead));
            return 1;
        }
        run.append(static_cast<uint16_t>(lead << 8 | trail));
        return 2;
    }

    // The EUC-JP single shift at i: the number of bytes consumed with its
    // katakana byte, taken from the input when the byte limit cut it off; 0
    // when no katakana byte follows.
    int emitSingleShift(int i) {
        uint16_t kana = END_OF_INPUT;
        auto isKana = [](uint8_t b) { return inside(b, 0xA1, 0xDF); };
        if (i + 1 < line->byteCount) {
            if (isKana(line->bytes[i + 1])) kana = line->bytes[i + 1];
        } else {
            kana = takeByteAfterCut(isKana);
        }
        if (kana == END_OF_INPUT) return 0;
        run.append(kana);
        return 2;
    }

    // An ordinary byte at i: the number of bytes consumed.
    int emitByte(int i) {
        uint8_t b = line->bytes[i];
        if (inside(b, 0x20, 0x7E) && (p->jisDoubleByte == 0 || kanaShift)) {
            run.append(b);
        } else if (b == 0) {
            // dropped
        } else if (b == kBackspace) {
            if (p->dbcsCharset == 0) run.append(b);
        } else if (b == kTab) {
            run.flush(p, runCharset);
            emitSpecialChar(p, SPECIAL_TAB);
        } else if (b == kFormFeed) {
            run.flush(p, runCharset);
            EmitFormFeed(p);
        } else if (isLeadByte(p->dbcsCharset, b)) {
            return emitPair(i);
        } else {
            run.append(b);
        }
        return 1;
    }

    // From i on, the bytes that only the plain rules concern: single units,
    // and lead bytes with their trail inside the line. Stops at a byte with a
    // rule of its own, at a lead byte that ends the line, and (in an EUC-JP
    // file) at the single shift; returns where it stopped. The kernels scan
    // up to the end of the line's array: the NULs behind the line stop them.
    int emitPlainStretch(int i) {
        const bool asciiSingle = p->jisDoubleByte == 0 || kanaShift;
        const ClassTable &table = classTableFor(p->dbcsCharset, asciiSingle);
        const ByteClasses &classes = table.classes;
        const bool eucJp = p->charset == CS_EUCJP;
        const kernels::PairTest pairs{table.leads, table.trails, eucJp, table.rangeForm};
        // Single bytes go by the kernel as long as none needs a look: for a
        // set without lead bytes no control byte (in an EUC-JP file, whose
        // single shift needs a look, only printable ASCII), otherwise only
        // printable ASCII (0x7F leads under an ISO-2022-JP designation).
        const bool noLeads = &table == &kClassTables[0].asciiSingle && !eucJp;
        const int arrayEnd = static_cast<int>(sizeof line->bytes);
        const int n = line->byteCount;
        const uint8_t *bytes = line->bytes;
        uint16_t *out = run.units + run.count;
        while (i < n) {
            if (asciiSingle && kernels::isSingleByte(bytes[i], noLeads)) {
                int plain = kernels::singleByteRun(bytes + i, arrayEnd - i, noLeads, out);
                out += plain;
                i += plain;
                if (i >= n) break;
            }
            uint8_t b = bytes[i];
            ByteClass c = classes.of[b];
            // The single shift of an EUC-JP file comes before any other rule,
            // even under an ISO-2022-JP designation that makes 0x8E a lead.
            if (c == kStop || (eucJp && b == kSingleShift2)) break;
            if (c != kLead) {
                *out++ = b;
                ++i;
                continue;
            }
            int paired = kernels::pairRun(bytes + i, arrayEnd - i, pairs, out);
            out += paired / 2;
            i += paired;
            // Lead bytes outside the kernel's ranges, one pair at a time.
            const uint32_t cs = p->dbcsCharset;
            b = bytes[i];
            c = classes.of[b];
            while (c == kLead && i + 1 < n && !(eucJp && b == kSingleShift2) &&
                   isTrailByte(cs, bytes[i + 1])) {
                *out++ = static_cast<uint16_t>(b << 8 | bytes[i + 1]);
                i += 2;
                b = bytes[i];  // bytes[n] and bytes[n + 1] are zero
                c = classes.of[b];
            }
            if (c == kLead && i < n && !(eucJp && b == kSingleShift2)) {
                // A lead byte that ends the line takes its trail by the rules.
                if (i + 1 >= n) break;
                // One whose trail the set does not allow stands alone.
                *out++ = loneLeadUnit(cs, b);
                ++i;
            }
        }
        run.count = static_cast<int>(out - run.units);
        return i;
    }

    void emit() {
        int n = line->byteCount;
        const uint8_t *bytes = line->bytes;
        int i = 0;
        while (i < n) {
            if (kBulkPaths) {
                i = emitPlainStretch(i);
                if (i >= n) break;
            }
            uint8_t b = bytes[i];
            int shifted = 0;
            if (b == kSingleShift2 && p->charset == CS_EUCJP) shifted = emitSingleShift(i);
            if (shifted != 0) {
                i += shifted;
            } else if (b == kEscape && i + 2 < n && followEscape(bytes[i + 1], bytes[i + 2])) {
                i += 3;
            } else {
                i += emitByte(i);
            }
        }
        run.flush(p, runCharset);
    }
};

}  // namespace

int TakeLineText(const VwProc *p, const uint8_t *s, int limit, uint16_t *out, int *units) {
    // The emitter's state at the start of a line: no katakana shift.
    const bool asciiSingle = p->jisDoubleByte == 0;
    const ClassTable &table = classTableFor(p->dbcsCharset, asciiSingle);
    *units = 0;
    if (p->charset == CS_EUCJP) return 0;
    if (&table == &kClassTables[0].asciiSingle) {
        // A set without lead bytes: its single bytes, widened in place.
        *units = kernels::singleByteRun(s, limit, true, out);
        return *units;
    }
    if (table.leads.count == 0) return 0;
    const kernels::PairTest pairs{table.leads, table.trails, false, table.rangeForm};
    // Lines of pairs only by the pair kernel; in a set of mixed lines, the
    // rest of a line that goes on in printable ASCII by the mixed one.
    int taken = kernels::pairRun(s, limit, pairs, out);
    *units = taken / 2;
    if (!asciiSingle || !table.mixedLines || taken >= limit ||
        !kernels::isSingleByte(s[taken], false))
        return taken;
    int more = 0;
    taken += kernels::mixedRun(s + taken, limit - taken, pairs, out + *units, &more);
    *units += more;
    return taken;
}

void EmitMultibyteLine(VwProc *p, LineRecord *line, uint16_t kind) {
    LineEmitter emitter(p, line, kind);
    emitter.emit();
}
