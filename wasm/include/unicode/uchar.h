// The WebAssembly build's stand-in for the few ICU character properties
// identification uses, over the tables char_property_generator made from ICU
// itself (char_properties.h): the same answers for the basic plane.

#ifndef TFWASM_UNICODE_UCHAR_H
#define TFWASM_UNICODE_UCHAR_H

#include "char_properties.h"
#include "unicode/utypes.h"

inline UBool u_isalpha(UChar32 c) {
    return (tfwasm::propertiesOf(c).flags & tfwasm::kAlphabetic) != 0;
}
inline UBool u_isupper(UChar32 c) {
    return (tfwasm::propertiesOf(c).flags & tfwasm::kUppercase) != 0;
}
inline UBool u_islower(UChar32 c) {
    return (tfwasm::propertiesOf(c).flags & tfwasm::kLowercase) != 0;
}
inline UBool u_iscntrl(UChar32 c) {
    return (tfwasm::propertiesOf(c).flags & tfwasm::kControl) != 0;
}
inline UChar32 u_tolower(UChar32 c) {
    return c + tfwasm::propertiesOf(c).lowerDelta;
}

#endif
