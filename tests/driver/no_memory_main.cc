// The program with the C library's allocation functions failing from the
// process's very first allocation when COLWEAVE_NO_MEMORY is set, before
// even the C++ runtime's reserve for exceptions is made: then not even
// the exception that carries a run's end can be made.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "platform/program_main.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

// getenv takes no memory, so it may be asked before anything is set up.
bool Failing() {
  static int failing = -1;
  if (failing < 0) failing = std::getenv("COLWEAVE_NO_MEMORY") != nullptr;
  return failing != 0;
}

void* Refused() {
  errno = ENOMEM;
  return nullptr;
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
  return Failing() ? Refused() : __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  return Failing() ? Refused() : __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  return Failing() ? Refused() : __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) {
  return Failing() ? Refused() : __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
  if (Failing()) return ENOMEM;
  *block = __libc_memalign(alignment, size);
  return *block == nullptr ? ENOMEM : 0;
}
void free(void* block) { __libc_free(block); }
}

int main(int argc, char* argv[]) { colweave::RunTheProgram(argc, argv); }
