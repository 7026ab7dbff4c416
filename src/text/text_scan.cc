#include "text/text_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/processor.h"
#include "text/columns.h"
#include "text/text_ways.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace colweave {

namespace {

// A word of eight bytes at a time: a byte above 127 has its top bit set,
// and a tab is a zero byte of the word xor 0x09 in every byte.
size_t WordFirstSpecial(std::string_view bytes, bool tabs, bool high) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kTops = 0x8080808080808080;
  const uint64_t tab_mask = tabs ? kTops : 0;
  const uint64_t high_mask = high ? kTops : 0;
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    const uint64_t x = word ^ (kOnes * '\t');
    if (((((x - kOnes) & ~x) & tab_mask) | (word & high_mask)) != 0) break;
  }
  for (; at < bytes.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if ((tabs && c == '\t') || (high && c >= 0x80)) break;
  }
  return at;
}

#if defined(__x86_64__)

// 16 bytes a turn; the characters are walked.
size_t Sse2FirstSpecial(std::string_view bytes, bool tabs, bool high) {
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i tab_test = tabs ? _mm_set1_epi8(-1) : _mm_setzero_si128();
  size_t at = 0;
  for (; at + 16 <= bytes.size(); at += 16) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    const int found =
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v, tab), tab_test)) |
        (high ? _mm_movemask_epi8(v) : 0);
    if (found != 0) return at + static_cast<unsigned>(__builtin_ctz(found));
  }
  return at + WordFirstSpecial(bytes.substr(at), tabs, high);
}

// The bytes of `v` that the scan looks for, as the top bit of each.
template <bool kTabs, bool kHigh>
__attribute__((target("avx2"))) inline __m256i Avx2Special(__m256i v) {
  const __m256i tabs = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t'));
  if constexpr (kTabs && kHigh) return _mm256_or_si256(v, tabs);
  if constexpr (kTabs) return tabs;
  return v;
}

template <bool kTabs, bool kHigh>
__attribute__((target("avx2"))) size_t Avx2FirstSpecialOf(
    std::string_view bytes) {
  const char* const data = bytes.data();
  size_t at = 0;
  // Eight turns at once for the long texts of a block, whose bytes are
  // most often all plain: one or two instructions a turn.
  for (; at + 256 <= bytes.size(); at += 256) {
    __m256i any = _mm256_setzero_si256();
    for (size_t i = 0; i < 8; ++i) {
      any = _mm256_or_si256(
          any, Avx2Special<kTabs, kHigh>(_mm256_loadu_si256(
                   reinterpret_cast<const __m256i*>(data + at + 32 * i))));
    }
    if (_mm256_movemask_epi8(any) != 0) break;
  }
  for (; at + 32 <= bytes.size(); at += 32) {
    const uint32_t found =
        static_cast<uint32_t>(_mm256_movemask_epi8(Avx2Special<kTabs, kHigh>(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at)))));
    if (found != 0) return at + static_cast<unsigned>(__builtin_ctz(found));
  }
  return at + WordFirstSpecial(bytes.substr(at), kTabs, kHigh);
}

size_t Avx2FirstSpecial(std::string_view bytes, bool tabs, bool high) {
  if (tabs && high) return Avx2FirstSpecialOf<true, true>(bytes);
  if (tabs) return Avx2FirstSpecialOf<true, false>(bytes);
  if (high) return Avx2FirstSpecialOf<false, true>(bytes);
  return bytes.size();
}

// The bytes of the 64 at `at` that the scan looks for, a bit each.
template <bool kTabs, bool kHigh>
[[gnu::always_inline]] __attribute__((
    target("avx512f,avx512bw"))) inline uint64_t
Avx512Special(const char* at) {
  const __m512i v = _mm512_loadu_si512(at);
  uint64_t found = 0;
  if constexpr (kTabs) {
    found |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t'));
  }
  if constexpr (kHigh) found |= _mm512_movepi8_mask(v);
  return found;
}

// 64 bytes a turn, four turns at once, for the blocks' long texts.
template <bool kTabs, bool kHigh>
__attribute__((target("avx512f,avx512bw"))) size_t Avx512FirstSpecialOf(
    std::string_view bytes) {
  const char* const data = bytes.data();
  size_t at = 0;
  for (; at + 256 <= bytes.size(); at += 256) {
    const uint64_t any = Avx512Special<kTabs, kHigh>(data + at) |
                         Avx512Special<kTabs, kHigh>(data + at + 64) |
                         Avx512Special<kTabs, kHigh>(data + at + 128) |
                         Avx512Special<kTabs, kHigh>(data + at + 192);
    if (any != 0) break;
  }
  for (; at + 64 <= bytes.size(); at += 64) {
    if (const uint64_t found = Avx512Special<kTabs, kHigh>(data + at)) {
      return at + static_cast<size_t>(__builtin_ctzll(found));
    }
  }
  return at + Avx2FirstSpecialOf<kTabs, kHigh>(bytes.substr(at));
}

size_t Avx512FirstSpecial(std::string_view bytes, bool tabs, bool high) {
  if (tabs && high) return Avx512FirstSpecialOf<true, true>(bytes);
  if (tabs) return Avx512FirstSpecialOf<true, false>(bytes);
  if (high) return Avx512FirstSpecialOf<false, true>(bytes);
  return bytes.size();
}

#endif

constexpr TextScanWay kWordWay = {
    "a word at a time", WordFirstSpecial, text_ways::WalkLocate,
    text_ways::MarkedTabSlice, text_ways::MarkedTabSlices};

}  // namespace

std::span<const TextScanWay> AllTextScanWays() {
#if defined(__x86_64__)
  static const TextScanWay kWays[] = {
      {"AVX-512 with VBMI2", Avx512FirstSpecial, text_ways::Avx512Locate,
       text_ways::Avx512TabSlice, text_ways::Avx512TabSlices},
      {"AVX-512", Avx512FirstSpecial, text_ways::Avx512Locate,
       text_ways::MarkedTabSlice, text_ways::MarkedTabSlices},
      {"AVX2", Avx2FirstSpecial, text_ways::Avx2Locate,
       text_ways::MarkedTabSlice, text_ways::MarkedTabSlices},
      {"SSE2", Sse2FirstSpecial, text_ways::WalkLocate,
       text_ways::MarkedTabSlice, text_ways::MarkedTabSlices},
      kWordWay,
  };
#else
  static const TextScanWay kWays[] = {kWordWay};
#endif
  return kWays;
}

std::span<const TextScanWay> TextScanWaysHere() {
  const std::span<const TextScanWay> all = AllTextScanWays();
#if defined(__x86_64__)
  // The first way lists a line's tabs with VBMI2's compress.
  if (!HasAvx512Vbmi2()) {
    return all.subspan(HasAvx512() ? 1 : HasAvx2() ? 2 : 3);
  }
#endif
  return all;
}

}  // namespace colweave
