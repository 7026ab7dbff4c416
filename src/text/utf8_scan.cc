// The scans of UTF-8 characters: where two characters of a text begin,
// by a walk a character at a time, or 32 or 64 bytes a turn with the
// well-formed test beside the count.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/columns.h"
#include "text/text_ways.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace colweave::text_ways {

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

namespace {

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

// The three look-ups, an entry for each value of a half of a byte: by
// the high half of the byte before, by its low half, and by the high half
// of the byte itself.
constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoConts;
using Table = uint8_t[16];
// Four entries a row, from entry 0.
// clang-format off
constexpr Table kByte1High = {
    kTooLong, kTooLong, kTooLong, kTooLong,
    kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr Table kByte1Low = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2,
    kCarry, kCarry,
    kCarry | kTooLarge, kLarge, kLarge, kLarge,
    kLarge, kLarge, kLarge, kLarge,
    kLarge, kLarge | kSurrogate, kLarge, kLarge};
constexpr Table kByte2High = {
    kTooShort, kTooShort, kTooShort, kTooShort,
    kTooShort, kTooShort, kTooShort, kTooShort,
    kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
    kCont | kOverlong3 | kTooLarge,
    kCont | kSurrogate | kTooLarge,
    kCont | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};
// clang-format on

// A table in both 128-bit lanes, as a shuffle looks it up. (An entry's
// sign does not matter to a shuffle.)
__attribute__((target("avx2"))) inline __m256i Table256(const Table& t) {
  auto lane = [&t](int i) { return static_cast<char>(t[i]); };
  return _mm256_setr_epi8(lane(0), lane(1), lane(2), lane(3), lane(4), lane(5),
                          lane(6), lane(7), lane(8), lane(9), lane(10),
                          lane(11), lane(12), lane(13), lane(14), lane(15),
                          lane(0), lane(1), lane(2), lane(3), lane(4), lane(5),
                          lane(6), lane(7), lane(8), lane(9), lane(10),
                          lane(11), lane(12), lane(13), lane(14), lane(15));
}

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
  const __m256i byte_1_high =
      _mm256_shuffle_epi8(Table256(kByte1High), HighHalves(prev1));
  const __m256i byte_1_low = _mm256_shuffle_epi8(
      Table256(kByte1Low), _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
  const __m256i byte_2_high =
      _mm256_shuffle_epi8(Table256(kByte2High), HighHalves(input));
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

}  // namespace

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

namespace {

// The same test and scan 64 bytes a turn. (AVX-512 here has BMI2.)
// The tables go in as four 32-bit words repeated in every 128-bit lane:
// the intrinsics that broadcast or shift whole lanes start from an undefined
// register, which gcc's sanitizing builds take for one read uninitialized.
constexpr int Word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return static_cast<int>(uint32_t{a} | uint32_t{b} << 8 | uint32_t{c} << 16 |
                          uint32_t{d} << 24);
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i Table512(
    const Table& t) {
  return _mm512_setr4_epi32(
      Word(t[0], t[1], t[2], t[3]), Word(t[4], t[5], t[6], t[7]),
      Word(t[8], t[9], t[10], t[11]), Word(t[12], t[13], t[14], t[15]));
}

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
  const __m512i byte_1_high =
      _mm512_shuffle_epi8(Table512(kByte1High), HighHalves512(prev1));
  const __m512i byte_1_low = _mm512_shuffle_epi8(
      Table512(kByte1Low), _mm512_and_si512(prev1, _mm512_set1_epi8(0x0F)));
  const __m512i byte_2_high =
      _mm512_shuffle_epi8(Table512(kByte2High), HighHalves512(input));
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

}  // namespace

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

#endif

}  // namespace colweave::text_ways
