#ifndef COLWEAVE_FILES_BLOCK_ARENA_H_
#define COLWEAVE_FILES_BLOCK_ARENA_H_

#include <cstddef>
#include <memory>

namespace colweave {

class BlockArena;

// A block goes back where it came from: its arena, or the heap.
struct ReturnBlock {
  BlockArena* arena = nullptr;
  void operator()(char* block) const noexcept;
};
using Block = std::unique_ptr<char[], ReturnBlock>;

// The blocks a run's channels read and write in. The memory of as many as
// the run can have open at once (the control file or the output, ten
// inputs, and one more) is taken once, with the arena: opening a channel
// asks the system for none, and a page never touched is never resident. A
// block larger than those, or one past them, comes from the heap. Each
// arena is its own: the runs of a test process share nothing.
class BlockArena {
 public:
  // Blocks of up to `largest` bytes come from the arena.
  explicit BlockArena(size_t largest);
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;
  ~BlockArena();

  // A block of `size` bytes; null when there is no memory for it.
  Block Take(size_t size);

 private:
  friend struct ReturnBlock;
  // Takes `block` back; false when it is none of the arena's.
  bool Return(char* block) noexcept;

  static constexpr int kBlocks = 12;
  size_t stride_ = 0;
  std::unique_ptr<char[]> memory_;  // null when there was no memory
  bool taken_[kBlocks] = {};
};

}  // namespace colweave

#endif  // COLWEAVE_FILES_BLOCK_ARENA_H_
