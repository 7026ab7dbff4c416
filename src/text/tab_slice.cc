// A line's slice under --tabs alone: its tabs found, the tabs before the
// slice passed, and its runs and blanks laid in a room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "base/text_limits.h"
#include "text/tab_runs.h"
#include "text/text_ways.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace colweave::text_ways {

namespace {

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

// The bits of `x` that are set, counted in its halves, quarters and so on
// in place: the build takes no bit count instruction for granted, and
// the library's is a call.
size_t CountBits(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<size_t>((x * 0x0101010101010101) >> 56);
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
    // The word's first 32 tabs, and the rest where there are more.
    const WordTabs word = Avx512WordTabs(data, at, limit);
    const size_t found = static_cast<size_t>(_mm_popcnt_u64(word.bits));
    _mm512_storeu_si512(tabs + count, Avx512LinePlaces<0>(word, at));
    if (found > 32) {
      _mm512_storeu_si512(tabs + count + 32, Avx512LinePlaces<1>(word, at));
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
    count += CountBits(bits[word]);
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

char* MarkedTabSlices(std::span<const LineBytes> lines, size_t skip, size_t end,
                      size_t tab_size, const uint16_t* next_stop, char* room,
                      LineBytes* slices) {
  return EachTabSlice<MarkedTabSlice>(lines, skip, end, tab_size, next_stop,
                                      room, slices);
}

}  // namespace colweave::text_ways
