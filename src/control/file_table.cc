/*
 * Prints a row's file name with its padding kept, and gives the same name with its trailing blanks
 * cut off.
 */
#include "control/file_table.h"

#include <string_view>

#include "base/ascii.h"
#include "base/texts.h"

namespace colweave {

void PrintFileNameLine(Console& console, const FileEntry& row) {
  console.PrintString(texts::kFileNameLabel, Ending::None);
  console.PrintString(row.FileName, Ending::LineEnd);
}

std::string_view WrittenName(const FileEntry& row) {
  return WithoutTrailingBlanks(row.FileName);
}

}  // namespace colweave
