// A line's slice under --tabs alone: its tabs found, the tabs before the
// slice passed, and its runs and blanks laid in a room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "base/text_limits.h"
#include "text/text_ways.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace colweave::text_ways {

namespace {

// The slices of `lines` one after another in the room, each laid by
// `kSlice` on its own.
template <size_t (*kSlice)(std::string_view, size_t, size_t, size_t,
                           const uint16_t*, char*)>
char* EachTabSlice(std::span<const std::string_view> lines, size_t skip,
                   size_t end, size_t tab_size, const uint16_t* next_stop,
                   char* room, TabSliceBytes* slices) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t laid = kSlice(lines[i], skip, end, tab_size, next_stop, room);
    if (laid == kNoTab) {
      slices[i] = SliceInLine(lines[i], skip, end);
    } else {
      slices[i] = {room, laid};
      room += laid;
    }
  }
  return room;
}

// Marks each tab of `bytes`, at most 64 * kTabWords of them (a line
// image's width), in `bits`, a bit a byte from the lowest, and returns
// the words that hold one, a bit a word; the bits past the bytes are 0.
// Up to 15 bytes past them may be read.
constexpr size_t kTabWords = kLineImageWidth / 64;
unsigned MarkTabs(std::string_view bytes, uint64_t* bits) {
  const size_t words = (bytes.size() + 63) / 64;
  unsigned marked = 0;
  for (size_t w = 0; w < words; ++w) {
    const char* const from = bytes.data() + 64 * w;
    const size_t in_word = std::min<size_t>(64, bytes.size() - 64 * w);
    uint64_t found = 0;
#if defined(__x86_64__)
    const __m128i tab = _mm_set1_epi8('\t');
    for (size_t part = 0; part * 16 < in_word; ++part) {
      found |=
          static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(
              _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                 from + 16 * part)),
                             tab))))
          << (16 * part);
    }
#else
    for (size_t i = 0; i < in_word; ++i) {
      found |= uint64_t{from[i] == '\t'} << i;
    }
#endif
    bits[w] = in_word == 64 ? found : found & ((uint64_t{1} << in_word) - 1);
    marked |= unsigned{bits[w] != 0} << w;
  }
  return marked;
}

