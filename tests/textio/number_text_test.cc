/*
 * Pins the exact text of numbers in three layouts: 16-bit integers, free format for floats and
 * counts, and right-aligned groups of thousands. Blanks are part of each expected text, since a
 * sign position or padding lost would shift whatever follows.
 */
#include "textio/number_text.h"

#include <gtest/gtest.h>

namespace colweave {
namespace {

TEST(IntegerText, SignBlankDigitsAndTrailingBlank) {
  struct Case {
    int16_t value;
    const char* text;
  };
  // A blank takes the place of the minus sign. -32768 is the edge: its positive counterpart does
  // not fit in int16_t.
  const Case kCases[] = {{5, " 5 "},         {-3, "-3 "},
                         {0, " 0 "},         {100, " 100 "},
                         {32767, " 32767 "}, {-32768, "-32768 "}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.text, IntegerText(c.value));
  }
}

TEST(FreeFormatText, FloatsRoundTheirExactExpansion) {
  struct Case {
    float value;
    const char* text;
  };
  // Seven digits are kept, so 9999999 is the last whole number written plainly. Of the two ties at
  // the end, 12345665 is the telling one: rounding to even would give 1.234566, while 12345675
  // gives 1.234568 either way.
  const Case kCases[] = {
      {1.0f, " 1 "},
      {1234.0f, " 1234 "},
      {9999999.0f, " 9999999 "},
      {10000000.0f, " 1E+07 "},
      {12000000.0f, " 1.2E+07 "},
      {12345678.0f, " 1.234568E+07 "},
      {16777216.0f, " 1.677722E+07 "},
      {-2.25f, "-2.25 "},
      {0.5f, " .5 "},
      {0.05f, " .05 "},
      {100.0f, " 100 "},
      {2.25f, " 2.25 "},
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      // 0.1f is 0.100000001490116...: seven digits, trailing zeros dropped.
      {0.1f, " .1 "},
      {1e-7f, " .0000001 "},
      {1e-8f, " 1E-08 "},
      {3.4028235e38f, " 3.402823E+38 "},
      {1.4e-45f, " 1.401298E-45 "},
      // Ties on the seventh digit round up, unlike printf's %.7g.
      {12345675.0f, " 1.234568E+07 "},
      {12345665.0f, " 1.234567E+07 "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, FreeFormatText(c.value));
  }
}

TEST(FreeFormatText, CountsUseTheSameRules) {
  struct Case {
    int64_t value;
    const char* text;
  };
  // Counts must not pass through float: 99999995 would become 99999992 there and print as
  // 9.999999E+07 instead of 1E+08.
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
  // Commas count towards the width: 16,777,216 takes ten positions and gets one blank. No blank
  // follows the number.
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
