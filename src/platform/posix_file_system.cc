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
  // Every open is made without waiting, and the descriptor stays
  // non-blocking: each wait for bytes or room is the process's.
  int flags = O_RDONLY | O_NONBLOCK;
  if (mode == OpenMode::Update) flags = O_WRONLY | O_NONBLOCK;
  if (mode == OpenMode::UpdateNoFollow) {
    flags = O_WRONLY | O_NONBLOCK | O_NOFOLLOW;
  }
  OpenResult opened;
  for (;;) {
    opened = OpenRetrying(AT_FDCWD, path.c_str(), flags);
    // A FIFO with no reader refuses a writer that will not wait for one.
    if (opened.fd >= 0 || opened.cause != FileCause::NoDevice ||
        mode == OpenMode::Read) {
      break;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) break;
    if (process_.WaitUntilReady(-1, true, kReaderAskMs) ==
        Process::Wait::Interrupted) {
      return {-1, FileCause::Interrupted};
    }
  }
  if (opened.fd < 0) return opened;
  opened.node = StatDescriptor(opened.fd);
  if (static_cast<size_t>(opened.fd) < fifo_read_.size()) {
    fifo_read_[opened.fd] =
        mode == OpenMode::Read && opened.node.kind == NodeKind::Pipe;
  }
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

namespace {

// "FOLDER.colweave-PID-N", where FOLDER is "" or ends with "/": a hidden
// name of this process's own; false when it does not fit a path.
bool HiddenPath(std::string_view folder, unsigned n, char (&path)[PATH_MAX]) {
  const int size = std::snprintf(path, sizeof path, "%.*s.colweave-%ld-%u",
                                 static_cast<int>(folder.size()), folder.data(),
                                 static_cast<long>(::getpid()), n);
  return size > 0 && static_cast<size_t>(size) < sizeof path;
}

// The folder part of `path` with its "/", "" for a name without one.
std::string_view FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view()
                                         : path.substr(0, slash + 1);
}

// Whether O_TMPFILE failed only because this file system or kernel does
// not offer unnamed files.
bool UnnamedFilesNotOffered(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The link of an unnamed file to `path`, which must be free. Through
// /proc, as any user may; where /proc is not there, by the descriptor,
// which the system allows only a privileged user.
int LinkUnnamed(int fd, const char* path) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != ENOENT) return errno;
  return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// The two steps by which an unnamed file takes the name of a file that
// has one: a link under a hidden name, then its rename over the name.
struct ReplaceSteps {
  int fd;
  std::string_view folder;
  const char* path;
  int error;  // of the step that failed, 0 when both were made
};

int MakeReplaceSteps(void* arg) {
  auto* steps = static_cast<ReplaceSteps*>(arg);
  char hidden[PATH_MAX] = {};
  int failed = EEXIST;
  for (unsigned n = 0; failed == EEXIST && n < 1000; ++n) {
    if (!HiddenPath(steps->folder, n, hidden)) {
      failed = ENAMETOOLONG;
      break;
    }
    failed = LinkUnnamed(steps->fd, hidden);
  }
  if (failed == 0 && ::rename(hidden, steps->path) != 0) {
    failed = errno;
    ::unlink(hidden);
  }
  steps->error = failed;
  return 0;
}

// The child that makes the steps: its own small stack, this process's
// memory, and every signal blocked, as the mask it inherits.
alignas(64) char g_child_stack[64 * 1024];

// An unnamed file takes the name of the file at `path`. The system has no
// single call for it, so the two steps are made by a child process that
// shares this one's memory and has every signal blocked: whatever ends
// this process meanwhile, SIGKILL included, the child makes both steps or
// neither. The error of the step that failed, 0 when both were made.
int ReplaceWithUnnamed(int fd, const std::string& path) {
  ReplaceSteps steps{fd, FolderOf(path), path.c_str(), 0};
  sigset_t all;
  sigset_t former;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &former);
  // The parent waits until the child has ended: CLONE_VFORK.
  const pid_t child =
      ::clone(MakeReplaceSteps, g_child_stack + sizeof g_child_stack,
              CLONE_VM | CLONE_VFORK | SIGCHLD, &steps);
  if (child > 0) {
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  } else {
    // No process to spare: the two steps here, with the signals blocked.
    MakeReplaceSteps(&steps);
  }
  ::sigprocmask(SIG_SETMASK, &former, nullptr);
  return steps.error;
}

}  // namespace

