#ifndef COLWEAVE_BASE_ASCII_H_
#define COLWEAVE_BASE_ASCII_H_

#include <string>
#include <string_view>

namespace colweave {

// Letters and digits as the program knows them: a-z, A-Z and 0-9 only, in
// every locale.
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// `text` with the letters a-z upper-cased; every other byte as it was.
inline std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}
// `text` with the letters A-Z lower-cased; every other byte as it was.
inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The space a number or a reply's text item may begin with.
inline bool IsBlankTabOrLf(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// `text` without the blanks at its end, which never count in a name.
inline std::string_view WithoutTrailingBlanks(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view()
                                        : text.substr(0, last + 1);
}

// Whether two names are equal when a-z and A-Z are one letter.
inline bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace colweave

#endif  // COLWEAVE_BASE_ASCII_H_
