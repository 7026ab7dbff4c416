/*
 * Turns integers and floats into decimal text. Integers are split into digits directly, while a
 * float is first expanded into its exact decimal digits, so the only rounding happens once, on
 * decimal digits. Both free-format functions then hand sign, digits and a power of ten to one
 * routine, which rounds to seven digits and picks plain or exponent form. Except for the grouped
 * form, which is padded on the left, a result starts with a blank or minus and ends with a blank.
 */
#include "textio/number_text.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

namespace colweave {

namespace {

constexpr int kSignificantDigits = 7;
constexpr int kPlainPowerLimit = 7;

std::string DecimalDigits(uint64_t magnitude) {
  if (magnitude == 0) return "0";
  std::string digits;
  while (magnitude > 0) {
    digits.push_back(static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  }
  return std::string(digits.rbegin(), digits.rend());
}

// A non-negative integer in base 10^9 limbs, least significant first; just
// enough arithmetic to expand a float exactly.
class BigDecimal {
 public:
  // The value must be below 10^9 to be a valid limb; a float's mantissa, under 2^24, is.
  explicit BigDecimal(uint32_t value) : limbs_{value} {}

  void MultiplyBy(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs_) {
      // A limb is below 10^9 and the factor below 2^32, so product and carry fit in 64 bits.
      uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
      limb = static_cast<uint32_t>(product % kLimb);
      carry = product / kLimb;
    }
    while (carry > 0) {
      limbs_.push_back(static_cast<uint32_t>(carry % kLimb));
      carry /= kLimb;
    }
  }

  std::string Digits() const {
    std::string digits = DecimalDigits(limbs_.back());
    for (size_t i = limbs_.size() - 1; i-- > 0;) {
      std::string limb = DecimalDigits(limbs_[i]);
      // Lower limbs need their leading zeros back: limbs {5, 1} stand for 1000000005, not 15.
      digits.append(9 - limb.size(), '0');
      digits += limb;
    }
    return digits;
  }

 private:
  static constexpr uint64_t kLimb = 1000000000;
  std::vector<uint32_t> limbs_;
};

// Formats a magnitude given as `digits` (no leading zeros, not empty) times
// 10^power, with the sign character already chosen.
std::string FreeFormatDigits(char sign, std::string digits, int power) {
  std::string text(1, sign);
  if (digits == "0") return text + "0 ";

  if (static_cast<int>(digits.size()) > kSignificantDigits) {
    bool round_up = digits[kSignificantDigits] >= '5';
    // Each digit cut off raises the power by one, which keeps the magnitude: 12345678 becomes
    // 1234568 times 10^1.
    power += static_cast<int>(digits.size()) - kSignificantDigits;
    digits.resize(kSignificantDigits);
    if (round_up) {
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        // Seven 9s carried over: one digit, one power of ten higher.
        digits.resize(1);
        digits[0] = '1';
        power += kSignificantDigits;
      } else {
        ++digits[i - 1];
      }
    }
  }
  // Trailing zeros move into the power, so 1500000 with power -6 becomes 15 with power -1 and
  // prints as 1.5.
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++power;
  }

  const int n = static_cast<int>(digits.size());
  const int whole = power + n;  // digits before the point
  // Testing the power as well as the whole digits sends small numbers with many digits to exponent
  // form: .00001 prints plain, but 1.234567E-05 has power -11.
  if (power >= -kPlainPowerLimit && power <= kPlainPowerLimit &&
      whole <= kSignificantDigits) {
    if (whole <= 0) {
      text += '.';
      text.append(static_cast<size_t>(-whole), '0');
      text += digits;
    } else if (whole >= n) {
      text += digits;
      text.append(static_cast<size_t>(whole - n), '0');
    } else {
      text.append(digits, 0, static_cast<size_t>(whole));
      text += '.';
      text.append(digits, static_cast<size_t>(whole));
    }
  } else {
    text += digits[0];
    if (n > 1) {
      text += '.';
      text.append(digits, 1);
    }
    int exponent = whole - 1;
    text += 'E';
    text += exponent < 0 ? '-' : '+';
    if (exponent < 0) exponent = -exponent;
    if (exponent < 10) text += '0';
    text += DecimalDigits(static_cast<uint64_t>(exponent));
  }
  text += ' ';
  return text;
}

}  // namespace

std::string IntegerText(int16_t value) {
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  std::string text(1, value < 0 ? '-' : ' ');
  text += DecimalDigits(static_cast<uint64_t>(magnitude));
  text += ' ';
  return text;
}

std::string FreeFormatText(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  // Negative zero gets a blank, not a minus.
  const char sign = (bits >> 31) != 0 && value != 0.0f ? '-' : ' ';
  const uint32_t biased = (bits >> 23) & 0xFF;
  uint32_t mantissa = bits & 0x7FFFFF;
  if (biased == 0xFF) return std::string(1, sign) + "0 ";  // never printed
  int exponent;
  if (biased == 0) {
    // Subnormals have no implicit leading bit and share the exponent of the smallest normal
    // numbers, 1 - 150.
    exponent = -149;
  } else {
    mantissa |= 0x800000;
    // 150 is the bias 127 plus the 23 fraction bits, as the mantissa is taken as an integer.
    exponent = static_cast<int>(biased) - 150;
  }
  if (mantissa == 0) return " 0 ";

  // mantissa * 2^exponent is exact as an integer times a power of ten:
  // a negative power of two becomes the same power of five over ten.
  BigDecimal exact(mantissa);
  int power = 0;
  if (exponent >= 0) {
    for (int i = 0; i < exponent; ++i) exact.MultiplyBy(2);
  } else {
    for (int i = 0; i < -exponent; ++i) exact.MultiplyBy(5);
    power = exponent;
  }
  return FreeFormatDigits(sign, exact.Digits(), power);
}

std::string FreeFormatText(int64_t value) {
  // Negating as unsigned keeps the lowest int64_t value, whose magnitude has no signed form, from
  // overflowing.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  return FreeFormatDigits(value < 0 ? '-' : ' ', DecimalDigits(magnitude), 0);
}

std::string GroupedText(int64_t value) {
  constexpr size_t kFieldWidth = 11;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  std::string digits = DecimalDigits(magnitude);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: 1234567 gets one before the 2
    // and the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  // The sign goes in before the padding, so it touches the first digit; text wider than the field
  // is left whole.
  if (value < 0) grouped.insert(0, 1, '-');
  if (grouped.size() < kFieldWidth) {
    grouped.insert(0, kFieldWidth - grouped.size(), ' ');
  }
  return grouped;
}

}  // namespace colweave
