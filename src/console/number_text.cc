/*
 * Lays out integers as console text. Each public function splits its value into a sign and an
 * unsigned magnitude, has DecimalDigits produce the bare digits, and then puts blanks, commas or
 * an exponent around them. The functions share no state, so the order of calls does not matter.
 */
#include "console/number_text.h"

namespace colweave {

namespace {

constexpr size_t kSignificantDigits = 7;

// Remainders come out lowest digit first, so the digits are collected backwards and reversed on
// return.
std::string DecimalDigits(uint64_t magnitude) {
  if (magnitude == 0) return "0";
  std::string digits;
  while (magnitude > 0) {
    digits.push_back(static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  }
  return std::string(digits.rbegin(), digits.rend());
}

}  // namespace

std::string IntegerText(int16_t value) {
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  std::string text(1, value < 0 ? '-' : ' ');
  text += DecimalDigits(static_cast<uint64_t>(magnitude));
  text += ' ';
  return text;
}

std::string FreeFormatText(int64_t value) {
  // Subtracting as uint64_t wraps by definition, so the lowest int64_t gives 2^63, where a signed
  // negation would overflow.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                       : static_cast<uint64_t>(value);
  std::string text(1, value < 0 ? '-' : ' ');
  std::string digits = DecimalDigits(magnitude);
  if (digits.size() <= kSignificantDigits) return text + digits + ' ';

  // The exponent form: seven significant digits, rounded up when the
  // first dropped digit is 5 or more.
  int exponent = static_cast<int>(digits.size()) - 1;
  const bool round_up = digits[kSignificantDigits] >= '5';
  digits.resize(kSignificantDigits);
  if (round_up) {
    // The carry runs left through the 9s: 99999995 keeps 9999999, turns it into zeros, and ends as
    // " 1E+08 ".
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      // Seven 9s carried over: a 1, one power of ten higher.
      digits.insert(0, 1, '1');
      ++exponent;
    } else {
      ++digits[i - 1];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  text += digits[0];
  if (digits.size() > 1) {
    text += '.';
    text.append(digits, 1);
  }
  text += "E+";
  if (exponent < 10) text += '0';
  text += DecimalDigits(static_cast<uint64_t>(exponent));
  text += ' ';
  return text;
}

std::string GroupedText(int64_t value) {
  constexpr size_t kFieldWidth = 11;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  std::string digits = DecimalDigits(magnitude);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma falls where a multiple of three digits is left: 1234500 gets one at i = 1 and i = 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  if (value < 0) grouped.insert(0, 1, '-');
  // Longer text is not cut: -123456789 takes 12 positions.
  if (grouped.size() < kFieldWidth) {
    grouped.insert(0, kFieldWidth - grouped.size(), ' ');
  }
  return grouped;
}

}  // namespace colweave
