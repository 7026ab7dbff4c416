#ifndef COLWEAVE_TEXTIO_LINE_BYTE_INDEX_H_
#define COLWEAVE_TEXTIO_LINE_BYTE_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace colweave {

// Where the bytes that a line reader must look at stand in one block: NUL,
// LF, CR and `end_of_text` (byte 26, or CR again where 26 is ordinary).
// The whole block is indexed in one pass as it is read, a bit per byte,
// 32 or 16 bytes at a time as the processor allows; finding the end of
// each line is then a look at a few words, however long the line.
class LineByteIndex {
 public:
  // A way of indexing whole words of 64 bytes: `index` marks the line
  // bytes of `words` words from `block` in `out`, a bit per byte.
  struct Way {
    const char* name;
    void (*index)(const char* block, size_t words, char end_of_text,
                  uint64_t* out);
  };
  // The ways this processor can run, the best first. An index takes the
  // best; tests take each, since the bytes a run reads reach only one.
  static std::span<const Way> WaysHere();

  LineByteIndex() : way_(&WaysHere()[0]) {}
  explicit LineByteIndex(const Way& way) : way_(&way) {}

  // Room for blocks of up to `block_size` bytes; false when there is no
  // memory for it.
  [[nodiscard]] bool Reserve(size_t block_size);
  // Indexes the `size` bytes of `block` (size within the reserved room).
  void Build(const char* block, size_t size, char end_of_text);
  // The place of the first indexed byte at or after `from`; the block's
  // size when there is none. `from` is at most the block's size.
  size_t Next(size_t from) const {
    size_t word = from / 64;
    uint64_t bits = words_[word] & (~uint64_t{0} << (from % 64));
    // The bit of the place just past the block is set: the search stops
    // there, with no count of words to keep and no bound to test.
    while (bits == 0) bits = words_[++word];
    return word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
  }

 private:
  const Way* way_;
  std::unique_ptr<uint64_t[]> words_;
  size_t capacity_ = 0;  // words
};

}  // namespace colweave

#endif  // COLWEAVE_TEXTIO_LINE_BYTE_INDEX_H_
