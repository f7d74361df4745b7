// The WebAssembly build's stand-in for ICU's converter callbacks (see ucnv.h).

#ifndef TFWASM_UNICODE_UCNV_ERR_H
#define TFWASM_UNICODE_UCNV_ERR_H

#include "unicode/utypes.h"

enum UConverterCallbackReason {
    UCNV_UNASSIGNED = 0,
    UCNV_ILLEGAL = 1,
    UCNV_IRREGULAR = 2,
    UCNV_RESET = 3,
    UCNV_CLOSE = 4,
    UCNV_CLONE = 5,
};

struct UConverterToUnicodeArgs {
    UChar *target;
    const UChar *targetLimit;
    const char *source;  // just past the sequence the callback is called for
};

typedef void (*UConverterToUCallback)(const void *context, UConverterToUnicodeArgs *args,
                                      const char *codeUnits, int32_t length,
                                      UConverterCallbackReason reason, UErrorCode *err);

// Stop at the sequence, its error left in err.
void UCNV_TO_U_CALLBACK_STOP(const void *context, UConverterToUnicodeArgs *args,
                             const char *codeUnits, int32_t length, UConverterCallbackReason reason,
                             UErrorCode *err);
// Write U+FFFD for it and go on.
void UCNV_TO_U_CALLBACK_SUBSTITUTE(const void *context, UConverterToUnicodeArgs *args,
                                   const char *codeUnits, int32_t length,
                                   UConverterCallbackReason reason, UErrorCode *err);

#endif
