#ifndef COLWEAVE_CONTROL_CONTROL_COLUMNS_H_
#define COLWEAVE_CONTROL_CONTROL_COLUMNS_H_

#include <cstddef>
#include <string_view>

namespace colweave {

// The fixed columns of a control file entry line, 1-based. The reader cuts
// its fields by this table and --help shows it.
struct ControlColumns {
  size_t first;
  size_t width;
  std::string_view meaning;  // as --help shows it
  std::string_view name;     // as the lines on standard error name it
};

inline constexpr ControlColumns kNameColumns{1, 20, "file name", "file name"};
inline constexpr ControlColumns kStartLineColumns{
    21, 10, "start line: the first line of the file to use", "start line"};
inline constexpr ControlColumns kEndLineColumns{
    31, 10, "end line: the last line of the file to use", "end line"};
inline constexpr ControlColumns kStartColumnColumns{
    41, 10, "start column of the slice", "start column"};
inline constexpr ControlColumns kEndColumnColumns{
    51, 10, "end column of the slice", "end column"};
inline constexpr ControlColumns kNumSpacesColumns{
    61, 10, "blanks written after the slice", "num spaces"};
inline constexpr ControlColumns kPadColumns{
    71, 10, "pad flag: Y keeps the place blank after the end line", "pad flag"};

inline constexpr ControlColumns kControlColumns[] = {
    kNameColumns,      kStartLineColumns, kEndLineColumns, kStartColumnColumns,
    kEndColumnColumns, kNumSpacesColumns, kPadColumns,
};

}  // namespace colweave

#endif  // COLWEAVE_CONTROL_CONTROL_COLUMNS_H_
