#ifndef COLWEAVE_CONTROL_NUMBER_FIELD_H_
#define COLWEAVE_CONTROL_NUMBER_FIELD_H_

#include <cstdint>
#include <string_view>

#include "textio/run_end.h"

namespace colweave {

// The number in a control-file field as a binary64 value: as much of the
// text as has the form of a number, the rest ignored; 0 when there is
// none. Decimal numbers ignore blanks, tabs, LF and CR anywhere inside and
// are rounded correctly (ties to even) however many digits they have;
// "&H" and "&O" (or a bare "&") give hexadecimal and octal 16- or 32-bit
// patterns. A type mark "!", "#", "%" or "&" may follow. Fails at `where`
// with "Type mismatch" for a misused "%" or "&", then with "Overflow" for
// a value beyond binary64.
double ParseNumber(std::string_view text, FailureLocation where);

// The nearest 16-bit integer, halves to the even neighbour; "Overflow"
// outside -32768 to 32767 after rounding.
int16_t RoundToInt16(double value, FailureLocation where);

// RoundToInt16(ParseNumber(text)).
int16_t ConvertNumericField(std::string_view text, FailureLocation where);

}  // namespace colweave

#endif  // COLWEAVE_CONTROL_NUMBER_FIELD_H_
