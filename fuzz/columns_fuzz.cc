// Any bytes as a line through the column rule, with the options, the
// slice's first column and its width from the first four bytes: the image
// keeps to its room and its columns, and a slice takes whole characters,
// as many columns as it asks less the blanks it lacks.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
  std::string_view line(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (line.size() > rule.LineWidth()) line = line.substr(0, rule.LineWidth());

  char room[ColumnRule::kImageRoom];
  const std::string_view image = rule.Image(line, room);
  Check(image.size() + 32 <= sizeof room || image.data() == line.data());
  if (image.data() == room) {
    Check(rule.Columns(image) <= kLineImageWidth);
    // Expanded, it holds no tab.
    Check(image.find('\t') == std::string_view::npos);
  }
  const size_t columns = rule.Columns(image);

  const ColumnSlice slice = rule.Slice(image, skip, count);
  Check(slice.begin + slice.bytes <= image.size());
  Check(slice.fill <= count);
  // The slice starts where `skip` columns end, and takes whole characters.
  Check(rule.Columns(image.substr(0, slice.begin)) ==
        (skip < columns ? skip : columns));
  Check(rule.Columns(image.substr(slice.begin, slice.bytes)) ==
        count - slice.fill);
  Check(rule.Columns(image.substr(0, slice.begin + slice.bytes)) ==
        rule.Columns(image.substr(0, slice.begin)) + count - slice.fill);
  if (rule.Plain(image)) {
    Check(slice.begin == (skip < image.size() ? skip : image.size()));
  }

  const size_t cut = rule.BytesOfColumns(image, count);
  Check(cut <= image.size());
  Check(rule.Columns(image.substr(0, cut)) ==
        (count < columns ? count : columns));
  return 0;
}
