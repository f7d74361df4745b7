// The WebAssembly build's stand-in for the ICU types the host uses (see
// converter_stand_ins.cpp): the same names and the same numbers.

#ifndef TFWASM_UNICODE_UTYPES_H
#define TFWASM_UNICODE_UTYPES_H

#include <cstdint>

typedef int32_t UChar32;
typedef int8_t UBool;
typedef char16_t UChar;

typedef int32_t UErrorCode;
const UErrorCode U_ZERO_ERROR = 0;
const UErrorCode U_ILLEGAL_ARGUMENT_ERROR = 1;
const UErrorCode U_FILE_ACCESS_ERROR = 4;
const UErrorCode U_INVALID_CHAR_FOUND = 10;
const UErrorCode U_TRUNCATED_CHAR_FOUND = 11;
const UErrorCode U_ILLEGAL_CHAR_FOUND = 12;
const UErrorCode U_BUFFER_OVERFLOW_ERROR = 15;
inline bool U_SUCCESS(UErrorCode err) {
    return err <= U_ZERO_ERROR;
}
inline bool U_FAILURE(UErrorCode err) {
    return err > U_ZERO_ERROR;
}

#endif
