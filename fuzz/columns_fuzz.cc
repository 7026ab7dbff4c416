// Any bytes as a line through the column rule, with the options, the
// slice's first column and its width from the first four bytes: the image
// keeps to its room and its columns, and a slice is the image's columns
// it asks for, whole characters, and the blanks for those the image lacks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "text/columns.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace colweave;
  if (size < 4) return 0;
  TextOptions options;
  options.tab_size = data[0] % (kMostTabSize + 1);
  options.utf8 = (data[1] & 1) != 0;
  const ColumnRule rule(options);
  const size_t skip = data[2] * 3 % kLineImageWidth;
  const size_t count = 1 + data[3] * 3 % (kLineImageWidth - skip);
  // The line, with the 32 bytes after it that a slice may read.
  const size_t length = std::min(size - 4, rule.LineWidth());
  std::vector<char> bytes(length + 32, '\0');
  std::memcpy(bytes.data(), data + 4, length);
  const std::string_view line(bytes.data(), length);

  char room[ColumnRule::kImageRoom];
  const std::string_view image = rule.Image(line, room);
  Check(image.size() + 32 <= sizeof room || image.data() == line.data());
  if (image.data() == room) {
    Check(rule.Columns(image) <= kLineImageWidth);
    // Expanded, it holds no tab.
    Check(image.find('\t') == std::string_view::npos);
  }
  const size_t columns = rule.Columns(image);

  // The slice is the image's columns from `skip` on, whole characters,
  // and the blanks for those the image lacks.
  char slice_room[ColumnRule::kImageRoom];
  const ColumnSlice slice = rule.Slice(line, skip, count, slice_room);
  const size_t begin = rule.BytesOfColumns(image, skip);
  const size_t taken = rule.BytesOfColumns(image.substr(begin), count);
  Check(std::string_view(slice.data, slice.bytes) ==
        image.substr(begin, taken));
  Check(slice.fill == count - rule.Columns(image.substr(begin, taken)));
  Check(rule.Columns(image.substr(0, begin)) ==
        (skip < columns ? skip : columns));
  if (rule.Plain(line)) Check(slice.data == line.data() + begin);

  const size_t cut = rule.BytesOfColumns(image, count);
  Check(cut <= image.size());
  Check(rule.Columns(image.substr(0, cut)) ==
        (count < columns ? count : columns));

  // Under --tabs alone, the line's parts between LFs as a batch of lines:
  // each is sliced as it is alone.
  if (options.tab_size != 0 && !options.utf8) {
    std::vector<LineBytes> lines;
    for (size_t at = 0; at <= line.size();) {
      const size_t lf = std::min(line.find('\n', at), line.size());
      lines.push_back({line.data() + at, static_cast<uint32_t>(lf - at), 0});
      at = lf + 1;
    }
    std::vector<char> batch_room(line.size() * (kMostTabSize + 1) +
                                 ColumnRule::kImageRoom);
    std::vector<LineBytes> laid(lines.size());
    rule.TabSlices(lines, skip, count, batch_room.data(), laid.data());
    for (size_t i = 0; i < lines.size(); ++i) {
      const ColumnSlice alone =
          rule.TabSlice(std::string_view(lines[i].data, lines[i].length), skip,
                        count, slice_room);
      Check(std::string_view(laid[i].data, laid[i].length) ==
            std::string_view(alone.data, alone.bytes));
    }
  }
  return 0;
}