// `n` bytes from `from` at `to`, and blanks, in whole blocks of 32: up to
// 31 bytes past them are read and written.
constexpr char kBlanks32[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
void CopyWide(char* to, const char* from, size_t n) {
  for (size_t done = 0; done < n; done += 32) {
    std::memcpy(to + done, from + done, 32);
  }
}
void BlankWide(char* to, size_t n) {
  for (size_t done = 0; done < n; done += 32) {
    std::memcpy(to + done, kBlanks32, 32);
  }
}

#if defined(__x86_64__)

// The bytes of a word that the first `left` bytes (of any number) take.
[[gnu::always_inline]] __attribute__((target("bmi2"))) inline uint64_t WordMask(
    size_t left) {
  return _bzhi_u64(~uint64_t{0},
                   static_cast<unsigned>(std::min<size_t>(left, 64)));
}

// `n` bytes from `from` at `to`, read under a mask so that nothing past
// them is read; two words are written whatever `n` is, and what lies past
// the bytes is the room's to lay over.
[[gnu::always_inline]] __attribute__((
    target("avx512f,avx512bw,bmi2"))) inline void
Avx512CopyRun(char* to, const char* from, size_t n) {
  _mm512_storeu_si512(to, _mm512_maskz_loadu_epi8(WordMask(n), from));
  _mm512_storeu_si512(to + 64, _mm512_maskz_loadu_epi8(
                                   WordMask(n > 64 ? n - 64 : 0), from + 64));
  for (size_t done = 128; done < n; done += 64) {
    _mm512_storeu_si512(
        to + done, _mm512_maskz_loadu_epi8(WordMask(n - done), from + done));
  }
}

// The bytes of a run that starts at column `column`, from the slice's
// first column `skip` on, laid at `room`, which holds that column: only
// the first run laid may start before it.
[[gnu::always_inline]] __attribute__((
    target("avx512f,avx512bw,bmi2"))) inline void
Avx512LayRun(char* room, size_t skip, size_t column, const char* from,
             size_t n) {
  const size_t lead = std::min(n, skip - std::min(skip, column));
  Avx512CopyRun(room + (std::max(column, skip) - skip), from + lead, n - lead);
}

// The tabs' places are listed first, all of a word of 64 bytes at once,
// so that no branch waits on how many there are. The tabs before the
// slice then only move the column on; from the run that holds its first
// column, each run and tab is laid with no test of its length but the
// rare one past 128 bytes (or 64 blanks).
template <typename Stop>
[[gnu::always_inline]] __attribute__((
    target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2"))) inline size_t
Avx512TabSliceBy(std::string_view line, size_t skip, size_t end, char* room,
                 size_t tab_size, Stop next_stop) {
  const size_t limit = std::min(end, line.size());
  const char* const data = line.data();
  uint16_t tabs[kLineImageWidth + 32];
  size_t count = 0;
  for (size_t at = 0; at < limit; at += 64) {
    const uint64_t in_line = WordMask(limit - at);
    const uint64_t bits = _mm512_mask_cmpeq_epi8_mask(
        in_line, _mm512_maskz_loadu_epi8(in_line, data + at),
        _mm512_set1_epi8('\t'));
    const size_t found = static_cast<size_t>(_mm_popcnt_u64(bits));
    // The places of the word's tabs, a byte each, then 32 of them as
    // places in the line; the rest where there are more. (The halves are
    // taken under a mask: the plain casts start from an undefined
    // register, which gcc's sanitizing builds take for one read
    // uninitialized.)
    const __m512i places = _mm512_maskz_compress_epi8(
        bits,
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50,
                        49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36,
                        35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22,
                        21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                        6, 5, 4, 3, 2, 1, 0));
    const __m512i base = _mm512_set1_epi16(static_cast<short>(at));
    _mm512_storeu_si512(
        tabs + count,
        _mm512_add_epi16(_mm512_cvtepu8_epi16(
                             _mm512_maskz_extracti64x4_epi64(0xFF, places, 0)),
                         base));
    if (found > 32) {
      _mm512_storeu_si512(
          tabs + count + 32,
          _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(
                               0xFF, places, 1)),
                           base));
    }
    count += found;
  }
  if (count == 0) return kNoTab;
  // A line that ends before the slice, whatever its tabs' blanks, gives
  // it none of its columns.
  if (limit + (tab_size - 1) * count <= skip) return 0;
  size_t i = 0;
  size_t column = 0;
  size_t from = 0;
  // After a first tab the column is a stop, so each tab moves it on by a
  // step of its own, the stop after the bytes since the tab before: the
  // steps are found apart from the column, and only summed in turn.
  for (; i < count; ++i) {
    const size_t stop = column + next_stop(tabs[i] - from);
    if (stop > skip) break;
    column = stop;
    from = tabs[i] + 1;
  }
  const __m512i blanks = _mm512_set1_epi8(' ');
  for (; i < count; ++i) {
    Avx512LayRun(room, skip, column, data + from, tabs[i] - from);
    column += tabs[i] - from;
    const size_t first = std::max(column, skip);
    const size_t stop = next_stop(column);
    for (size_t done = 0; done < stop - first; done += 64) {
      _mm512_storeu_si512(room + (first - skip) + done, blanks);
    }
    column = stop;
    from = tabs[i] + 1;
    if (column >= end) return end - skip;
  }
  Avx512LayRun(room, skip, column, data + from, limit - from);
  column = std::min(column + (limit - from), end);
  return column > skip ? column - skip : 0;
}


// The lines a group of tab slices takes, and the tabs listed of each: a
// line with more before its slice's end is sliced on its own.
constexpr size_t kGroupLines = 32;
constexpr size_t kGroupTabs = 32;

// The 64 places of a word's bytes, for the compress that lists its tabs.
#define COLWEAVE_PLACES_OF_A_WORD                                             \
  _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, \
                  48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, \
                  33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, \
                  18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, \
                  1, 0)

// The slices of a group of lines under a tab size N that is a power of
// two, in three passes over the group. Under such a size each tab's stop
// follows from the tabs' places alone: it is the multiple of N at or below
// the tab's place, plus N, plus N for each tab up to it whose place's
// remainder by N is above the one before it (the place before the line's
// start has N - 1). So the stops of a line's tabs, 32 at most, are found
// together, and the tabs that the slice starts and ends in by a compare:
// no walk from tab to tab, and no branch on what each line holds.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,avx512bitalg,bmi,bmi2")))
char* Avx512PowerTabGroup(std::span<const std::string_view> lines, size_t skip,
                          size_t end, size_t tab_size,
                          const uint16_t* next_stop, char* room,
                          TabSliceBytes* slices) {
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
    const size_t limit = std::min(end, lines[i].size());
    const char* const data = lines[i].data();
    size_t found = 0;
    for (size_t at = 0; at < limit; at += 64) {
      const uint64_t in_line = WordMask(limit - at);
      const uint64_t bits = _mm512_mask_cmpeq_epi8_mask(
          in_line, _mm512_maskz_loadu_epi8(in_line, data + at),
          _mm512_set1_epi8('\t'));
      const __m512i places =
          _mm512_maskz_compress_epi8(bits, COLWEAVE_PLACES_OF_A_WORD);
      _mm512_storeu_si512(
          tab[i] + 1 + std::min(found, kGroupTabs),
          _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(
                               0xFF, places, 0)),
                           _mm512_set1_epi16(static_cast<short>(at))));
      found += static_cast<size_t>(_mm_popcnt_u64(bits));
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
        _mm512_andnot_si512(below, places),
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
  // to the one it ends in: the blanks are 64 written at once, which the
  // next segment lays over.
  const __m512i blanks = _mm512_set1_epi8(' ');
  for (size_t i = 0; i < n; ++i) {
    const size_t found = count[i];
    if (found == 0) {
      slices[i] = SliceInLine(lines[i], skip, end);
      continue;
    }
    if (found > kGroupTabs) {
      const size_t laid =
          Avx512TabSlice(lines[i], skip, end, tab_size, next_stop, room);
      slices[i] = {room, laid};
      room += laid;
      continue;
    }
    const char* const data = lines[i].data();
    const size_t limit = std::min(end, lines[i].size());
    uint16_t* const places = tab[i];
    const uint16_t* const stops = stop[i];
    places[0] = 0xFFFF;
    stop[i][0] = 0;
    places[found + 1] = static_cast<uint16_t>(limit);
    for (size_t k = first[i]; k <= last[i]; ++k) {
      const size_t column = stops[k];
      const size_t from = static_cast<uint16_t>(places[k] + 1);
      const size_t run = places[k + 1] - from;
      Avx512LayRun(room, skip, column, data + from, run);
      _mm512_storeu_si512(room + (std::max(column + run, skip) - skip),
                          blanks);
    }
    const size_t line_end = stops[found] + (limit - (places[found] + 1u));
    const size_t reach = std::min(line_end, end);
    const size_t laid = reach > skip ? reach - skip : 0;
    slices[i] = {room, laid};
    room += laid;
  }
  return room;
}

