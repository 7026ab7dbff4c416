#include "control/number_field.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "test_support.h"

namespace colweave {
namespace {

struct FieldCase {
  const char* text;
  int16_t expected;
  FailureCode failure = FailureCode::None;
};

void CheckFieldCases(const FieldCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const FieldCase& c = cases[i];
    SCOPED_TRACE(std::string("'") + Escaped(c.text) + "'");
    if (c.failure == FailureCode::None) {
      EXPECT_EQ(c.expected, ConvertNumericField(c.text, kTestSite));
    } else {
      ExpectFailure(c.failure,
                    [&] { (void)ConvertNumericField(c.text, kTestSite); });
    }
  }
}

TEST(ConvertNumericField, DecimalForms) {
  const FieldCase kCases[] = {
      {"", 0},
      {"          ", 0},
      {"abc", 0},
      {"$5", 0},
      {"--5", 0},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"  12abc", 12},
      {"1 2", 12},
      {"1\t2", 12},
      {"- 5", -5},
      {"1\r2", 12},
      {"1\n2", 12},
      {"1.5", 2},
      {"2.5", 2},
      {"-2.5", -2},
      {"0.5", 0},
      {".5", 0},
      {"1.51", 2},
      {"-3", -3},
      {"+7", 7},
      {"1,000", 1},
      {"1.2.3", 1},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d3", 1000},
      {"15E-1", 2},
      {"1E", 1},
      {"1E+", 1},
      {"1E2E3", 100},
      {"1 E 2", 100},
      {"1E +2", 100},
      {"15E -1", 2},
      {"1E- 1", 0},
      {"1E-400", 0},
      {"0E999", 0},
      {"1E99999999", 0, FailureCode::Overflow},
      {"32767", 32767},
      {"-32768", -32768},
      {"32768", 0, FailureCode::Overflow},
      {"-32769", 0, FailureCode::Overflow},
      {"1E400", 0, FailureCode::Overflow},
      {"9E99", 0, FailureCode::Overflow},
      {"40000", 0, FailureCode::Overflow},
      {"000000012", 12},
  };
  CheckFieldCases(kCases, std::size(kCases));
}

TEST(ConvertNumericField, HexAndOctalForms) {
  const FieldCase kCases[] = {
      {"&H1F", 31},
      {"&h1f", 31},
      // The hexadecimal letters are A to F in either case, and only they:
      // the bytes just below A ("@", ":") and past F end the number.
      {"&HA", 10},
      {"&Hf", 15},
      {"&H1@", 1},
      {"&H1:", 1},
      {"&H1G", 1},
      {"&H1`", 1},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&H-1F", -31},
      {"&H", 0},
      {"&H 1F", 0},
      {"&8", 0},
      {"  &H10", 16},
      {"&H+10", 16},
      {"&-17", -15},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&O177777", -1},
      {"&H7FFF", 32767},
      {"&HFFFFFFFF", -1 /* 32-bit -1 */},
      {"&H10000", 0, FailureCode::Overflow},
      {"&HFFFF&", 0, FailureCode::Overflow},
      {"&H80000000", 0, FailureCode::Overflow},
      {"&H1F%", 31},
      {"&HFFFF%", -1},
      {"&H1F#", 31},
      {"&H1F!", 31},
      {"&H-8000%", -32768},
      {"&H-8001%", 0, FailureCode::TypeMismatch},
      {"&H10000%", 0, FailureCode::TypeMismatch},
  };
  CheckFieldCases(kCases, std::size(kCases));
}

TEST(ConvertNumericField, TypeMarks) {
  const FieldCase kCases[] = {
      {"12%", 12},
      {"12 %", 12},
      {"12&", 12},
      {"12#", 12},
      {"1.5!", 2},
      {"-32768%", -32768},
      {"!", 0},
      {"#", 0},
      {"12%34", 12},
      {"5!7", 5},
      {"1.5%", 0, FailureCode::TypeMismatch},
      {"1.5 %", 0, FailureCode::TypeMismatch},  // a mark after blanks counts
      {"1E2%", 0, FailureCode::TypeMismatch},
      {"40000%", 0, FailureCode::TypeMismatch},
      {"%", 0, FailureCode::TypeMismatch},
      {"1.5&", 0, FailureCode::TypeMismatch},
      {"1E400%", 0, FailureCode::TypeMismatch},
      {"&", 0},  // a bare "&" is an octal number without digits
      {"3000000000&", 0, FailureCode::TypeMismatch},
      {"2147483648&", 0, FailureCode::TypeMismatch},
      {"2147483647&", 0, FailureCode::Overflow},  // a long, past an integer
      {"-2147483648&", 0, FailureCode::Overflow},
      {"40000&", 0, FailureCode::Overflow},
  };
  CheckFieldCases(kCases, std::size(kCases));
}

// A field is cut from its control line: what stands past its last column
// belongs to the next field, however it reads.
TEST(ConvertNumericField, EndsAtTheEdgeOfItsField) {
  struct Case {
    const char* line;
    size_t width;
    int16_t expected;
  };
  const Case kCases[] = {
      {"&H1F", 3, 1}, {"&O17", 3, 1}, {"1234", 2, 12},
      {"1E23", 2, 1}, {"1.5%", 3, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.expected, ConvertNumericField(std::string_view(c.line, c.width),
                                              kTestSite));
  }
}

