// The ways of the line byte index on x86-64: SSE2, AVX2 and AVX-512.
#include "index/index_ways.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace colweave::index_ways {

namespace {

// What `of` gives with the template arguments <kTabs, kHigh> that `also`
// asks for: each way's pass is made for the bytes it looks for alone.
template <typename Of>
bool WithAlso(LineByteIndex::Also also, const Of& of) {
  if (also.tabs && also.high) return of.template operator()<true, true>();
  if (also.tabs) return of.template operator()<true, false>();
  if (also.high) return of.template operator()<false, true>();
  return of.template operator()<false, false>();
}

// The bits of the 16 bytes of `bytes` that are marked.
uint32_t Sse2Bits(__m128i bytes) {
  const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(~0x10));
  const __m128i hits =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(low, _mm_setzero_si128()),
                                _mm_cmpeq_epi8(low, _mm_set1_epi8('\n'))),
                   _mm_cmpeq_epi8(low, _mm_set1_epi8('\r')));
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
}

// The first place past `block + from` on a cache line's edge: a scan
// looks at the 64 bytes from `from` first, then on from there, so that
// its turns load whole cache lines (a load across two costs about two).
const char* NextLineEdge(const char* block, size_t from) {
  const char* at = block + from;
  return at + (64 - reinterpret_cast<uintptr_t>(at) % 64);
}

// The first marked byte of the 64 bytes at `at`, which holds one; or 64.
size_t Sse2FirstInWord(const char* at) {
  for (size_t i = 0; i < 4; ++i) {
    const __m128i part =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    if (const uint32_t bits = Sse2Bits(part)) {
      return 16 * i + static_cast<unsigned>(__builtin_ctz(bits));
    }
  }
  return 64;
}

}  // namespace

// 64 bytes a turn: a turn whose bytes are all above 0x1D holds no marked
// byte, and the one that holds a byte up to 0x1D is looked at exactly.
size_t Sse2Scan(const char* block, size_t from) {
  if (const size_t first = Sse2FirstInWord(block + from); first < 64) {
    return from + first;
  }
  const __m128i top = _mm_set1_epi8(0x1d);
  for (const char* at = NextLineEdge(block, from);; at += 64) {
    __m128i part[4];
    for (size_t i = 0; i < 4; ++i) {
      part[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    }
    const __m128i least = _mm_min_epu8(_mm_min_epu8(part[0], part[1]),
                                       _mm_min_epu8(part[2], part[3]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(least, top), least)) ==
        0) {
      continue;
    }
    const size_t first = Sse2FirstInWord(at);
    if (first < 64) return static_cast<size_t>(at - block) + first;
  }
}

namespace {

template <bool kTabs, bool kHigh>
bool Sse2WordsOf(const char* block, size_t words, uint64_t* out) {
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i low = _mm_set1_epi8(~0x10);
  __m128i also = _mm_setzero_si128();  // a byte's top bit for each found
  for (size_t w = 0; w < words; ++w) {
    uint64_t bits = 0;
    for (size_t part = 0; part < 4; ++part) {
      const __m128i raw = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(block + w * 64 + part * 16));
      if constexpr (kHigh) also = _mm_or_si128(also, raw);
      if constexpr (kTabs) {
        also = _mm_or_si128(also, _mm_cmpeq_epi8(raw, _mm_set1_epi8('\t')));
      }
      const __m128i bytes = _mm_and_si128(low, raw);
      const __m128i hits = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, lf)),
          _mm_cmpeq_epi8(bytes, cr));
      bits |=
          static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hits)))
          << (part * 16);
    }
    out[w] = bits;
  }
  return _mm_movemask_epi8(also) != 0;
}

}  // namespace

bool Sse2Words(const char* block, size_t words, uint64_t* out,
               LineByteIndex::Also also) {
  return WithAlso(also, [&]<bool kTabs, bool kHigh>() {
    return Sse2WordsOf<kTabs, kHigh>(block, words, out);
  });
}

namespace {

// The bits of the 32 bytes at `at`: those that, without bit 4, look up
// themselves in `line_bytes`.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline uint64_t Avx2Bits(
    const char* at, __m256i line_bytes, __m256i low) {
  const __m256i bytes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i hits = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(line_bytes, bytes),
                                         _mm256_and_si256(bytes, low));
  return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

[[gnu::always_inline]] __attribute__((target("avx2"))) inline uint64_t Avx2Word(
    const char* at, __m256i line_bytes, __m256i low) {
  return Avx2Bits(at, line_bytes, low) | Avx2Bits(at + 32, line_bytes, low)
                                             << 32;
}

// NUL, LF and CR by one look-up on the low four bits: each row holds the
// one of them with those bits, or 0x80, which no byte without bit 4 it is
// compared with can equal (a byte from 0x80 up looks up 0, and stays from
// 0x80 up).
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i
Avx2LineBytes() {
  constexpr char kNone = -128;
  return _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                    kNone, '\n', kNone, kNone, '\r', kNone, kNone));
}

