/*
 * Turns bytes into printable text and shows where two texts part; Difference passes both excerpts
 * through Escaped, so control bytes stay visible.
 */
#include "escaped.h"

namespace colweave {

std::string Escaped(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c < 32 || c >= 127) {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::string Difference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() &&
         expected[at] == actual[at]) {
    ++at;
  }
  // Both excerpts start up to 40 bytes before the mismatch: at offset 100 they start at 60, at
  // offset 10 they start at 0.
  size_t from = at > 40 ? at - 40 : 0;
  return "first difference at offset " + std::to_string(at) +
         "\n  expected: " + Escaped(expected.substr(from, 120)) +
         "\n  actual:   " + Escaped(actual.substr(from, 120));
}

}  // namespace colweave
