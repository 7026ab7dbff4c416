// The program's file calls on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "platform/posix.h"
#include "platform/posix_process.h"

namespace colweave {

using posix::CauseOf;
using posix::FailedCall;
using posix::InfoFromStat;
using posix::MissingNode;
using posix::TryAgain;
using HiddenName = PosixProcess::HiddenName;

PosixFileSystem::~PosixFileSystem() {
  for (size_t i = 0; i < left_count_; ++i) {
    ::close(left_to_exit_[i]);
  }
}

namespace {

// How often an open for writing asks again whether a FIFO has a reader.
constexpr int kReaderAskMs = 50;

}  // namespace

OpenResult PosixFileSystem::Open(const std::string& path, OpenMode mode) {
  if (mode == OpenMode::Update) {
    return OpenForWriting(AT_FDCWD, path.c_str(), 0);
  }
  if (mode == OpenMode::UpdateNoFollow) {
    return OpenForWriting(AT_FDCWD, path.c_str(), O_NOFOLLOW);
  }
  // Every open is made without waiting, and the descriptor stays
  // non-blocking: each wait for bytes or room is the process's.
  OpenResult opened =
      OpenRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK);
  if (opened.fd < 0) return opened;
  opened.node = StatDescriptor(opened.fd);
  if (static_cast<size_t>(opened.fd) < fifo_read_.size()) {
    fifo_read_[opened.fd] = opened.node.kind == NodeKind::Pipe;
  }
  return opened;
}

OpenResult PosixFileSystem::OpenForWriting(int folder, const char* path,
                                           int extra) {
  OpenResult opened;
  for (;;) {
    opened = OpenRetrying(folder, path, O_WRONLY | O_NONBLOCK | extra);
    // A FIFO with no reader refuses a writer that will not wait for one.
    if (opened.fd >= 0 || opened.cause != FileCause::NoDevice) break;
    struct stat st;
    if (::fstatat(folder, path, &st, 0) != 0 || !S_ISFIFO(st.st_mode)) break;
    if (process_.WaitUntilReady(-1, true, kReaderAskMs) ==
        Process::Wait::Interrupted) {
      return {-1, FileCause::Interrupted};
    }
  }
  if (opened.fd >= 0) opened.node = StatDescriptor(opened.fd);
  return opened;
}

NodeInfo PosixFileSystem::Stat(const std::string& path, Follow follow) {
  struct stat st;
  const int flags = follow == Follow::NoLinks ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(AT_FDCWD, path.c_str(), &st, flags) != 0) {
    return MissingNode(errno);
  }
  return InfoFromStat(st);
}

NodeInfo PosixFileSystem::StatDescriptor(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return MissingNode(errno);
  return InfoFromStat(st);
}

FileCause PosixFileSystem::ReadLink(const std::string& path,
                                    std::string* target) {
  char text[PATH_MAX];
  const ssize_t size = ::readlinkat(AT_FDCWD, path.c_str(), text, sizeof text);
  if (size < 0) return CauseOf(errno);
  if (static_cast<size_t>(size) >= sizeof text) return FileCause::BadName;
  target->assign(text, static_cast<size_t>(size));
  return FileCause::None;
}

uint32_t PosixFileSystem::RunUser() {
  return static_cast<uint32_t>(::geteuid());
}

// A call that may wait (the open of a FIFO, the read of a pipe or a
// terminal) is not begun once the user's Ctrl-C has come.
OpenResult PosixFileSystem::OpenRetrying(int folder, const char* path,
                                         int flags, unsigned mode) {
  for (;;) {
    if (process_.InterruptNoted()) return {-1, FileCause::Interrupted};
    int fd = process_.AboveStandardHandles(
        ::openat(folder, path, flags | O_CLOEXEC | O_NOCTTY, mode));
    if (fd >= 0) return {fd, FileCause::None};
    if (!TryAgain(errno)) return {-1, CauseOf(errno)};
  }
}

