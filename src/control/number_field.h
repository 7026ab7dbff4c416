#ifndef COLWEAVE_CONTROL_NUMBER_FIELD_H_
#define COLWEAVE_CONTROL_NUMBER_FIELD_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/run_end.h"

namespace colweave {

// Where a number's failure ends the run: the call site, and the place in
// the job the failure names, a control line's field, where there is one.
struct NumberSite {
  NumberSite(FailureLocation at, const EndContext* place = nullptr)
      : where(at), context(place) {}
  FailureLocation where;
  const EndContext* context;
};

// The number in a control-file field as a binary64 value: as much of the
// text as has the form of a number, the rest ignored; 0 when there is
// none. Decimal numbers ignore blanks, tabs, LF and CR anywhere inside and
// are rounded correctly (ties to even) however many digits they have;
// "&H" and "&O" (or a bare "&") give hexadecimal and octal 16- or 32-bit
// patterns. A type mark "!", "#", "%" or "&" may follow. Fails at `where`
// with "Type mismatch" for a misused "%" or "&", then with "Overflow" for
// a value beyond binary64. `end`, when given, receives the place just
// past what the number took, its type mark included.
double ParseNumber(std::string_view text, const NumberSite& where,
                   size_t* end = nullptr);

// The nearest 16-bit integer, halves to the even neighbour; "Overflow"
// outside -32768 to 32767 after rounding.
int16_t RoundToInt16(double value, const NumberSite& where);

// RoundToInt16(ParseNumber(text)).
int16_t ConvertNumericField(std::string_view text, const NumberSite& where,
                            size_t* end = nullptr);

// The first character after the number of `text`, ParseNumber's `end`,
// that the number ignores and that is no blank, tab, CR or LF, where the
// text holds one: 'l' of "l20", "a" of "12abc".
std::optional<char> IgnoredCharacter(std::string_view text, size_t end);

}  // namespace colweave

#endif  // COLWEAVE_CONTROL_NUMBER_FIELD_H_
