/*
 * Pins the exact text of three number formats, blanks included, with values chosen around the
 * points where the text changes: the ends of a type's range, the eighth digit and the commas.
 */
#include "console/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace colweave {
namespace {

TEST(IntegerText, SignBlankDigitsAndTrailingBlank) {
  struct Case {
    int16_t value;
    const char* text;
  };
  const Case kCases[] = {{5, " 5 "},         {-3, "-3 "},
                         {0, " 0 "},         {100, " 100 "},
                         {32767, " 32767 "}, {-32768, "-32768 "}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.text, IntegerText(c.value));
  }
}

TEST(FreeFormatText, PlainUpToSevenDigitsThenSevenRoundedInTheExponentForm) {
  struct Case {
    int64_t value;
    const char* text;
  };
  // The eighth digit decides the rounding and a half goes up: 12345675 gives 1.234568 and 12345665
  // gives 1.234567, where rounding halves to even would give 1.234566. Zeros at the end of the
  // fraction are dropped, so 10000000 is 1E+07.
  const Case kCases[] = {
      {0, " 0 "},
      {3, " 3 "},
      {1234, " 1234 "},
      {9999999, " 9999999 "},
      {10000000, " 1E+07 "},
      {12345678, " 1.234568E+07 "},
      {12345675, " 1.234568E+07 "},
      {12345665, " 1.234567E+07 "},
      {16777217, " 1.677722E+07 "},
      {-5, "-5 "},
      // A carry through seven 9s gives one digit a power of ten higher.
      {99999995, " 1E+08 "},
      {99999994, " 9.999999E+07 "},
      {-12345678, "-1.234568E+07 "},
      {INT64_MAX, " 9.223372E+18 "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.text, FreeFormatText(c.value));
  }
}

TEST(GroupedText, RightAlignedWithCommasInElevenPositions) {
  struct Case {
    int64_t value;
    const char* text;
  };
  // The commas count towards the eleven positions: 16,777,216 takes ten and leaves one blank.
  const Case kCases[] = {
      {100, "        100"},      {1000, "      1,000"},
      {32700, "     32,700"},    {1234500, "  1,234,500"},
      {16777216, " 16,777,216"}, {0, "          0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.text, GroupedText(c.value));
  }
}

}  // namespace
}  // namespace colweave
