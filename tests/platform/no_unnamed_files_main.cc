// The program on a file system that offers no unnamed files, as some
// network and older file systems do not: every open for one fails as
// theirs does, with EOPNOTSUPP, and a new output is made under a hidden
// name beside the old one. COLWEAVE_ALSO_REFUSE names what else the file
// system does not offer, each word of it: "links" (a hard link fails with
// EPERM, as on a FUSE pass-through), "exclusive-rename" (a rename that
// may not replace fails with EINVAL), "attributes" (setting an extended
// attribute, an ACL among them, fails with EOPNOTSUPP), "openat2" (the
// call is not there, as before Linux 5.6: ENOSYS) and "fchmod" (a file's
// mode cannot be set, as on some network file systems: EPERM).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/program_main.h"

namespace {

bool Refuses(const char* what) {
  const char* words = std::getenv("COLWEAVE_ALSO_REFUSE");
  return words != nullptr && std::strstr(words, what) != nullptr;
}

// The C library's syscall, which this program's own stands before.
long RealSyscall(long number, long a, long b, long c, long d, long e, long f) {
  using Syscall = long (*)(long, ...);
  static const auto real =
      reinterpret_cast<Syscall>(::dlsym(RTLD_NEXT, "syscall"));
  return real(number, a, b, c, d, e, f);
}

}  // namespace

// Six arguments are taken whatever the call, as the C library's syscall
// takes them: those a call does not have are never looked at.
extern "C" long syscall(long number, ...) {
  va_list rest;
  va_start(rest, number);
  long a[6];
  for (long& argument : a) argument = va_arg(rest, long);
  va_end(rest);
  if (number == SYS_openat2 && Refuses("openat2")) {
    errno = ENOSYS;
    return -1;
  }
  return RealSyscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" int fchmod(int fd, mode_t mode) {
  if (Refuses("fchmod")) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}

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

extern "C" int linkat(int from_folder, const char* from, int to_folder,
                      const char* to, int flags) {
  if (Refuses("links")) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(
      ::syscall(SYS_linkat, from_folder, from, to_folder, to, flags));
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder,
                         const char* to, unsigned int flags) {
  if (flags != 0 && Refuses("exclusive-rename")) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(
      ::syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
}

extern "C" int fsetxattr(int fd, const char* name, const void* value,
                         size_t size, int flags) {
  if (Refuses("attributes")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(
      ::syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

int main(int argc, char* argv[]) { colweave::RunTheProgram(argc, argv); }