// The bits of the 64 bytes at `at`, as Avx2Word gives them, and what
// `also` asks for folded into `found` (a byte's top bit for each).
template <bool kTabs, bool kHigh>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline uint64_t
Avx2WordAlso(const char* at, __m256i line_bytes, __m256i low, __m256i* found) {
  uint64_t bits = 0;
  for (size_t half = 0; half < 2; ++half) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * half));
    if constexpr (kHigh) *found = _mm256_or_si256(*found, bytes);
    if constexpr (kTabs) {
      *found = _mm256_or_si256(
          *found, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\t')));
    }
    const __m256i hits = _mm256_cmpeq_epi8(
        _mm256_shuffle_epi8(line_bytes, bytes), _mm256_and_si256(bytes, low));
    bits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hits))}
            << (32 * half);
  }
  return bits;
}

template <bool kTabs, bool kHigh>
__attribute__((target("avx2"))) bool Avx2WordsOf(const char* block,
                                                 size_t words, uint64_t* out) {
  const __m256i line_bytes = Avx2LineBytes();
  const __m256i low = _mm256_set1_epi8(~0x10);
  __m256i found = _mm256_setzero_si256();
  // Four words a turn: a quarter of the loop's own count and test.
  size_t w = 0;
  for (; w + 4 <= words; w += 4) {
    for (size_t k = 0; k < 4; ++k) {
      out[w + k] = Avx2WordAlso<kTabs, kHigh>(block + (w + k) * 64, line_bytes,
                                              low, &found);
    }
  }
  for (; w < words; ++w) {
    out[w] =
        Avx2WordAlso<kTabs, kHigh>(block + w * 64, line_bytes, low, &found);
  }
  return _mm256_movemask_epi8(found) != 0;
}

}  // namespace

bool Avx2Words(const char* block, size_t words, uint64_t* out,
               LineByteIndex::Also also) {
  return WithAlso(also, [&]<bool kTabs, bool kHigh>() {
    return Avx2WordsOf<kTabs, kHigh>(block, words, out);
  });
}

// 256 bytes a turn, as Avx512Scan takes.
__attribute__((target("avx2"))) size_t Avx2Scan(const char* block,
                                                size_t from) {
  const __m256i line_bytes = Avx2LineBytes();
  const __m256i low = _mm256_set1_epi8(~0x10);
  if (const uint64_t bits = Avx2Word(block + from, line_bytes, low)) {
    return from + static_cast<unsigned>(__builtin_ctzll(bits));
  }
  // A byte below 0x1E leaves something of 0x1E taken from it.
  const __m256i above_top = _mm256_set1_epi8(0x1e);
  for (const char* at = NextLineEdge(block, from);; at += 256) {
    const __m256i* part = reinterpret_cast<const __m256i*>(at);
    __m256i min4[4];
    for (size_t i = 0; i < 4; ++i) {
      min4[i] = _mm256_min_epu8(_mm256_loadu_si256(part + 2 * i),
                                _mm256_loadu_si256(part + 2 * i + 1));
    }
    const __m256i least = _mm256_min_epu8(_mm256_min_epu8(min4[0], min4[1]),
                                          _mm256_min_epu8(min4[2], min4[3]));
    const __m256i below = _mm256_subs_epu8(above_top, least);
    if (_mm256_testz_si256(below, below)) continue;
    for (size_t quarter = 0; quarter < 4; ++quarter) {
      const char* word = at + 64 * quarter;
      if (const uint64_t bits = Avx2Word(word, line_bytes, low)) {
        return static_cast<size_t>(word - block) +
               static_cast<unsigned>(__builtin_ctzll(bits));
      }
    }
  }
}

// Whole groups of 64 words four at a time, the rest one at a time.
__attribute__((target("avx2"))) void Avx2Marks(const uint64_t* words,
                                               size_t count, uint64_t* marks) {
  const size_t groups = count / 64;
  for (size_t group = 0; group < groups; ++group) {
    uint64_t empty = 0;
    for (size_t quarter = 0; quarter < 16; ++quarter) {
      const __m256i four = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(words + group * 64 + quarter * 4));
      const __m256i zero = _mm256_cmpeq_epi64(four, _mm256_setzero_si256());
      empty |= static_cast<uint64_t>(static_cast<uint32_t>(
                   _mm256_movemask_pd(_mm256_castsi256_pd(zero))))
               << (quarter * 4);
    }
    marks[group] = ~empty;
  }
  MarkGroupsFrom(words, groups, count, marks);
}

namespace {

// The bits of the 64 bytes at `at`, as Avx2Word gives them, in one look.
[[gnu::always_inline]] __attribute__((
    target("avx512f,avx512bw"))) inline uint64_t
Avx512Word(const char* at, __m512i line_bytes, __m512i low) {
  const __m512i bytes = _mm512_loadu_si512(at);
  return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(line_bytes, bytes),
                                _mm512_and_si512(bytes, low));
}

