// Whether a sample decodes cleanly under an encoding: ICU's converter for it
// stops at the first byte it cannot map. A sequence cut by the end of the
// sample is no error (the sample may end inside one).

#include <unicode/ucnv.h>

#include <vector>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

struct ConverterHold {
    UConverter *converter;
    ~ConverterHold() {
        if (converter != nullptr) ucnv_close(converter);
    }
};

}  // namespace

bool decodesCleanly(const Encoding *e, const SampleBytes &s) {
    if (e->icuName == nullptr ||
        (e->family != Family::SingleByte && e->family != Family::DoubleByte))
        return false;
    UErrorCode err = U_ZERO_ERROR;
    ConverterHold hold{ucnv_open(e->icuName, &err)};
    if (U_FAILURE(err)) return false;
    ucnv_setToUCallBack(hold.converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    std::vector<UChar> out(4096);
    const char *in = reinterpret_cast<const char *>(s.data);
    const char *end = in + s.size;
    while (in < end && U_SUCCESS(err)) {
        UChar *target = out.data();
        err = U_ZERO_ERROR;
        ucnv_toUnicode(hold.converter, &target, out.data() + out.size(), &in, end, nullptr, false,
                       &err);
        if (e->family == Family::SingleByte)
            for (UChar *u = out.data(); u < target; ++u)
                if (*u >= 0x80 && *u <= 0x9F) return false;
        if (err == U_BUFFER_OVERFLOW_ERROR) err = U_ZERO_ERROR;
    }
    return U_SUCCESS(err);
}

}  // namespace identify_steps
}  // namespace tfhost
