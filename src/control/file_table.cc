/*
 * Gives a row's file name either with its blank padding, for check messages, or cut after its last
 * non-blank character.
 */
#include "control/file_table.h"

#include <string_view>

#include "base/texts.h"

namespace colweave {

void PrintFileNameLine(Console& console, const FileEntry& row) {
  console.PrintString(texts::kFileNameLabel, Ending::None);
  console.PrintString(row.FileName, Ending::LineEnd);
}

// The view points into row.FileName and must not outlive it.
std::string_view WrittenName(const FileEntry& row) {
  std::string_view name = row.FileName;
  const size_t last = name.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view()
                                        : name.substr(0, last + 1);
}

}  // namespace colweave
