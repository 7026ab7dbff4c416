#ifndef COLWEAVE_CONTROL_FILE_TABLE_H_
#define COLWEAVE_CONTROL_FILE_TABLE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "control/control_columns.h"

namespace colweave {

inline constexpr int kMaxEntries = 10;
inline constexpr size_t kFileNameWidth = kNameColumns.width;

// One entry line of the control file and the state of its input.
struct FileEntry {
  std::string FileName;  // columns 1-20, blank-padded to 20
  // The row's line image, its file's current line cut or blank-filled to
  // kLineImageWidth columns, is the current line of channel SourceIndex:
  // only a file's first row reads it, and rows that share the file slice
  // that row's.
  int16_t SourceIndex = 0;  // first row naming the same file
  int16_t StartLine = 0;
  int16_t EndLine = 0;
  int16_t StartColumn = 0;
  int16_t EndColumn = 0;
  int16_t NumSpaces = 0;
  // Lines consumed from the file; only a file's first row advances it. A
  // 64-bit count never wraps back below an end line.
  int64_t LinesRead = 0;
  char PadWhenDone = 'N';
  // The control file's line the row came from, counting comment lines.
  int64_t ControlLine = 0;
};

// The row's file name as written: its 20 columns without the trailing
// blanks, which name no part of a file.
std::string_view WrittenName(const FileEntry& row);

// Rows 1 to 10; rows[0] is unused so that row numbers are channel numbers.
struct FileTable {
  std::array<FileEntry, kMaxEntries + 1> rows;
  int EntryCount = 0;

  FileEntry& Row(int n) { return rows[static_cast<size_t>(n)]; }
  const FileEntry& Row(int n) const { return rows[static_cast<size_t>(n)]; }
};

// The "File name: " line of a check message about `row`: the label and the
// name as its 20 columns hold it.
void PrintFileNameLine(Console& console, const FileEntry& row);

}  // namespace colweave

#endif  // COLWEAVE_CONTROL_FILE_TABLE_H_
