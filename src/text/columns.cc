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

// The place of the first byte of `bytes` that the options look at: a tab
// when `tabs`, a byte above 127 when `high`; bytes.size() for none.
size_t FirstSpecial(std::string_view bytes, bool tabs, bool high) {
  // Eight bytes a turn: a byte above 127 has its top bit set, and a tab
  // is a zero byte of the word xor 0x09 in every byte.
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kTops = 0x8080808080808080;
  const uint64_t tab_mask = tabs ? kTops : 0;
  const uint64_t high_mask = high ? kTops : 0;
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    const uint64_t x = word ^ (kOnes * '\t');
    const uint64_t found = (((x - kOnes) & ~x) & tab_mask) | (word & high_mask);
    if (found != 0) break;
  }
  for (; at < bytes.size(); ++at) {
    if ((tabs && bytes[at] == '\t') || (high && IsHigh(bytes[at]))) break;
  }
  return at;
}

}  // namespace

size_t CharacterBytes(std::string_view text) {
  const unsigned lead = static_cast<unsigned char>(text[0]);
  if (lead < 0xC2 || lead > 0xF4) return 1;
  const size_t n = text.size();
  if (lead < 0xE0) return n >= 2 && Continues(text[1]) ? 2 : 1;
  if (lead < 0xF0) {
    // E0 takes no overlong form, ED no surrogate.
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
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

bool ColumnRule::Plain(std::string_view bytes) const {
  return this->bytes() || FirstSpecial(bytes, options_.tab_size != 0,
                                       options_.utf8) == bytes.size();
}

void ColumnRule::Walk(std::string_view text, size_t* at, size_t* column,
                      size_t target) const {
  if (!options_.utf8) {
    const size_t step = std::min(target - *column, text.size() - *at);
    *at += step;
    *column += step;
    return;
  }
  while (*column < target && *at < text.size()) {
    if (!IsHigh(text[*at])) {
      // A run of bytes below 128, a column each.
      const size_t limit = std::min(text.size(), *at + (target - *column));
      const size_t run =
          FirstSpecial(text.substr(*at, limit - *at), false, true);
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
  size_t at = FirstSpecial(line, true, false);
  if (at == line.size()) return line;
  const size_t tab = static_cast<size_t>(options_.tab_size);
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
    const size_t blanks =
        std::min(tab - column % tab, kLineImageWidth - column);
    std::memset(room + made, ' ', blanks);
    made += blanks;
    column += blanks;
    if (column == kLineImageWidth) break;
    from = at + 1;
    at = from + FirstSpecial(line.substr(from), true, false);
  }
  return {room, made};
}

ColumnSlice ColumnRule::Slice(std::string_view image, size_t skip,
                              size_t count) const {
  size_t at = 0;
  size_t column = 0;
  Walk(image, &at, &column, skip);
  if (column < skip) return {image.size(), 0, count};
  const size_t begin = at;
  Walk(image, &at, &column, skip + count);
  return {begin, at - begin, skip + count - column};
}

size_t ColumnRule::Columns(std::string_view text) const {
  size_t at = 0;
  size_t column = 0;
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
