#ifndef COLWEAVE_TEXT_TAB_RUNS_H_
#define COLWEAVE_TEXT_TAB_RUNS_H_

// What the ways of tab slices share (tab_slice.cc, tab_group.cc): a batch
// of lines sliced a line at a time, and the listing of a word's tabs with
// AVX-512.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "text/text_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace colweave::text_ways {

// The slices of `lines` one after another in the room, each laid by
// `kSlice` on its own.
template <size_t (*kSlice)(std::string_view, size_t, size_t, size_t,
                           const uint16_t*, char*)>
char* EachTabSlice(std::span<const LineBytes> lines, size_t skip, size_t end,
                   size_t tab_size, const uint16_t* next_stop, char* room,
                   LineBytes* slices) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = ImageBytes(lines[i]);
    const size_t laid = kSlice(line, skip, end, tab_size, next_stop, room);
    if (laid == kNoTab) {
      slices[i] = SliceInLine(line, skip, end);
    } else {
      slices[i] = {room, static_cast<uint32_t>(laid), 0};
      room += laid;
    }
  }
  return room;
}

#if defined(__x86_64__)

// The bytes of a word that the first `left` bytes (of any number) take.
[[gnu::always_inline]] __attribute__((target("bmi2"))) inline uint64_t WordMask(
    size_t left) {
  return _bzhi_u64(~uint64_t{0},
                   static_cast<unsigned>(std::min<size_t>(left, 64)));
}

// The tabs of the word of 64 bytes at `at` in a line of `limit` bytes
// (nothing past them is read): a bit for each, and their places in the
// word, a byte each from the lowest.
struct WordTabs {
  uint64_t bits;
  __m512i places;
};
[[gnu::always_inline]] __attribute__((
    target("avx512f,avx512bw,avx512vbmi2,bmi2"))) inline WordTabs
Avx512WordTabs(const char* line, size_t at, size_t limit) {
  const uint64_t in_line = WordMask(limit - at);
  const uint64_t bits = _mm512_mask_cmpeq_epi8_mask(
      in_line, _mm512_maskz_loadu_epi8(in_line, line + at),
      _mm512_set1_epi8('\t'));
  const __m512i each = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
      45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
      27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,
      8, 7, 6, 5, 4, 3, 2, 1, 0);
  return {bits, _mm512_maskz_compress_epi8(bits, each)};
}

// The places in the line of the word's first 32 tabs (kHalf 0) or the
// next 32 (1), a 16-bit word each. (The half is taken under a mask: the
// plain casts start from an undefined register, which gcc's sanitizing
// builds take for one read uninitialized.)
template <int kHalf>
[[gnu::always_inline]] __attribute__((
    target("avx512f,avx512bw"))) inline __m512i
Avx512LinePlaces(const WordTabs& tabs, size_t at) {
  return _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(
                              0xFF, tabs.places, kHalf)),
                          _mm512_set1_epi16(static_cast<short>(at)));
}

#endif

}  // namespace colweave::text_ways

#endif  // COLWEAVE_TEXT_TAB_RUNS_H_