FileCause PosixFileSystem::Lock(int fd, LockMode mode) {
  const bool shared = mode == LockMode::Shared;
  while (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    if (TryAgain(errno)) continue;
    const FileCause cause = CauseOf(errno, FailedCall::Lock);
    if (cause != FileCause::None) return cause;
    break;
  }
  // The lock databases and most other programs take: a record lock on the
  // whole file. One on the open file description, not the process, so it
  // lives exactly as long as the descriptor's file.
  struct flock record {};
  record.l_type = shared ? F_RDLCK : F_WRLCK;
  record.l_whence = SEEK_SET;
  record.l_start = 0;
  record.l_len = 0;
  while (::fcntl(fd, F_OFD_SETLK, &record) != 0) {
    if (TryAgain(errno)) continue;
    return CauseOf(errno, FailedCall::Lock);
  }
  return FileCause::None;
}

FileCause PosixFileSystem::Truncate(int fd, uint64_t length) {
  while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (!TryAgain(errno)) return CauseOf(errno);
  }
  return FileCause::None;
}

IoResult PosixFileSystem::Read(int fd, char* buffer, size_t size) {
  const bool fifo =
      static_cast<size_t>(fd) < fifo_read_.size() && fifo_read_[fd];
  bool wait = fifo;
  for (;;) {
    if (process_.InterruptNoted()) return {0, FileCause::Interrupted};
    if (wait &&
        process_.WaitUntilReady(fd, false) == Process::Wait::Interrupted) {
      return {0, FileCause::Interrupted};
    }
    const ssize_t n = fd == STDIN_FILENO
                          ? process_.ReadStandardInput(buffer, size)
                          : ::read(fd, buffer, size);
    if (n >= 0) return {static_cast<size_t>(n), FileCause::None};
    // A descriptor of the program's own has nothing yet: the wait, then
    // the read again.
    wait = errno == EAGAIN;
    if (!wait && !TryAgain(errno)) return {0, CauseOf(errno)};
  }
}

IoResult PosixFileSystem::Write(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // Once the user's Ctrl-C has come, no block is begun, and one that a
    // slow reader took only part of is not continued.
    if (process_.InterruptNoted()) return {done, FileCause::Interrupted};
    const ssize_t n =
        fd == STDOUT_FILENO
            ? process_.WriteStandardNow(fd, data + done, size - done)
            : ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      return {done, FileCause::NoRoom};
    } else if (errno == EAGAIN) {
      // A reader that takes its bytes slowly: the wait for room.
      if (process_.WaitUntilReady(fd, true) == Process::Wait::Interrupted) {
        return {done, FileCause::Interrupted};
      }
    } else if (!TryAgain(errno)) {
      return {done, CauseOf(errno)};
    }
  }
  return {done, FileCause::None};
}

FileCause PosixFileSystem::Close(int fd) {
  // A new file closed before it took a name takes its hidden name along;
  // one that was closed when it was finished is not closed again.
  if (NewFile* file = NewFileOf(fd)) {
    const bool closed = file->finished;
    if (HiddenName* hidden = file->hidden) {
      (void)::unlinkat(hidden->folder, hidden->name, 0);
      process_.ForgetHiddenName(hidden);
    }
    *file = NewFile{};
    if (closed) return FileCause::None;
  }
  if (static_cast<size_t>(fd) < fifo_read_.size()) fifo_read_[fd] = false;
  // On Linux the descriptor is released even when close reports EINTR, so
  // it must not be closed again.
  if (::close(fd) == 0 || errno == EINTR) return FileCause::None;
  return CauseOf(errno);
}

void PosixFileSystem::LeaveToExit(int fd) {
  if (left_count_ < std::size(left_to_exit_)) {
    left_to_exit_[left_count_++] = fd;
  } else {
    ::close(fd);
  }
}

FileCause PosixFileSystem::ForEachName(
    const std::string& path,
    const std::function<void(std::string_view name)>& each) {
  // The directory's entries a bufferful at a time, straight from the
  // system: no memory is taken, however large the directory.
  const int fd = process_.AboveStandardHandles(
      ::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd < 0) return CauseOf(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  alignas(struct dirent64) char entries[16384];
  for (;;) {
    const ssize_t got = ::getdents64(fd, entries, sizeof entries);
    if (got == 0) return FileCause::None;
    if (got < 0) {
      if (TryAgain(errno)) continue;
      return CauseOf(errno);
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry =
          reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") each(name);
    }
  }
}

}  // namespace colweave
