/*
 * Turns each byte outside printable ASCII into an escape and leaves the rest as they are.
 */
#include "escaped.h"

namespace colweave {

std::string Escaped(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // Unsigned, so that c >> 4 stays within 0-15.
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

}  // namespace colweave
