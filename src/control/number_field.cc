#include "control/number_field.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/ascii.h"

namespace colweave {

namespace {

// The bounds of a 16-bit integer field, and of an exponent's digits.
constexpr double kIntegerMin = -32768.0;
constexpr double kIntegerMax = 32767.0;
constexpr int64_t kExponentCap = 32767;

bool IsIgnored(char c) { return IsBlankTabOrLf(c) || c == '\r'; }
bool IsTypeMark(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

[[noreturn]] void Fail(FailureCode code, const NumberSite& where,
                       EndDetail detail = EndDetail::None) {
  if (where.context == nullptr) FailRun(code, where.where, detail);
  FailRun(code, where.where, detail, *where.context);
}

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

void CheckTypeMark(char mark, bool integer_form, double value,
                   const NumberSite& where) {
  if (mark == '%' &&
      !(integer_form && value >= kIntegerMin && value <= kIntegerMax)) {
    Fail(FailureCode::TypeMismatch, where);
  }
  if (mark == '&' &&
      !(integer_form && value >= -2147483648.0 && value <= 2147483647.0)) {
    Fail(FailureCode::TypeMismatch, where);
  }
}

// "&H", "&O" or a bare "&": `pos` stands after the "&", and is left just
// past the number.
double ParseBasedNumber(std::string_view text, size_t& pos,
                        const NumberSite& where) {
  unsigned base = 8;
  if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // A control field holds ten characters, so the digits fit in 32 bits;
  // a longer text keeps the low 32 bits.
  uint32_t digits = 0;
  while (pos < text.size() && DigitValue(text[pos]) < static_cast<int>(base)) {
    digits = digits * base + static_cast<uint32_t>(DigitValue(text[pos]));
    ++pos;
  }
  char mark = pos < text.size() && IsTypeMark(text[pos]) ? text[pos] : '\0';

  double value;
  if (negative) {
    value = -static_cast<double>(digits);
  } else if (digits <= 0xFFFF && mark != '&') {
    value = static_cast<int16_t>(static_cast<uint16_t>(digits));
  } else {
    value = static_cast<int32_t>(digits);
  }
  if (mark == '%') CheckTypeMark(mark, true, value, where);
  if (mark != '\0') ++pos;
  return value;
}

}  // namespace

double ParseNumber(std::string_view text, const NumberSite& where,
                   size_t* end) {
  size_t pos = 0;
  while (pos < text.size() && IsBlankTabOrLf(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '&') {
    ++pos;
    const double value = ParseBasedNumber(text, pos, where);
    if (end != nullptr) *end = pos;
    return value;
  }

  auto skip_ignored = [&] {
    while (pos < text.size() && IsIgnored(text[pos])) ++pos;
  };
  auto next = [&]() -> char { return pos < text.size() ? text[pos] : '\0'; };

  skip_ignored();
  bool negative = false;
  if (next() == '+' || next() == '-') {
    negative = next() == '-';
    ++pos;
  }

  // Significant digits without leading zeros, and the power of ten that
  // the point and the exponent give them.
  std::string digits;
  bool seen_digit = false;
  bool seen_point = false;
  int64_t fraction_digits = 0;
  for (;;) {
    skip_ignored();
    char c = next();
    if (IsDigit(c)) {
      seen_digit = true;
      if (!digits.empty() || c != '0') digits += c;
      if (seen_point) ++fraction_digits;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
    ++pos;
  }

  bool exponent_letter = false;
  int64_t exponent = 0;
  char c = next();
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    exponent_letter = true;
    ++pos;
    skip_ignored();
    bool exponent_negative = false;
    if (next() == '+' || next() == '-') {
      exponent_negative = next() == '-';
      ++pos;
    }
    for (;;) {
      skip_ignored();
      if (!IsDigit(next())) break;
      exponent = std::min(kExponentCap, exponent * 10 + (next() - '0'));
      ++pos;
    }
    if (exponent_negative) exponent = -exponent;
  }

  double value = 0.0;
  if (!digits.empty()) {
    // The exact decimal, handed to the correctly rounding conversion in a
    // form without a point, so no locale can change its meaning.
    std::string exact =
        digits + "e" + std::to_string(exponent - fraction_digits);
    value = std::strtod(exact.c_str(), nullptr);
  }
  if (negative) value = -value;

  // The loops above stop on a character that counts: a type mark after
  // blanks is seen.
  if (IsTypeMark(next())) {
    CheckTypeMark(next(), seen_digit && !seen_point && !exponent_letter, value,
                  where);
    ++pos;
  }
  if (std::isinf(value)) {
    Fail(FailureCode::Overflow, where, EndDetail::OutOfRange);
  }
  if (end != nullptr) *end = pos;
  return value;
}

int16_t RoundToInt16(double value, const NumberSite& where) {
  double rounded = std::nearbyint(value);  // the default mode: ties to even
  if (!(rounded >= kIntegerMin && rounded <= kIntegerMax)) {
    Fail(FailureCode::Overflow, where, EndDetail::OutOfRange);
  }
  return static_cast<int16_t>(rounded);
}

int16_t ConvertNumericField(std::string_view text, const NumberSite& where,
                            size_t* end) {
  return RoundToInt16(ParseNumber(text, where, end), where);
}

std::optional<char> IgnoredCharacter(std::string_view text, size_t end) {
  for (size_t i = end; i < text.size(); ++i) {
    if (!IsIgnored(text[i])) return text[i];
  }
  return std::nullopt;
}

}  // namespace colweave
