#include "control/file_table.h"

#include <string_view>

namespace colweave {

namespace {

constexpr std::string_view kFileNameLabel = "File name: ";

}  // namespace

void PrintFileNameLine(Console& console, const FileEntry& row) {
  console.PrintString(kFileNameLabel, Ending::None);
  console.PrintString(row.FileName, Ending::LineEnd);
}

}  // namespace colweave
