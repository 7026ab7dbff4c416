// The exact way of laying a batch, where the processor has AVX-512: each
// piece's bytes are stored 64 at a time, the last of them under a mask, so
// that no store runs past the piece, and a batch's lines are laid where
// they go in the output, with no room and no closing up. A masked load
// reads none of the bytes it leaves out: a slice takes its stored
// characters and the blanks after them in one load. It saves about 1 % of
// a large job's processor time (bench/NOTES.md).
#include "weave/batch.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

namespace colweave {

#define COLWEAVE_EXACT __attribute__((target("avx512f,avx512bw,bmi2")))

namespace {

// A mask of the first `n` bytes of 64, n at most 64.
COLWEAVE_EXACT inline uint64_t FirstBytes(size_t n) {
  return _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(n));
}

COLWEAVE_EXACT inline void BlanksExactly(char* to, size_t n, __m512i blanks) {
  size_t done = 0;
  for (; done + 64 <= n; done += 64) _mm512_storeu_si512(to + done, blanks);
  _mm512_mask_storeu_epi8(to + done, FirstBytes(n - done), blanks);
}

// One row's pieces of `lines` lines `stride` bytes apart from `to`, each
// stored exactly; the characters each piece adds.
COLWEAVE_EXACT size_t LayColumnExactly(const BatchColumn& column, size_t lines,
                                       size_t stride, char* to) {
  const RowPiece piece = column.piece;  // in registers across the stores
  const __m512i blanks = _mm512_set1_epi8(' ');
  if (column.past || column.spans == nullptr) {
    if (column.past && !piece.pad) return 0;
    const size_t added =
        (column.past ? piece.width : piece.slice) + piece.spaces;
    for (size_t i = 0; i < lines; ++i) {
      BlanksExactly(to + i * stride, added, blanks);
    }
    return added;
  }
  const size_t added = piece.slice + piece.spaces;
  const LineReader::LineSpan* spans = column.spans;
  for (size_t i = 0; i < lines; ++i, to += stride) {
    const size_t length = std::min<size_t>(spans[i].length, kLineImageWidth);
    const size_t skipped = std::min(length, piece.skip);
    const size_t stored = std::min(piece.slice, length - skipped);
    const char* const from = spans[i].data + skipped;
    if (added <= 64) {  // the row's own test: most pieces, in one store
      _mm512_mask_storeu_epi8(
          to, FirstBytes(added),
          _mm512_mask_loadu_epi8(blanks, FirstBytes(stored), from));
      continue;
    }
    for (size_t done = 0; done < added; done += 64) {
      const size_t taken =
          stored > done ? std::min<size_t>(stored - done, 64) : 0;
      _mm512_mask_storeu_epi8(
          to + done, FirstBytes(std::min<size_t>(added - done, 64)),
          _mm512_mask_loadu_epi8(blanks, FirstBytes(taken),
                                 from + std::min(done, stored)));
    }
  }
  return added;
}

void LayExactly(const BatchColumn* columns, int count, size_t made,
                size_t /*length*/, size_t stride, char* out) {
  size_t at = 0;
  for (int r = 0; r < count; ++r) {
    at += LayColumnExactly(columns[r], made, stride, out + at);
  }
}

// Exact stores need no room: a batch is as long as its caller lets it be.
size_t MostExactly(size_t /*length*/) { return kMostInBatch; }

}  // namespace

#undef COLWEAVE_EXACT

extern const BatchWay kExactBatchWay;
const BatchWay kExactBatchWay = {"stored exactly", MostExactly, LayExactly};

}  // namespace colweave

#endif
