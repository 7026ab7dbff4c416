#include "textio/line_scan.h"

#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace colweave {

namespace {

bool IsLineByte(char c, char end_of_text) {
  return c == '\0' || c == '\n' || c == '\r' || c == end_of_text;
}

const char* FindScalar(const char* p, const char* stop, char end_of_text) {
  while (p < stop && !IsLineByte(*p, end_of_text)) ++p;
  return p;
}

#if defined(__x86_64__)

// Text is mostly printable: one test for "any byte below 32" passes over
// it, and only a block holding a control byte is looked at closely (a tab
// is one, but no line byte).
const char* FindSse2(const char* p, const char* stop, char end_of_text) {
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i eot = _mm_set1_epi8(end_of_text);
  const __m128i below_blank = _mm_set1_epi8(31);
  while (stop - p >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, below_blank), block);
    if (_mm_movemask_epi8(control) != 0) {
      __m128i hits = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, lf)),
          _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, eot)));
      int mask = _mm_movemask_epi8(hits);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    p += 16;
  }
  return FindScalar(p, stop, end_of_text);
}

// The same test 32 bytes at a time, two blocks a round: a line of text
// usually passes in a few rounds without one closer look.
__attribute__((target("avx2"))) const char* FindAvx2(const char* p,
                                                     const char* stop,
                                                     char end_of_text) {
  const __m256i nul = _mm256_setzero_si256();
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i eot = _mm256_set1_epi8(end_of_text);
  const __m256i below_blank = _mm256_set1_epi8(31);
  while (stop - p >= 64) {
    const __m256i first =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i second =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i controls = _mm256_or_si256(
        _mm256_cmpeq_epi8(_mm256_min_epu8(first, below_blank), first),
        _mm256_cmpeq_epi8(_mm256_min_epu8(second, below_blank), second));
    if (_mm256_movemask_epi8(controls) != 0) {
      for (const char* half : {p, p + 32}) {
        const __m256i block =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(half));
        const __m256i hits =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(block, nul),
                                            _mm256_cmpeq_epi8(block, lf)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(block, cr),
                                            _mm256_cmpeq_epi8(block, eot)));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
        if (mask != 0) return half + __builtin_ctz(mask);
      }
    }
    p += 64;
  }
  return FindSse2(p, stop, end_of_text);
}

using Finder = const char* (*)(const char*, const char*, char);

// Chosen once, by what the processor can do.
const Finder kFind = __builtin_cpu_supports("avx2") ? FindAvx2 : FindSse2;

#endif

}  // namespace

const char* FindLineByte(const char* start, const char* stop,
                         char end_of_text) {
#if defined(__x86_64__)
  return kFind(start, stop, end_of_text);
#else
  return FindScalar(start, stop, end_of_text);
#endif
}

}  // namespace colweave
