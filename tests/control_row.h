#ifndef COLWEAVE_TESTS_CONTROL_ROW_H_
#define COLWEAVE_TESTS_CONTROL_ROW_H_

#include <string>

namespace colweave {

// One entry line of a control file, ended by CR LF: the name in columns
// 1-20, each number right-aligned in its 10 columns, the pad flag in
// column 80.
inline std::string ControlRow(const std::string& name, long start, long end,
                              long first, long last, long spaces, char pad) {
  auto field = [](long value) {
    std::string text = std::to_string(value);
    return std::string(text.size() < 10 ? 10 - text.size() : 0, ' ') + text;
  };
  std::string row = name;
  if (row.size() < 20) row.resize(20, ' ');
  return row + field(start) + field(end) + field(first) + field(last) +
         field(spaces) + std::string(9, ' ') + pad + "\r\n";
}

}  // namespace colweave

#endif  // COLWEAVE_TESTS_CONTROL_ROW_H_
