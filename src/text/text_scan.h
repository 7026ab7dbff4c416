#ifndef COLWEAVE_TEXT_TEXT_SCAN_H_
#define COLWEAVE_TEXT_TEXT_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace colweave {

// Where the characters numbered `first` and `second` (from 0, first <=
// second) of a text begin, or the text's size for numbers past its last,
// and how many characters stand before the second place.
struct CharacterPlaces {
  size_t first;
  size_t second;
  size_t characters;
};

// The scans of a text that the column rule makes many of: a way each,
// 64 or 32 bytes at a time where the processor has AVX-512 or AVX2, 16
// (SSE2) or a word of 8 elsewhere, all giving the same answers.
struct TextScanWay {
  const char* name;
  // The place of the first byte of `bytes` that is a tab (when `tabs`) or
  // above 127 (when `high`); bytes.size() for none.
  size_t (*first_special)(std::string_view bytes, bool tabs, bool high);
  // The places of two characters of `text` counted as well-formed UTF-8,
  // from a start byte to the next (any byte but 0x80-0xBF); false where a
  // byte that the count passes over or stops on is not part of a
  // well-formed sequence, for which only a walk a character at a time
  // gives the places. Up to 31 bytes past the text may be read.
  bool (*locate)(std::string_view text, size_t first, size_t second,
                 CharacterPlaces* places);
};

// Marks each tab of `bytes`, at most 64 * kTabWords of them (a line
// image's width), in `bits`, a bit a byte from the lowest, and returns
// the words that hold one, a bit a word; the bits past the bytes are 0.
// Up to 15 bytes past them may be read.
inline constexpr size_t kTabWords = 8;
unsigned MarkTabs(std::string_view bytes, uint64_t* bits);

// Every way this build has, the best first, and those this processor
// runs: TextScanWaysHere ends AllTextScanWays.
std::span<const TextScanWay> AllTextScanWays();
std::span<const TextScanWay> TextScanWaysHere();

}  // namespace colweave

#endif  // COLWEAVE_TEXT_TEXT_SCAN_H_
