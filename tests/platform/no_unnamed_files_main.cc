// The program on a file system that offers no unnamed files, as some
// network and older file systems do not: every open for one fails as
// theirs does, with EOPNOTSUPP, and a new output is made under a hidden
// name beside the old one.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "driver/run_program.h"
#include "platform/posix.h"

extern "C" int openat(int directory, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_openat, directory, path, flags, mode));
}

int main(int argc, char* argv[]) {
  colweave::PosixProcess process;
  colweave::PosixFileSystem files(process);
  colweave::PosixTerminal terminal(process);
  colweave::ExitProcess(
      colweave::RunCommandLine(process, files, terminal, argc, argv));
}
