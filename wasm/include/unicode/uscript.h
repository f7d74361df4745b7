// The WebAssembly build's stand-in for ICU's script of a character (see
// uchar.h beside it).

#ifndef TFWASM_UNICODE_USCRIPT_H
#define TFWASM_UNICODE_USCRIPT_H

#include "unicode/uchar.h"

typedef int32_t UScriptCode;
// ICU's numbers for these.
const UScriptCode USCRIPT_INVALID_CODE = -1;
const UScriptCode USCRIPT_COMMON = 0;
const UScriptCode USCRIPT_INHERITED = 1;
const UScriptCode USCRIPT_LATIN = 25;

inline UScriptCode uscript_getScript(UChar32 c, UErrorCode *err) {
    uint8_t s = tfwasm::propertiesOf(c).script;
    if (s != tfwasm::kNoScript) return s;
    *err = U_ILLEGAL_ARGUMENT_ERROR;
    return USCRIPT_INVALID_CODE;
}

#endif
