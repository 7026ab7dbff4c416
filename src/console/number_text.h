#ifndef COLWEAVE_CONSOLE_NUMBER_TEXT_H_
#define COLWEAVE_CONSOLE_NUMBER_TEXT_H_

#include <cstdint>
#include <string>

namespace colweave {

// The console's number forms, built by hand so that no locale or printf
// rounding can change a byte.

// Sign character (minus or blank), the digits, one blank: 5 gives " 5 ",
// -32768 gives "-32768 ".
std::string IntegerText(int16_t value);

// The free format of a count: sign character (minus or blank), the
// digits, one blank; from eight digits on, seven significant digits
// (rounded up when the first dropped digit is 5 or more) in the exponent
// form. 1234 gives " 1234 ", 12345678 gives " 1.234568E+07 ". The count is
// exact, so nothing is rounded before those seven digits are taken.
std::string FreeFormatText(int64_t value);

// The "###,###,###" field: the whole number with a comma before every
// group of three digits, right-aligned in 11 positions; nothing follows.
// 100 gives "        100", 1234500 gives "  1,234,500".
std::string GroupedText(int64_t value);

}  // namespace colweave

#endif  // COLWEAVE_CONSOLE_NUMBER_TEXT_H_