// The look-up of Avx2LineBytes in each of the four lanes. (Loaded from memory:
// GCC 12's broadcast of one lane warns of a value it leaves unset.)
__attribute__((target("avx512f,avx512bw"))) __m512i Avx512LineBytes() {
  constexpr char kNone = -128;
  alignas(64) static constexpr char kLanes[64] = {
      0,     kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
      '\n',  kNone, kNone, '\r',  kNone, kNone, 0,     kNone, kNone, kNone,
      kNone, kNone, kNone, kNone, kNone, kNone, '\n',  kNone, kNone, '\r',
      kNone, kNone, 0,     kNone, kNone, kNone, kNone, kNone, kNone, kNone,
      kNone, kNone, '\n',  kNone, kNone, '\r',  kNone, kNone, 0,     kNone,
      kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, '\n',  kNone,
      kNone, '\r',  kNone, kNone};
  return _mm512_load_si512(kLanes);
}

// The bits of the 64 bytes at `at`, as Avx512Word gives them, and what
// `also` asks for folded into `found` (a byte's top bit for each).
template <bool kTabs, bool kHigh>
[[gnu::always_inline]] __attribute__((
    target("avx512f,avx512bw"))) inline uint64_t
Avx512WordAlso(const char* at, __m512i line_bytes, __m512i low,
               __m512i* found) {
  const __m512i bytes = _mm512_loadu_si512(at);
  if constexpr (kHigh) *found = _mm512_or_si512(*found, bytes);
  if constexpr (kTabs) {
    *found = _mm512_or_si512(*found, _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(
                                         bytes, _mm512_set1_epi8('\t'))));
  }
  return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(line_bytes, bytes),
                                _mm512_and_si512(bytes, low));
}

template <bool kTabs, bool kHigh>
__attribute__((target("avx512f,avx512bw"))) bool Avx512WordsOf(
    const char* block, size_t words, uint64_t* out) {
  const __m512i line_bytes = Avx512LineBytes();
  const __m512i low = _mm512_set1_epi8(~0x10);
  __m512i found = _mm512_setzero_si512();
  size_t w = 0;
  for (; w + 4 <= words; w += 4) {
    for (size_t k = 0; k < 4; ++k) {
      out[w + k] = Avx512WordAlso<kTabs, kHigh>(block + (w + k) * 64,
                                                line_bytes, low, &found);
    }
  }
  for (; w < words; ++w) {
    out[w] =
        Avx512WordAlso<kTabs, kHigh>(block + w * 64, line_bytes, low, &found);
  }
  return _mm512_movepi8_mask(found) != 0;
}

}  // namespace

bool Avx512Words(const char* block, size_t words, uint64_t* out,
                 LineByteIndex::Also also) {
  return WithAlso(also, [&]<bool kTabs, bool kHigh>() {
    return Avx512WordsOf<kTabs, kHigh>(block, words, out);
  });
}

// Whole groups of 64 words eight at a time, the rest one at a time.
__attribute__((target("avx512f,avx512bw"))) void Avx512Marks(
    const uint64_t* words, size_t count, uint64_t* marks) {
  const size_t groups = count / 64;
  for (size_t group = 0; group < groups; ++group) {
    uint64_t marked = 0;
    for (size_t eighth = 0; eighth < 8; ++eighth) {
      const __m512i eight = _mm512_loadu_si512(words + group * 64 + eighth * 8);
      marked |= uint64_t{_mm512_test_epi64_mask(eight, eight)} << (eighth * 8);
    }
    marks[group] = marked;
  }
  MarkGroupsFrom(words, groups, count, marks);
}

// 256 bytes a turn, as Avx2Scan takes 128.
__attribute__((target("avx512f,avx512bw"))) size_t Avx512Scan(const char* block,
                                                              size_t from) {
  const __m512i line_bytes = Avx512LineBytes();
  const __m512i low = _mm512_set1_epi8(~0x10);
  if (const uint64_t bits = Avx512Word(block + from, line_bytes, low)) {
    return from + static_cast<unsigned>(__builtin_ctzll(bits));
  }
  const __m512i top = _mm512_set1_epi8(0x1d);
  for (const char* at = NextLineEdge(block, from);; at += 256) {
    const __m512i least = _mm512_min_epu8(
        _mm512_min_epu8(_mm512_loadu_si512(at), _mm512_loadu_si512(at + 64)),
        _mm512_min_epu8(_mm512_loadu_si512(at + 128),
                        _mm512_loadu_si512(at + 192)));
    if (_mm512_cmple_epu8_mask(least, top) == 0) continue;
    for (size_t quarter = 0; quarter < 4; ++quarter) {
      const char* word = at + 64 * quarter;
      if (const uint64_t bits = Avx512Word(word, line_bytes, low)) {
        return static_cast<size_t>(word - block) +
               static_cast<unsigned>(__builtin_ctzll(bits));
      }
    }
  }
}

}  // namespace colweave::index_ways

#endif
