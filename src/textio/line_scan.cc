#include "textio/line_scan.h"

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

#endif

}  // namespace

const char* FindLineByte(const char* start, const char* stop,
                         char end_of_text) {
#if defined(__x86_64__)
  return FindSse2(start, stop, end_of_text);
#else
  return FindScalar(start, stop, end_of_text);
#endif
}

}  // namespace colweave