#undef COLWEAVE_PLACES_OF_A_WORD

#endif

}  // namespace

// The tabs in turn, from their marks: those whose blanks end before
// the slice move the column on, then each run of bytes is laid and its
// tab's blanks, from the slice's first column on, until the line or the
// columns asked for end.
size_t MarkedTabSlice(std::string_view line, size_t skip, size_t end,
                      size_t tab_size, const uint16_t* next_stop, char* room) {
  const size_t limit = std::min(end, line.size());
  uint64_t bits[kTabWords];
  unsigned marked = MarkTabs(line.substr(0, limit), bits);
  if (marked == 0) return kNoTab;
  // A line that ends before the slice, whatever its tabs' blanks, gives
  // it none of its columns.
  size_t count = 0;
  for (size_t word = 0; word * 64 < limit; ++word) {
    count += static_cast<size_t>(__builtin_popcountll(bits[word]));
  }
  if (limit + (tab_size - 1) * count <= skip) return 0;
  size_t column = 0;
  size_t from = 0;
  // Lays the run of `n` bytes at `from`, from column `column` on.
  auto lay_run = [&](size_t n) {
    const size_t lead = std::min(n, skip - std::min(skip, column));
    CopyWide(room + (std::max(column, skip) - skip), line.data() + from + lead,
             n - lead);
    column += n;
  };
  while (marked != 0) {
    const size_t word = static_cast<size_t>(__builtin_ctz(marked));
    marked &= marked - 1;
    for (uint64_t tabs = bits[word]; tabs != 0; tabs &= tabs - 1) {
      const size_t tab = word * 64 + static_cast<size_t>(__builtin_ctzll(tabs));
      // The column is a stop (or 0): the tab's stop is a step from it.
      const size_t stop = column + next_stop[tab - from];
      if (stop > skip) {
        lay_run(tab - from);
        const size_t first = std::max(column, skip);
        BlankWide(room + (first - skip), stop - first);
      }
      column = stop;
      from = tab + 1;
      if (column >= end) return end - skip;
    }
  }
  lay_run(limit - from);
  column = std::min(column, end);
  return column > skip ? column - skip : 0;
}

#if defined(__x86_64__)

__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2"))) size_t
Avx512TabSlice(std::string_view line, size_t skip, size_t end, size_t tab_size,
               const uint16_t* next_stop, char* room) {
  // A stop every power of two is found by a mask, with no look-up in the
  // chain from one tab to the next.
  if ((tab_size & (tab_size - 1)) == 0) {
    return Avx512TabSliceBy(
        line, skip, end, room, tab_size,
        [mask = tab_size - 1](size_t column) { return (column | mask) + 1; });
  }
  return Avx512TabSliceBy(
      line, skip, end, room, tab_size,
      [next_stop](size_t column) { return size_t{next_stop[column]}; });
}

#endif

char* MarkedTabSlices(std::span<const std::string_view> lines, size_t skip,
                      size_t end, size_t tab_size, const uint16_t* next_stop,
                      char* room, TabSliceBytes* slices) {
  return EachTabSlice<MarkedTabSlice>(lines, skip, end, tab_size, next_stop,
                                      room, slices);
}

#if defined(__x86_64__)

char* Avx512TabSlices(std::span<const std::string_view> lines, size_t skip,
                      size_t end, size_t tab_size, const uint16_t* next_stop,
                      char* room, TabSliceBytes* slices) {
  if ((tab_size & (tab_size - 1)) != 0) {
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

#endif

}  // namespace colweave::text_ways
