#ifndef COLWEAVE_TEXT_TEXT_SCAN_H_
#define COLWEAVE_TEXT_TEXT_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/text_limits.h"

namespace colweave {

// Where the characters numbered `first` and `second` (from 0, first <=
// second) of a text begin, or the text's size for numbers past its last,
// and how many characters stand before the second place.
struct CharacterPlaces {
  size_t first;
  size_t second;
  size_t characters;
};

// A line of a batch: `length` bytes at `data`, and a place that only its
// reader reads (the line reader's spans are these). The slices of a batch
// are given back in the same form, their places 0.
struct LineBytes {
  const char* data;
  uint32_t length;
  uint32_t next;
};

// The scans of a text that the column rule makes many of: a way each,
// 64 or 32 bytes at a time where the processor has AVX-512 or AVX2, 16
// (SSE2) or a word of 8 elsewhere, all giving the same answers; a line's
// tabs are listed 64 bytes at a time where AVX-512 has VBMI2 too, and
// found from their marks elsewhere.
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
  // Lays columns `skip` to `end` - 1 of the image of `line` (skip <
  // end <= kLineImageWidth) at `room`, a byte a column and each tab the
  // blanks up to the next stop: `next_stop[c]` is the stop after column c
  // (below twice kLineImageWidth), every `tab_size` columns. Returns how
  // many columns it laid, fewer than `end` - `skip` where the line ends
  // first; or kNoTab, with nothing laid, where no tab stands before byte
  // `end`. Up to 31 bytes past the line may be read, and the kTabRoom
  // bytes from `room` on written, nothing before it.
  size_t (*tab_slice)(std::string_view line, size_t skip, size_t end,
                      size_t tab_size, const uint16_t* next_stop, char* room);
  // The slices of `lines` (their first kLineImageWidth bytes, as
  // tab_slice takes a line), laid one after another from `room`: slice i
  // is `slices[i]`, in its line where no tab stands before byte `end`,
  // else in the room. Returns the room past the last slice laid, of which
  // kTabRoom bytes may be written. The first way takes a group of lines
  // at a time: every line's tabs listed, then their stops found, then
  // each slice laid, so that each step reads what the step before wrote
  // to memory for another line long before; the others slice a line at a
  // time.
  char* (*tab_slices)(std::span<const LineBytes> lines, size_t skip, size_t end,
                      size_t tab_size, const uint16_t* next_stop, char* room,
                      LineBytes* slices);
};

// What tab_slice gives for a line with no tab before its end column, and
// the room it writes in.
inline constexpr size_t kNoTab = ~size_t{0};
inline constexpr size_t kTabRoom = 2 * kLineImageWidth + 128;

// The first kLineImageWidth bytes of a batch's line, which its image
// takes.
inline std::string_view ImageBytes(const LineBytes& line) {
  return {line.data,
          line.length < kLineImageWidth ? line.length : kLineImageWidth};
}

// The slice of columns `skip` to `end` - 1 of a line with no tab before
// byte `end`: its bytes, as far as it reaches.
inline LineBytes SliceInLine(std::string_view line, size_t skip, size_t end) {
  const size_t begin = skip < line.size() ? skip : line.size();
  const size_t most = end - skip;
  const size_t left = line.size() - begin;
  return {line.data() + begin, static_cast<uint32_t>(most < left ? most : left),
          0};
}

// Every way this build has, the best first, and those this processor
// runs: TextScanWaysHere ends AllTextScanWays.
std::span<const TextScanWay> AllTextScanWays();
std::span<const TextScanWay> TextScanWaysHere();

}  // namespace colweave

#endif  // COLWEAVE_TEXT_TEXT_SCAN_H_
