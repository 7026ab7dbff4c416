#include <malloc.h>

#include "driver/run_program.h"
#include "platform/posix.h"

int main(int argc, char* argv[]) {
  // The channels' blocks, about a megabyte taken once, come from the top
  // of the heap rather than a mapping of their own, and the heap is not
  // given back as they are freed: the exit releases it all at once.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  colweave::PosixFileSystem files;
  colweave::PosixTerminal terminal;
  colweave::ExitProcess(colweave::RunCommandLine(files, terminal, argc, argv));
}
