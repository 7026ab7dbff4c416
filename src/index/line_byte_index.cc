#include "index/line_byte_index.h"

#include <algorithm>
#include <new>

#include "index/index_ways.h"
#include "platform/processor.h"

namespace colweave {

namespace index_ways {

// The marks of the `count` words, from group `group` of 64 words on.
void MarkGroupsFrom(const uint64_t* words, size_t group, size_t count,
                    uint64_t* marks) {
  for (; group * 64 < count; ++group) {
    const size_t in_group = std::min<size_t>(64, count - group * 64);
    uint64_t marked = 0;
    for (size_t i = 0; i < in_group; ++i) {
      marked |= uint64_t{words[group * 64 + i] != 0} << i;
    }
    marks[group] = marked;
  }
}

}  // namespace index_ways

namespace {

using index_ways::MarkGroupsFrom;

// The bits of the bytes [start, start + n) of one word, n at most 64.
uint64_t ScalarWord(const char* start, size_t n) {
  uint64_t bits = 0;
  for (size_t i = 0; i < n; ++i) {
    if (LineByteIndex::IsMarked(start[i])) bits |= uint64_t{1} << i;
  }
  return bits;
}

void ScalarMarks(const uint64_t* words, size_t count, uint64_t* marks) {
  MarkGroupsFrom(words, 0, count, marks);
}

// Whether the `n` bytes at `start` hold a byte that `also` asks for.
bool ScalarHolds(const char* start, size_t n, LineByteIndex::Also also) {
  for (size_t i = 0; i < n; ++i) {
    if ((also.tabs && start[i] == '\t') ||
        (also.high && static_cast<unsigned char>(start[i]) >= 0x80)) {
      return true;
    }
  }
  return false;
}

// The way every processor runs, a byte at a time: the last of the table,
// so that every build tests it.
size_t ScalarScan(const char* block, size_t from) {
  while (!LineByteIndex::IsMarked(block[from])) ++from;
  return from;
}

bool ScalarWords(const char* block, size_t words, uint64_t* out,
                 LineByteIndex::Also also) {
  for (size_t w = 0; w < words; ++w) out[w] = ScalarWord(block + w * 64, 64);
  return ScalarHolds(block, words * 64, also);
}

#if defined(__x86_64__)
const LineByteIndex::Way kWays[] = {
    {"avx512", index_ways::Avx512Words, index_ways::Avx512Marks,
     index_ways::Avx512Scan},
    {"avx2", index_ways::Avx2Words, index_ways::Avx2Marks,
     index_ways::Avx2Scan},
    {"sse2", index_ways::Sse2Words, ScalarMarks, index_ways::Sse2Scan},
    {"scalar", ScalarWords, ScalarMarks, ScalarScan}};
#else
const LineByteIndex::Way kWays[] = {
    {"scalar", ScalarWords, ScalarMarks, ScalarScan}};
#endif

}  // namespace

std::span<const LineByteIndex::Way> LineByteIndex::AllWays() { return kWays; }

std::span<const LineByteIndex::Way> LineByteIndex::WaysHere() {
#if defined(__x86_64__)
  static const size_t best = HasAvx512() ? 0 : HasAvx2() ? 1 : 2;
  return std::span(kWays).subspan(best);
#else
  return kWays;
#endif
}

bool LineByteIndex::Reserve(size_t block_size) {
  const size_t words = block_size / 64 + 1;  // and the part word
  if (words <= capacity_) return true;
  const size_t groups = words / 64 + 1;
  words_.reset(new (std::nothrow) uint64_t[words + groups]);
  capacity_ = words_ ? words : 0;
  marks_ = words_ ? words_.get() + words : nullptr;
  return words_ != nullptr;
}

namespace {

// Marked bytes, or searches, further apart than this on average make the
// next block a scanned one.
constexpr size_t kScanFrom = 1024;

}  // namespace

LineByteIndex::Look LineByteIndex::LookForNext() const {
  if (look_ == Look::kBits) {
    return marked_words_ * (kScanFrom / 64) < sampled_words_ ? Look::kScan
                                                             : Look::kBits;
  }
  return searches_ * kScanFrom < size_ ? Look::kScan : Look::kBits;
}

bool LineByteIndex::Build(const char* block, size_t size, Look look,
                          Also also) {
  look_ = look;
  size_ = size;
  if (look == Look::kScan) {
    block_ = block;
    searches_ = 0;
    return false;
  }
  const size_t whole = size / 64;
  const bool holds = way_->index(block, whole, words_.get(), also);
  // The part word, or a word of its own when the block ends on a word's
  // edge, marks the place just past the block.
  const size_t rest = size % 64;
  words_[whole] = ScalarWord(block + whole * 64, rest) | (uint64_t{1} << rest);
  way_->mark(words_.get(), whole + 1, marks_);
  // The marks of the first 4 KiB stand for the block's.
  sampled_words_ = std::min<size_t>(64, whole + 1);
  marked_words_ = static_cast<size_t>(__builtin_popcountll(marks_[0]));
  return holds || ScalarHolds(block + whole * 64, rest, also);
}

}  // namespace colweave
