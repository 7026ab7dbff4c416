#include "textio/line_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace colweave {

namespace {

bool IsLineByte(char c, char end_of_text) {
  return c == '\0' || c == '\n' || c == '\r' || c == end_of_text;
}

}  // namespace

const char* FindLineByte(const char* start, const char* stop,
                         char end_of_text) {
  const char* p = start;
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i eot = _mm_set1_epi8(end_of_text);
  while (stop - p >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, lf)),
        _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, eot)));
    int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < stop && !IsLineByte(*p, end_of_text)) ++p;
  return p;
}

}  // namespace colweave
