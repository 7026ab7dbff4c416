/*
 * Fills message patterns in one left-to-right pass, so a "{}" inside a value is copied as it
 * stands.
 */
#include "base/texts.h"

namespace colweave::texts {

std::string Filled(std::string_view pattern,
                   std::initializer_list<std::string_view> values) {
  std::string text;
  const std::string_view* value = values.begin();
  for (size_t at = 0; at < pattern.size();) {
    const size_t mark = pattern.find("{}", at);
    // Once the values run out, any further "{}" stays in the text; surplus values are ignored.
    if (mark == std::string_view::npos || value == values.end()) {
      text.append(pattern.substr(at));
      break;
    }
    text.append(pattern.substr(at, mark - at));
    text.append(*value++);
    at = mark + 2;
  }
  return text;
}

}  // namespace colweave::texts
