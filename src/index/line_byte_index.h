#ifndef COLWEAVE_INDEX_LINE_BYTE_INDEX_H_
#define COLWEAVE_INDEX_LINE_BYTE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace colweave {

// Where the bytes that a line reader must look at stand in one block: NUL,
// LF, CR and byte 26, and the two bytes that differ from one of those in
// bit 4 alone, 0x10 and 0x1D (IsMarked): a test that leaves that bit out
// finds all six in one look-up, and a reader takes the last two, and byte
// 26 where it is ordinary, as the ordinary bytes they are. The whole block
// is indexed in one pass as it is read, a bit per byte, 64, 32 or 16
// bytes at a time as the processor allows, and each word of 64
// bytes that holds a line byte is marked, a bit per word. Finding the end
// of a line is then a look at its first word, at the marks and at the
// word they name, however long the line. A loop over the words would run
// as long as the line, and with lines of random lengths the processor
// would guess its end wrongly about once a line.
//
// Where lines are long, a few in a block, the bits cost more than the
// search they spare: a block is then not indexed, and each search scans
// from its place on, 64 or 256 bytes a turn from the first cache line's
// edge past its first 64 bytes, for a byte that may be marked. Which look
// a block takes follows from the block before it.
class LineByteIndex {
 public:
  // How Next finds a marked byte in a block: by its bits, or by a scan.
  enum class Look { kBits, kScan };
  // The bytes past a scanned block's marked last byte that a scan may
  // read.
  static constexpr size_t kScanSlack = 256;

  // Bytes that a block's pass may look for beside the line bytes, for a
  // reader that must know whether a block holds one: tabs, bytes above
  // 127, or both.
  struct Also {
    bool tabs;
    bool high;
  };
  // A way of indexing whole words of 64 bytes: `index` marks the line
  // bytes of `words` words from `block` in `out`, a bit per byte, and
  // says whether they hold a byte that `also` asks for; `mark`
  // marks the `count` words of `words` that are not 0 in `marks`, a bit
  // per word; `scan` gives the place of the first marked byte at or after
  // `from` in `block`, where one is known to stand.
  struct Way {
    const char* name;
    bool (*index)(const char* block, size_t words, uint64_t* out, Also also);
    void (*mark)(const uint64_t* words, size_t count, uint64_t* marks);
    size_t (*scan)(const char* block, size_t from);
  };
  // The ways this processor can run, the best first. An index takes the
  // best; tests take each, since the bytes a run reads reach only one.
  static std::span<const Way> WaysHere();
  // Every way this build has, the best first: WaysHere ends them.
  static std::span<const Way> AllWays();

  LineByteIndex() : way_(&WaysHere()[0]) {}
  explicit LineByteIndex(const Way& way) : way_(&way) {}

  // Room for blocks of up to `block_size` bytes; false when there is no
  // memory for it.
  [[nodiscard]] bool Reserve(size_t block_size);
  // Makes the index of the `size` bytes of `block` (size within the
  // reserved room) with `look`. For kScan, `block[size]` is a marked byte
  // and the kScanSlack bytes after it may be read; the block is searched
  // where it lies, until the next Build. With kBits the pass looks for
  // the bytes `also` asks for too, and says whether the block holds one;
  // a scanned block is not looked through (false).
  bool Build(const char* block, size_t size, Look look, Also also = {});
  // The look for the next block, by how far apart the marked bytes of the
  // last one stood, or how far apart the searches in it began: scans
  // where those are more than about a kilobyte.
  Look LookForNext() const;
  // Whether the index marks `c`.
  static bool IsMarked(char c) {
    const char low = static_cast<char>(c & ~0x10);
    return low == '\0' || low == '\n' || low == '\r';
  }
  // The place of the first marked byte at or after `from`; the block's
  // size when there is none. `from` is at most the block's size. Find
  // takes either look; Next, for the many searches of a block of short
  // lines, only kBits.
  size_t Find(size_t from) const {
    if (look_ == Look::kScan) {
      ++searches_;
      return way_->scan(block_, from);
    }
    return Next(from);
  }
  size_t Next(size_t from) const {
    size_t word = from / 64;
    const uint64_t bits = words_[word] & (~uint64_t{0} << (from % 64));
    if (bits != 0) return word * 64 + FirstBit(bits);
    // The next marked word. The word of the place just past the block is
    // marked (and `from` is not in it, or `bits` held that place): the
    // search stops there, with no count of words to keep and no bound to
    // test. A line crosses a word of marks once in 4 KiB.
    ++word;
    size_t group = word / 64;
    uint64_t marked = marks_[group] & (~uint64_t{0} << (word % 64));
    while (marked == 0) marked = marks_[++group];
    word = group * 64 + FirstBit(marked);
    return word * 64 + FirstBit(words_[word]);
  }

 private:
  // The place of the lowest bit set in `bits`, which is not 0.
  static size_t FirstBit(uint64_t bits) {
    return static_cast<unsigned>(__builtin_ctzll(bits));
  }

  const Way* way_;
  // The words of bits, then the words of marks, in one allocation.
  std::unique_ptr<uint64_t[]> words_;
  uint64_t* marks_ = nullptr;
  size_t capacity_ = 0;  // words of bits
  Look look_ = Look::kBits;
  const char* block_ = nullptr;  // the block scanned
  size_t size_ = 0;              // and its bytes
  // Of the first words of a block with kBits, how many, and how many hold
  // a marked byte.
  size_t sampled_words_ = 0;
  size_t marked_words_ = 0;
  mutable size_t searches_ = 0;  // searches begun, for kScan
};

}  // namespace colweave

#endif  // COLWEAVE_INDEX_LINE_BYTE_INDEX_H_
