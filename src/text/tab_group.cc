// Tab slices a group of lines at a time, under a tab size that is a power
// of two, with AVX-512: each line's tabs listed, then their stops found
// together, then its slice laid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "text/tab_runs.h"
#include "text/text_ways.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace colweave::text_ways {

namespace {

// The lines a group of tab slices takes, and the tabs listed of each: a
// line with more before its slice's end is sliced on its own.
constexpr size_t kGroupLines = 32;
constexpr size_t kGroupTabs = 32;

// The slices of a group of lines under a tab size N that is a power of
// two, in three passes over the group. Under such a size each tab's stop
// follows from the tabs' places alone: it is the multiple of N at or below
// the tab's place, plus N, plus N for each tab up to it whose place's
// remainder by N is above the one before it (the place before the line's
// start has N - 1). So the stops of a line's tabs, 32 at most, are found
// together, and the tabs that the slice starts and ends in by a compare:
// no walk from tab to tab, and no branch on what each line holds.
__attribute__((
    target("avx512f,avx512bw,avx512vbmi2,avx512bitalg,bmi,bmi2"))) char*
Avx512PowerTabGroup(std::span<const LineBytes> lines, size_t skip, size_t end,
                    size_t tab_size, const uint16_t* next_stop, char* room,
                    LineBytes* slices) {
  // tab[i][k + 1] is the place of line i's tab k and tab[i][0] the place
  // before the line; stop[i][k + 1] that tab's stop, stop[i][0] column 0.
  // Each word's places are stored 32 at once, past the count when it is
  // full.
  alignas(64) uint16_t tab[kGroupLines][2 * kGroupTabs + 8];
  alignas(64) uint16_t stop[kGroupLines][kGroupTabs + 8];
  size_t count[kGroupLines];
  size_t first[kGroupLines];  // the tab whose stop passes `skip`
  size_t last[kGroupLines];   // the first whose stop reaches `end`
  const size_t n = lines.size();
  for (size_t i = 0; i < n; ++i) {
    // The slice's end is within the image, so the line's bytes past the
    // image's are never looked at.
    const size_t limit = std::min<size_t>(end, lines[i].length);
    const char* const data = lines[i].data;
    size_t found = 0;
    for (size_t at = 0; at < limit; at += 64) {
      const WordTabs word = Avx512WordTabs(data, at, limit);
      _mm512_storeu_si512(tab[i] + 1 + std::min(found, kGroupTabs),
                          Avx512LinePlaces<0>(word, at));
      found += static_cast<size_t>(_mm_popcnt_u64(word.bits));
    }
    count[i] = found;
  }
  const __m512i lane = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22,
                                        21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
                                        11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // Lane k of each half: the bits of a half-word up to bit k.
  const __m512i through = _mm512_set_epi16(
      -1, 0x7FFF, 0x3FFF, 0x1FFF, 0xFFF, 0x7FF, 0x3FF, 0x1FF, 0xFF, 0x7F, 0x3F,
      0x1F, 0xF, 7, 3, 1, -1, 0x7FFF, 0x3FFF, 0x1FFF, 0xFFF, 0x7FF, 0x3FF,
      0x1FF, 0xFF, 0x7F, 0x3F, 0x1F, 0xF, 7, 3, 1);
  const __m512i below = _mm512_set1_epi16(static_cast<short>(tab_size - 1));
  const __m512i above = _mm512_set1_epi16(static_cast<short>(~(tab_size - 1)));
  const __m128i shift =
      _mm_cvtsi32_si128(static_cast<int>(_tzcnt_u64(tab_size)));
  for (size_t i = 0; i < n; ++i) {
    const size_t listed = std::min(count[i], kGroupTabs);
    const __mmask32 valid =
        static_cast<__mmask32>(_bzhi_u32(~0u, static_cast<unsigned>(listed)));
    const __m512i places = _mm512_maskz_loadu_epi16(valid, tab[i] + 1);
    const __m512i remainders = _mm512_and_si512(places, below);
    const __m512i before = _mm512_mask_permutexvar_epi16(
        below, 0xFFFFFFFEu, _mm512_sub_epi16(lane, _mm512_set1_epi16(1)),
        remainders);
    const uint32_t rises =
        _mm512_mask_cmplt_epu16_mask(valid, before, remainders);
    // The rises up to each tab, its own among them: each half's bits up
    // to the lane counted, and the low half's added to the high lanes.
    const __m512i halves = _mm512_mask_set1_epi16(
        _mm512_set1_epi16(static_cast<short>(rises & 0xFFFF)), 0xFFFF0000u,
        static_cast<short>(rises >> 16));
    __m512i risen = _mm512_popcnt_epi16(_mm512_and_si512(halves, through));
    risen = _mm512_mask_add_epi16(
        risen, 0xFFFF0000u, risen,
        _mm512_set1_epi16(static_cast<short>(_mm_popcnt_u32(rises & 0xFFFF))));
    const __m512i stops = _mm512_add_epi16(
        _mm512_and_si512(places, above),
        _mm512_sll_epi16(_mm512_add_epi16(risen, _mm512_set1_epi16(1)), shift));
    _mm512_storeu_si512(stop[i] + 1, stops);
    const uint64_t none = uint64_t{1} << listed;
    first[i] = _tzcnt_u64(
        none | _mm512_mask_cmpgt_epu16_mask(
                   valid, stops, _mm512_set1_epi16(static_cast<short>(skip))));
    last[i] = _tzcnt_u64(
        none | _mm512_mask_cmpge_epu16_mask(
                   valid, stops, _mm512_set1_epi16(static_cast<short>(end))));
  }
  // Each segment the slice takes, a run of bytes and the blanks of the tab
  // after it (none after the line's last run), from the one it starts in
  // to the one it ends in, as far as the slice reaches: its bytes loaded
  // over blanks, 64 columns a turn, so that a segment of a slice no wider
  // than 64 takes one load and one store.
  const __m512i blanks = _mm512_set1_epi8(' ');
  const bool narrow = end - skip <= 64;
  for (size_t i = 0; i < n; ++i) {
    const size_t found = count[i];
    if (found == 0) {
      slices[i] = SliceInLine(ImageBytes(lines[i]), skip, end);
      continue;
    }
    if (found > kGroupTabs) {
      const size_t laid = Avx512TabSlice(ImageBytes(lines[i]), skip, end,
                                         tab_size, next_stop, room);
      slices[i] = {room, static_cast<uint32_t>(laid), 0};
      room += laid;
      continue;
    }
    const char* const data = lines[i].data;
    const size_t limit = std::min<size_t>(end, lines[i].length);
    uint16_t* const places = tab[i];
    uint16_t* const stops = stop[i];
    places[0] = 0xFFFF;
    stops[0] = 0;
    const size_t line_end = stops[found] + (limit - (places[found] + 1u));
    places[found + 1] = static_cast<uint16_t>(limit);
    stops[found + 1] = static_cast<uint16_t>(line_end);
    if (narrow) {
      // A slice no wider than a word: a store for each segment, whose
      // blanks past the segment's end the next segment's store covers.
      for (size_t k = first[i]; k <= last[i]; ++k) {
        const size_t column = stops[k];
        const size_t at = std::max(column, skip);
        // The run's bytes in the slice, none where the slice starts past
        // it: the difference masked by the compare, with no branch, as
        // most runs of an indent are empty.
        const size_t from =
            static_cast<uint16_t>(places[k] + 1) + (at - column);
        const size_t next = places[k + 1];
        const size_t bytes =
            (next - from) & (size_t{0} - static_cast<size_t>(next > from));
        _mm512_storeu_si512(
            room + (at - skip),
            _mm512_mask_loadu_epi8(blanks, WordMask(bytes), data + from));
      }
    } else {
      for (size_t k = first[i]; k <= last[i]; ++k) {
        const size_t column = stops[k];
        const size_t from = static_cast<uint16_t>(places[k] + 1);
        const size_t run = places[k + 1] - from;
        const size_t at = std::max(column, skip);
        const size_t lead = at - column;  // the run's bytes before the slice
        const size_t bytes = run > lead ? run - lead : 0;
        const size_t reach = std::min<size_t>(stops[k + 1], end);
        const size_t width = reach > at ? reach - at : 0;
        for (size_t done = 0; done < width; done += 64) {
          _mm512_storeu_si512(
              room + (at - skip) + done,
              _mm512_mask_loadu_epi8(blanks,
                                     WordMask(bytes > done ? bytes - done : 0),
                                     data + from + lead + done));
        }
      }
    }
    const size_t reach = std::min(line_end, end);
    const size_t laid = reach > skip ? reach - skip : 0;
    slices[i] = {room, static_cast<uint32_t>(laid), 0};
    room += laid;
  }
  return room;
}

}  // namespace

char* Avx512TabSlices(std::span<const LineBytes> lines, size_t skip, size_t end,
                      size_t tab_size, const uint16_t* next_stop, char* room,
                      LineBytes* slices) {
  // A line alone gains nothing from the passes, whose each step then
  // reads what the step before it has only just written.
  if ((tab_size & (tab_size - 1)) != 0 || lines.size() == 1) {
    return EachTabSlice<Avx512TabSlice>(lines, skip, end, tab_size, next_stop,
                                        room, slices);
  }
  for (size_t i = 0; i < lines.size(); i += kGroupLines) {
    const size_t n = std::min(kGroupLines, lines.size() - i);
    room = Avx512PowerTabGroup(lines.subspan(i, n), skip, end, tab_size,
                               next_stop, room, slices + i);
  }
  return room;
}

}  // namespace colweave::text_ways

#endif