TEST(ParseNumber, KeepsTheExactBinaryValue) {
  EXPECT_EQ(0.1, ParseNumber("0.1", kTestSite));
  EXPECT_EQ(-2147483648.0, ParseNumber("&H80000000", kTestSite));
  EXPECT_EQ(65536.0, ParseNumber("&H10000", kTestSite));
  // The smallest subnormal and what rounds to it.
  EXPECT_EQ(4.9406564584124654e-324, ParseNumber("4.9E-324", kTestSite));
  EXPECT_EQ(0.0, ParseNumber("2E-324", kTestSite));
  // Just below the overflow threshold rounds down to the largest finite
  // value; at the threshold it overflows.
  EXPECT_EQ(1.7976931348623157e308,
            ParseNumber("1.79769313486231580E308", kTestSite));
  ExpectFailure(FailureCode::Overflow,
                [] { (void)ParseNumber("1.8E308", kTestSite); });
}

TEST(RoundToInt16, HalvesGoToEvenAndBoundsApplyAfterRounding) {
  struct Case {
    double value;
    std::optional<int16_t> expected;  // nullopt: Overflow
  };
  const Case kCases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-2.5, -2},
      {-1.5, -2},
      {32767.49, 32767},
      {32767.5, std::nullopt},
      {-32768.5, -32768},
      {-32768.51, std::nullopt},
      {1e300, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    if (c.expected) {
      EXPECT_EQ(*c.expected, RoundToInt16(c.value, kTestSite));
      continue;
    }
    ExpectFailure(FailureCode::Overflow,
                  [&] { (void)RoundToInt16(c.value, kTestSite); });
  }
}

// Texts whose rounding is hard to get right, from the literature on
// correctly rounded conversion (halfway cases, the boundaries of the
// subnormals and of the largest double, 1E23), with the bits an
// independent correctly rounded conversion gives.
TEST(ParseNumber, RoundsHardCasesToTheNearestDouble) {
  struct Case {
    const char* text;
    uint64_t bits;
  };
  const Case kCases[] = {
      {"2.2250738585072011E-308", 0x000FFFFFFFFFFFFF},  // largest subnormal
      {"2.2250738585072012E-308", 0x0010000000000000},  // smallest normal
      {"9007199254740993", 0x4340000000000000},  // halfway: to even, down
      {"9007199254740995", 0x4340000000000002},  // halfway: to even, up
      {"9007199254740993.00000000000000000001", 0x4340000000000001},
      {"1.00000000000000011102230246251565404236316680908203124",
       0x3FF0000000000000},  // just below halfway
      {"1.00000000000000011102230246251565404236316680908203125",
       0x3FF0000000000000},  // exactly halfway: to even
      {"1.00000000000000011102230246251565404236316680908203126",
       0x3FF0000000000001},  // just above halfway
      {"1.7976931348623157E308", 0x7FEFFFFFFFFFFFFF},
      {"1.7976931348623158E308", 0x7FEFFFFFFFFFFFFF},
      {"4.9406564584124654E-324", 0x0000000000000001},
      {"2.4703282292062327E-324", 0x0000000000000000},  // under half of it
      {"2.4703282292062328E-324", 0x0000000000000001},  // over half of it
      {"1E23", 0x44B52D02C7E14AF6},
      {".1", 0x3FB999999999999A},
      {"123456789012345678901234567890E-30", 0x3FBF9ADD3746F65F},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.bits, std::bit_cast<uint64_t>(ParseNumber(c.text, kTestSite)));
  }
  // Past the largest double, even by less than one of its steps.
  ExpectFailure(FailureCode::Overflow,
                [] { (void)ParseNumber("1.7976931348623159E308", kTestSite); });
}

// Random decimal texts with blanks, tabs and line ends among their
// characters, signs, points anywhere and exponents in E and D form: each
// reads as the same digits written plainly do.
TEST(ParseNumber, ReadsScatteredBlanksSignsPointsAndExponentsAsPlainText) {
  std::mt19937_64 random(20261222);
  const char kIgnored[] = {' ', '\t', '\n', '\r'};
  for (int trial = 0; trial < 200000; ++trial) {
    std::string text;
    std::string clean;
    auto put = [&](char c) {
      text += c;
      clean += c;
      if (random() % 5 == 0) text += kIgnored[random() % 4];
    };
    if (random() % 3 == 0) put(random() % 2 ? '-' : '+');
    int digits = 1 + static_cast<int>(random() % 30);
    int point = static_cast<int>(random() % (digits + 2)) - 1;
    for (int i = 0; i < digits; ++i) {
      if (i == point) put('.');
      put(static_cast<char>('0' + random() % 10));
    }
    int exponent = 0;
    if (random() % 2) {
      switch (random() % 4) {
        case 0:
          exponent = static_cast<int>(random() % 40) - 20;
          break;
        case 1:
          exponent = 290 + static_cast<int>(random() % 30);
          break;
        case 2:
          exponent = -300 - static_cast<int>(random() % 50);
          break;
        default:
          exponent = static_cast<int>(random() % 700) - 350;
          break;
      }
      text += random() % 2 ? 'E' : 'd';
      clean += 'e';
      put(exponent < 0 ? '-' : '+');
      for (char c : std::to_string(std::abs(exponent))) put(c);
    }
    SCOPED_TRACE(Escaped(text));
    double expected = std::strtod(clean.c_str(), nullptr);
    if (std::isinf(expected)) {
      ExpectFailure(FailureCode::Overflow,
                    [&] { (void)ParseNumber(text, kTestSite); });
      continue;
    }
    double parsed = 0;
    ASSERT_NO_THROW(parsed = ParseNumber(text, kTestSite));
    ASSERT_EQ(std::bit_cast<uint64_t>(expected),
              std::bit_cast<uint64_t>(parsed));
  }
}

}  // namespace
}  // namespace colweave
