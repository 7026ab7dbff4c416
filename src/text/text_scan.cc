#include "text/text_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/processor.h"
#include "text/columns.h"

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

// The places by a walk a character at a time, which is always right.
bool WalkLocate(std::string_view text, size_t first, size_t second,
                CharacterPlaces* places) {
  size_t at = 0;
  size_t characters = 0;
  places->first = text.size();
  for (; at < text.size() && characters < second; ++characters) {
    if (characters == first) places->first = at;
    at += CharacterBytes(text.substr(at));
  }
  if (characters == first) places->first = at;
  places->second = at;
  places->characters = characters;
  return true;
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

// The well-formed UTF-8 test of Keiser and Lemire ("Validating UTF-8 in
// less than one instruction per byte", 2021): each byte is looked up by
// the high and low halves of the byte before it and its own high half,
// and a byte that the lead two or three before it wants as a continuation
// must be one. A bit left in the answer is an ill-formed byte.
constexpr uint8_t kTooShort = 1 << 0;   // a lead, then no continuation
constexpr uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr uint8_t kOverlong3 = 1 << 2;  // E0 80-9F
constexpr uint8_t kTooLarge = 1 << 3;   // F4 90-BF, F5-FF ...
constexpr uint8_t kSurrogate = 1 << 4;  // ED A0-BF
constexpr uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;  // F0 80-8F
constexpr uint8_t kTwoConts = 1 << 7;   // a continuation after another
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// A table entry as the intrinsics take it: a char, whose sign does not
// matter to a shuffle.
constexpr char Lane(uint8_t bits) { return static_cast<char>(bits); }

#define COLWEAVE_LANES16(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p)  \
  Lane(a), Lane(b), Lane(c), Lane(d), Lane(e), Lane(f), Lane(g), Lane(h), \
      Lane(i), Lane(j), Lane(k), Lane(l), Lane(m), Lane(n), Lane(o), Lane(p)

#define COLWEAVE_TABLE16(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p) \
  _mm256_setr_epi8(                                                      \
      COLWEAVE_LANES16(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p),  \
      COLWEAVE_LANES16(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p))

__attribute__((target("avx2"))) inline __m256i HighHalves(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// `input` moved on by N bytes, the last N of `before` in front.
template <int N>
__attribute__((target("avx2"))) inline __m256i Before(__m256i input,
                                                      __m256i before) {
  return _mm256_alignr_epi8(
      input, _mm256_permute2x128_si256(before, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline __m256i IllFormed(__m256i input,
                                                         __m256i before) {
  const __m256i prev1 = Before<1>(input, before);
  const __m256i byte_1_high = _mm256_shuffle_epi8(
      COLWEAVE_TABLE16(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                       kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts,
                       kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                       kTooShort | kOverlong3 | kSurrogate,
                       kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
      HighHalves(prev1));
  constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  const __m256i byte_1_low = _mm256_shuffle_epi8(
      COLWEAVE_TABLE16(kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                       kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
                       kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                       kLarge, kLarge | kSurrogate, kLarge, kLarge),
      _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
  constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoConts;
  const __m256i byte_2_high = _mm256_shuffle_epi8(
      COLWEAVE_TABLE16(
          kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
          kTooShort, kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
          kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
          kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
          kTooShort),
      HighHalves(input));
  const __m256i special =
      _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
  // A third byte after E0-EF, a fourth after F0-FF: only those come to
  // 0x80 or more.
  const __m256i third =
      _mm256_subs_epu8(Before<2>(input, before), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth =
      _mm256_subs_epu8(Before<3>(input, before), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(-128));
  return _mm256_xor_si256(must_continue, special);
}

// Whether the last bytes of `input` begin a sequence that needs more.
__attribute__((target("avx2"))) inline __m256i Unfinished(__m256i input) {
  const __m256i wanted = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
      static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  return _mm256_subs_epu8(input, wanted);
}

// The `n`th (from 0) bit set in `bits`, which has more than n.
unsigned NthBit(uint32_t bits, size_t n) {
  for (; n > 0; --n) bits &= bits - 1;
  return static_cast<unsigned>(__builtin_ctz(bits));
}

__attribute__((target("avx2"))) bool Avx2Locate(std::string_view text,
                                                size_t first, size_t second,
                                                CharacterPlaces* places) {
  const __m256i continuation_top = _mm256_set1_epi8(-65);  // 0xBF
  __m256i before = _mm256_setzero_si256();
  __m256i ill = _mm256_setzero_si256();
  size_t characters = 0;
  bool found_first = false;
  for (size_t at = 0; at < text.size(); at += 32) {
    __m256i input;
    uint32_t in_text = ~uint32_t{0};
    if (at + 32 <= text.size()) {
      input = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(text.data() + at));
    } else {
      // The tail, with zeros after it: a sequence it cuts short is then
      // ill-formed, as it is at the text's end.
      alignas(32) char tail[32] = {};
      std::memcpy(tail, text.data() + at, text.size() - at);
      input = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
      in_text = (uint32_t{1} << (text.size() - at)) - 1;
    }
    if (_mm256_movemask_epi8(input) == 0) {
      ill = _mm256_or_si256(ill, Unfinished(before));
    } else {
      ill = _mm256_or_si256(ill, IllFormed(input, before));
    }
    const uint32_t starts = static_cast<uint32_t>(_mm256_movemask_epi8(
                                _mm256_cmpgt_epi8(input, continuation_top))) &
                            in_text;
    const size_t count = static_cast<size_t>(__builtin_popcount(starts));
    if (!found_first && characters + count > first) {
      places->first = at + NthBit(starts, first - characters);
      found_first = true;
    }
    if (characters + count > second) {
      places->second = at + NthBit(starts, second - characters);
      places->characters = second;
      return _mm256_testz_si256(ill, ill) != 0;
    }
    characters += count;
    before = input;
  }
  if (!found_first) places->first = text.size();
  places->second = text.size();
  places->characters = characters;
  ill = _mm256_or_si256(ill, Unfinished(before));
  return _mm256_testz_si256(ill, ill) != 0;
}

// The same test and scan 64 bytes a turn. (AVX-512 here has BMI2.)
// The tables go in as four 32-bit words repeated in every 128-bit lane:
// the intrinsics that broadcast or shift whole lanes start from an undefined
// register, which gcc's sanitizing builds take for one read uninitialized.
constexpr int Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return static_cast<int>(uint32_t{a} | uint32_t{b} << 8 | uint32_t{c} << 16 |
                          uint32_t{d} << 24);
}

#define COLWEAVE_TABLE16X4(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p) \
  _mm512_setr4_epi32(Word(a, b, c, d), Word(e, f, g, h), Word(i, j, k, l), \
                     Word(m, n, o, p))

__attribute__((target("avx512f,avx512bw"))) inline __m512i HighHalves512(
    __m512i v) {
  return _mm512_and_si512(_mm512_srli_epi16(v, 4), _mm512_set1_epi8(0x0F));
}

template <int N>
__attribute__((target("avx512f,avx512bw"))) inline __m512i Before512(
    __m512i input, __m512i before) {
  // The last lane of `before`, then the first three of `input`.
  const __m512i lanes = _mm512_permutex2var_epi64(
      before, _mm512_setr_epi64(6, 7, 8, 9, 10, 11, 12, 13), input);
  return _mm512_alignr_epi8(input, lanes, 16 - N);
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i IllFormed512(
    __m512i input, __m512i before) {
  const __m512i prev1 = Before512<1>(input, before);
  const __m512i byte_1_high = _mm512_shuffle_epi8(
      COLWEAVE_TABLE16X4(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                         kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts,
                         kTwoConts, kTwoConts, kTooShort | kOverlong2,
                         kTooShort, kTooShort | kOverlong3 | kSurrogate,
                         kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
      HighHalves512(prev1));
  constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  const __m512i byte_1_low = _mm512_shuffle_epi8(
      COLWEAVE_TABLE16X4(
          kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2,
          kCarry, kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge,
          kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge),
      _mm512_and_si512(prev1, _mm512_set1_epi8(0x0F)));
  constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoConts;
  const __m512i byte_2_high = _mm512_shuffle_epi8(
      COLWEAVE_TABLE16X4(
          kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
          kTooShort, kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
          kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
          kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
          kTooShort),
      HighHalves512(input));
  const __m512i special =
      _mm512_and_si512(_mm512_and_si512(byte_1_high, byte_1_low), byte_2_high);
  const __m512i third = _mm512_subs_epu8(Before512<2>(input, before),
                                         _mm512_set1_epi8(0xE0 - 0x80));
  const __m512i fourth = _mm512_subs_epu8(Before512<3>(input, before),
                                          _mm512_set1_epi8(0xF0 - 0x80));
  const __m512i must_continue =
      _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(-128));
  return _mm512_xor_si512(must_continue, special);
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i Unfinished512(
    __m512i input) {
  // The last three bytes may begin no sequence that needs more.
  const __m512i wanted = _mm512_mask_blend_epi8(
      uint64_t{7} << 61, _mm512_set1_epi8(-1),
      _mm512_set_epi64(static_cast<long long>(0xBFDFEF0000000000ull), 0, 0, 0,
                       0, 0, 0, 0));
  return _mm512_subs_epu8(input, wanted);
}

__attribute__((target("avx512f,avx512bw,bmi2"))) bool Avx512Locate(
    std::string_view text, size_t first, size_t second,
    CharacterPlaces* places) {
  const __m512i continuation_top = _mm512_set1_epi8(-65);  // 0xBF
  __m512i before = _mm512_setzero_si512();
  __m512i ill = _mm512_setzero_si512();
  size_t characters = 0;
  bool found_first = false;
  for (size_t at = 0; at < text.size(); at += 64) {
    const size_t left = text.size() - at;
    // The tail, with zeros after it: a sequence it cuts short is then
    // ill-formed, as it is at the text's end.
    const uint64_t in_text =
        left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
    const __m512i input = _mm512_maskz_loadu_epi8(in_text, text.data() + at);
    if (_mm512_movepi8_mask(input) == 0) {
      ill = _mm512_or_si512(ill, Unfinished512(before));
    } else {
      ill = _mm512_or_si512(ill, IllFormed512(input, before));
    }
    const uint64_t starts =
        _mm512_cmpgt_epi8_mask(input, continuation_top) & in_text;
    const size_t count = static_cast<size_t>(__builtin_popcountll(starts));
    if (!found_first && characters + count > first) {
      places->first = at + static_cast<size_t>(__builtin_ctzll(_pdep_u64(
                               uint64_t{1} << (first - characters), starts)));
      found_first = true;
    }
    if (characters + count > second) {
      places->second = at + static_cast<size_t>(__builtin_ctzll(_pdep_u64(
                                uint64_t{1} << (second - characters), starts)));
      places->characters = second;
      return _mm512_test_epi8_mask(ill, ill) == 0;
    }
    characters += count;
    before = input;
  }
  if (!found_first) places->first = text.size();
  places->second = text.size();
  places->characters = characters;
  ill = _mm512_or_si512(ill, Unfinished512(before));
  return _mm512_test_epi8_mask(ill, ill) == 0;
}

// `n` bytes from `from` at `to`, read under a mask so that nothing past
// them is read; two words are written whatever `n` is, and what lies past
// the bytes is the room's to lay over.
// The bytes of a word that the first `left` bytes (of any number) take.
[[gnu::always_inline]] __attribute__((target("bmi2"))) inline uint64_t WordMask(
    size_t left) {
  return _bzhi_u64(~uint64_t{0},
                   static_cast<unsigned>(std::min<size_t>(left, 64)));
}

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

#undef COLWEAVE_TABLE16X4
#undef COLWEAVE_TABLE16
#undef COLWEAVE_LANES16

#endif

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

constexpr TextScanWay kWordWay = {"a word at a time", WordFirstSpecial,
                                  WalkLocate, MarkedTabSlice};

}  // namespace

std::span<const TextScanWay> AllTextScanWays() {
#if defined(__x86_64__)
  static const TextScanWay kWays[] = {
      {"AVX-512 with VBMI2", Avx512FirstSpecial, Avx512Locate, Avx512TabSlice},
      {"AVX-512", Avx512FirstSpecial, Avx512Locate, MarkedTabSlice},
      {"AVX2", Avx2FirstSpecial, Avx2Locate, MarkedTabSlice},
      {"SSE2", Sse2FirstSpecial, WalkLocate, MarkedTabSlice},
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