// A call that may wait (the open of a FIFO, the read of a pipe or a
// terminal) is not begun once the user's Ctrl-C has come.
OpenResult PosixFileSystem::OpenRetrying(int folder, const char* path,
                                         int flags) {
  for (;;) {
    if (process_.InterruptNoted()) return {-1, FileCause::Interrupted};
    int fd = process_.AboveStandardHandles(
        ::openat(folder, path, flags | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd >= 0) return {fd, FileCause::None};
    if (!TryAgain(errno)) return {-1, CauseOf(errno)};
  }
}

// A new file under a hidden name in `directory`, where the file system
// has no unnamed files. The name is noted before the file is made, so
// that a signal just after still removes it.
OpenResult PosixFileSystem::MakeHiddenFile(const std::string& directory) {
  const std::string folder = directory + "/";
  for (unsigned n = 0; n < 1000; ++n) {
    char path[PATH_MAX];
    if (!HiddenPath(folder, n, path)) return {-1, FileCause::BadName};
    HiddenName* slot = process_.NoteHiddenName(AT_FDCWD, path);
    if (slot == nullptr) return {-1, FileCause::NoHandle};
    OpenResult made = OpenRetrying(AT_FDCWD, slot->name,
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (made.fd >= 0) {
      slot->file = made.fd;
      return made;
    }
    process_.ForgetHiddenName(slot);
    if (made.cause != FileCause::NameTaken) return made;
  }
  return {-1, FileCause::NameTaken};
}

OpenResult PosixFileSystem::MakeNewFile(const std::string& directory,
                                        const NodeInfo* like) {
  OpenResult made{-1, FileCause::None};
  for (;;) {
    const int fd = process_.AboveStandardHandles(::openat(
        AT_FDCWD, directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd >= 0) {
      made.fd = fd;
      break;
    }
    if (TryAgain(errno)) continue;
    if (!UnnamedFilesNotOffered(errno)) return {-1, CauseOf(errno)};
    made = MakeHiddenFile(directory);
    if (made.fd < 0) return made;
    break;
  }
  made.created = true;
  if (like == nullptr) return made;
  // The owner first: a change of owner clears the set-user-ID bit.
  struct stat st;
  const bool looked = ::fstat(made.fd, &st) == 0;
  const bool owned =
      looked && ((st.st_uid == like->owner && st.st_gid == like->group) ||
                 ::fchown(made.fd, like->owner, like->group) == 0);
  if (owned && ((st.st_mode & 07777) == like->mode ||
                ::fchmod(made.fd, like->mode) == 0)) {
    return made;
  }
  const int error = errno;
  (void)Close(made.fd);
  // An owner or group this user may not give a file is EPERM: Refused.
  return {-1, CauseOf(error)};
}

FileCause PosixFileSystem::TakeName(int fd, const std::string& path,
                                    bool replace) {
  if (HiddenName* hidden = process_.HiddenNameOfFile(fd)) {
    int error = 0;
    if (replace) {
      if (::rename(hidden->name, path.c_str()) != 0) error = errno;
    } else if (::renameat2(AT_FDCWD, hidden->name, AT_FDCWD, path.c_str(),
                           RENAME_NOREPLACE) != 0) {
      error = errno;
      if (error == EINVAL || error == ENOSYS) {
        // A file system without that rename: a link, which fails as well
        // where the name is taken, and the hidden name removed.
        error = ::link(hidden->name, path.c_str()) == 0 ? 0 : errno;
        if (error == 0) (void)::unlink(hidden->name);
      }
    }
    if (error != 0) return CauseOf(error);
    process_.ForgetHiddenName(hidden);
    return FileCause::None;
  }
  const int error =
      replace ? ReplaceWithUnnamed(fd, path) : LinkUnnamed(fd, path.c_str());
  return CauseOf(error);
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
  // A new file closed before it took a name takes its hidden name along.
  if (HiddenName* hidden = process_.HiddenNameOfFile(fd)) {
    (void)::unlinkat(hidden->folder, hidden->name, 0);
    process_.ForgetHiddenName(hidden);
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
