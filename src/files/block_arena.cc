#include "files/block_arena.h"

#include <sanitizer/asan_interface.h>

#include <new>

namespace colweave {

BlockArena::BlockArena(size_t largest)
    // Each block starts on a cache line.
    : stride_((largest + 63) / 64 * 64),
      memory_(new (std::nothrow) char[stride_ * kBlocks]) {
  // Under AddressSanitizer a block's bytes past its size, and a free
  // block, may not be touched, as with blocks from the heap.
  if (memory_) ASAN_POISON_MEMORY_REGION(memory_.get(), stride_ * kBlocks);
}

BlockArena::~BlockArena() {
  if (memory_) ASAN_UNPOISON_MEMORY_REGION(memory_.get(), stride_ * kBlocks);
}

Block BlockArena::Take(size_t size) {
  if (memory_ && size <= stride_) {
    for (int i = 0; i < kBlocks; ++i) {
      if (taken_[i]) continue;
      taken_[i] = true;
      char* block = memory_.get() + stride_ * static_cast<size_t>(i);
      ASAN_UNPOISON_MEMORY_REGION(block, size);
      return Block(block, ReturnBlock{this});
    }
  }
  return Block(new (std::nothrow) char[size], ReturnBlock{nullptr});
}

bool BlockArena::Return(char* block) noexcept {
  if (!memory_) return false;
  for (int i = 0; i < kBlocks; ++i) {
    char* mine = memory_.get() + stride_ * static_cast<size_t>(i);
    if (block != mine) continue;
    ASAN_POISON_MEMORY_REGION(mine, stride_);
    taken_[i] = false;
    return true;
  }
  return false;
}

void ReturnBlock::operator()(char* block) const noexcept {
  if (arena != nullptr && arena->Return(block)) return;
  delete[] block;
}

}  // namespace colweave
