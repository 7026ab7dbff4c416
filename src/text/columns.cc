/*
 * Turns a range of columns of a line into a pointer, a byte count and a number of blanks to add,
 * under byte or UTF-8 counting and with or without tab expansion. Slice picks the cheapest way the
 * options and the line allow: plain byte arithmetic, a scan, or a walk character by character.
 * Walk is the shared step under the image, the walked slices and the column counts, and it carries
 * a byte position and a column forward together. Results point into the line or into the caller's
 * room, so both must outlive the slice.
 */
#include "text/columns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace colweave {

namespace {

bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Whether `c` continues a sequence in the range [low, high].
bool Continues(char c, unsigned low = 0x80, unsigned high = 0xBF) {
  const unsigned byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

// The slice of a line whose columns are its bytes.
ColumnSlice ByteSlice(std::string_view line, size_t skip, size_t count) {
  const size_t begin = std::min(skip, line.size());
  const size_t bytes = std::min(count, line.size() - begin);
  // For 5 bytes, skip 3 and count 4, this gives 2 bytes and 2 blanks; a skip past the end gives
  // blanks alone.
  return {line.data() + begin, bytes, count - bytes};
}

}  // namespace

size_t CharacterBytes(std::string_view text) {
  const unsigned lead = static_cast<unsigned char>(text[0]);
  // 80 to BF only continue a sequence, C0 and C1 could begin only overlong forms, and leads above
  // F4 would pass U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return 1;
  const size_t n = text.size();
  if (lead < 0xE0) return n >= 2 && Continues(text[1]) ? 2 : 1;
  if (lead < 0xF0) {
    // E0 takes no overlong form, ED no surrogate.
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    // A sequence cut off by the end of the text counts byte by byte: E2 82 alone is two
    // characters.
    return n >= 3 && Continues(text[1], low, high) && Continues(text[2]) ? 3
                                                                         : 1;
  }
  // F0 takes no overlong form, F4 nothing past U+10FFFF.
  const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
  const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
  return n >= 4 && Continues(text[1], low, high) && Continues(text[2]) &&
                 Continues(text[3])
             ? 4
             : 1;
}

ColumnRule::ColumnRule(TextOptions options, const TextScanWay& way)
    : options_(options), way_(&way) {
  static_assert(kImageRoom >= kTabRoom);
  const size_t tab = static_cast<size_t>(options_.tab_size);
  for (size_t column = 0; tab != 0 && column < std::size(next_stop_);
       ++column) {
    // With tab size 8, columns 0 to 7 map to 8 and column 8 maps to 16, so a tab on a stop still
    // moves on.
    next_stop_[column] = static_cast<uint16_t>((column / tab + 1) * tab);
  }
}

bool ColumnRule::Plain(std::string_view bytes) const {
  return this->bytes() || way_->first_special(bytes, options_.tab_size != 0,
                                              options_.utf8) == bytes.size();
}

void ColumnRule::Walk(std::string_view text, size_t* at, size_t* column,
                      size_t target) const {
  if (!options_.utf8) {
    // The column must not be past the target, or this unsigned difference wraps.
    const size_t step = std::min(target - *column, text.size() - *at);
    *at += step;
    *column += step;
    return;
  }
  while (*column < target && *at < text.size()) {
    if (!IsHigh(text[*at])) {
      // A run of bytes below 128, a column each.
      const size_t limit = std::min(text.size(), *at + (target - *column));
      // The byte at the position is already known to be low, so each pass advances by at least
      // one.
      size_t run = 1;
      while (*at + run < limit && !IsHigh(text[*at + run])) ++run;
      *at += run;
      *column += run;
      continue;
    }
    *at += CharacterBytes(text.substr(*at));
    ++*column;
  }
}

std::string_view ColumnRule::Image(std::string_view line, char* room) const {
  if (options_.tab_size == 0) return line;
  size_t at = way_->first_special(line, true, false);
  if (at == line.size()) return line;
  size_t made = 0;
  size_t column = 0;
  for (size_t from = 0;;) {
    // The run of characters before the tab at `at`, as far as the image
    // takes them: a tab stop counts the characters before it.
    size_t end = from;
    Walk(line.substr(0, at), &end, &column, kLineImageWidth);
    std::memcpy(room + made, line.data() + from, end - from);
    made += end - from;
    if (at == line.size() || column == kLineImageWidth) break;
    // A tab that crosses the image's right edge is cut there.
    const size_t blanks = std::min(NextStop(column), kLineImageWidth) - column;
    std::memset(room + made, ' ', blanks);
    made += blanks;
    column += blanks;
    if (column == kLineImageWidth) break;
    from = at + 1;
    // The scan's answer is relative to the rest of the line; after a final tab that rest is empty,
    // and the next round copies nothing and stops.
    at = from + way_->first_special(line.substr(from), true, false);
  }
  return {room, made};
}

ColumnSlice ColumnRule::Slice(std::string_view line, size_t skip, size_t count,
                              char* room) const {
  if (options_.tab_size != 0) {
    if (!options_.utf8) return TabSlice(line, skip, count, room);
    // Tab stops here depend on characters, not bytes, so the image is laid first and then sliced.
    return WalkSlice(Image(line, room), skip, count);
  }
  if (!options_.utf8) return ByteSlice(line, skip, count);
  // Up to the first byte above 127 each byte is a column.
  const size_t reach = std::min(skip + count, line.size());
  // Only bytes before the slice's end matter, so a later high byte does not force a measurement.
  if (way_->first_special(line.substr(0, reach), false, true) == reach) {
    return ByteSlice(line, skip, count);
  }
  CharacterPlaces places;
  if (!way_->locate(line, skip, skip + count, &places)) {
    return WalkSlice(line, skip, count);
  }
  // With skip 2, count 4 and 5 characters found, 3 are present and 1 blank is filled.
  const size_t present =
      places.characters > skip ? places.characters - skip : 0;
  return {line.data() + places.first, places.second - places.first,
          count - present};
}

ColumnSlice ColumnRule::WalkSlice(std::string_view image, size_t skip,
                                  size_t count) const {
  size_t at = 0;
  size_t column = 0;
  Walk(image, &at, &column, skip);
  if (column < skip) return {image.data() + image.size(), 0, count};
  const size_t begin = at;
  // Continues from where the first walk stopped. A four-byte image of three characters, the second
  // taking two bytes, with skip 1 and count 3 gives 3 bytes and 1 blank.
  Walk(image, &at, &column, skip + count);
  return {image.data() + begin, at - begin, skip + count - column};
}

size_t ColumnRule::Columns(std::string_view text) const {
  size_t at = 0;
  size_t column = 0;
  // Each character takes at least one byte, so the byte length is a target that cannot stop the
  // walk early.
  Walk(text, &at, &column, text.size());
  return column;
}

size_t ColumnRule::BytesOfColumns(std::string_view text, size_t columns) const {
  size_t at = 0;
  size_t column = 0;
  Walk(text, &at, &column, columns);
  return at;
}

}  // namespace colweave
