// The WebAssembly build's stand-in for ICU's callback helpers (see ucnv.h).

#ifndef TFWASM_UNICODE_UCNV_CB_H
#define TFWASM_UNICODE_UCNV_CB_H

#include "unicode/ucnv_err.h"

void ucnv_cbToUWriteUChars(UConverterToUnicodeArgs *args, const UChar *source, int32_t length,
                           int32_t offsetIndex, UErrorCode *err);

#endif
