// The process on POSIX: the standard handles, their reads and writes, the
// heap's settings, the environment, and the one place an errno becomes a
// cause. The state the signal handlers see is in posix_signals.cc.
#include "platform/posix_process.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace colweave {

namespace {

// Standard input was free for a file: the program was started without it.
bool g_standard_input_missing = false;
// The standard handles, once looked at.
std::optional<StandardHandle> g_standard[3];

// The non-blocking twins of standard output and error, once a pipe there
// needs one (WriteStandardNow).
constexpr int kNoTwinYet = -2;
constexpr int kNoTwin = -1;
int g_twins[3] = {kNoTwin, kNoTwinYet, kNoTwinYet};

// A standard handle the program was started without is opened on
// /dev/null, so that its text goes nowhere or its reads find an end, and
// no file takes its number.
void OpenOnNull(int fd) {
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0 && null != fd) {
    ::dup2(null, fd);
    ::close(null);
  }
}

}  // namespace

PosixProcess::PosixProcess() {
  posix::InstallEndForLackOfMemory();
#if defined(__GLIBC__)
  // The channels' blocks, about a megabyte taken once, come from the top
  // of the heap rather than a mapping of their own.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  // A channel's buffer, freed when it closes, stays with the process for
  // the next channel, and the heap is not given back as the blocks are
  // freed: handing the top of the heap back to the system and taking it
  // again costs a small job a tenth of its time, and the exit releases it
  // all at once.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // The heap grows two megabytes at a time: the eleven channels' buffers
  // and the rest of a run's memory come from one call to the system, not
  // one each. Memory not touched is not resident.
  mallopt(M_TOP_PAD, 2 << 20);
#endif
}

StandardHandle PosixProcess::LookAtStandardHandle(int fd) {
  if (fd < STDIN_FILENO || fd > STDERR_FILENO) return {};
  std::optional<StandardHandle>& known = g_standard[fd];
  if (known) return *known;
  StandardHandle handle;
  struct stat st;
  if (fd == STDIN_FILENO && g_standard_input_missing) {
    handle.closed = true;
  } else if (::fstat(fd, &st) == 0) {
    handle.node = posix::InfoFromStat(st);
  } else {
    const int error = errno;
    handle.node = posix::MissingNode(error);
    if (error == EBADF) {
      handle.closed = true;
      if (fd != STDERR_FILENO) OpenOnNull(fd);
    }
  }
  known = handle;
  return handle;
}

std::string PosixProcess::Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string PosixProcess::ProgramPath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t size = ::readlink("/proc/self/exe", path.data(), path.size());
  if (size <= 0 || static_cast<size_t>(size) >= path.size()) return {};
  path.resize(static_cast<size_t>(size));
  return path;
}

ssize_t PosixProcess::ReadStandardInput(char* buffer, size_t size) {
  // A file is read at once; anything else may wait for its bytes. Once
  // the wait has seen them, the read takes them without waiting.
  if (LookAtStandardHandle(STDIN_FILENO).node.kind != NodeKind::Regular &&
      WaitUntilReady(STDIN_FILENO, false) == Wait::Interrupted) {
    errno = EINTR;
    return -1;
  }
  return ::read(STDIN_FILENO, buffer, size);
}

ssize_t PosixProcess::WriteStandardNow(int fd, const char* data, size_t size) {
  if (LookAtStandardHandle(fd).node.kind != NodeKind::Pipe) {
    return ::write(fd, data, size);
  }
  // The descriptor is shared with other programs, so it may not be made
  // non-blocking: the write itself is asked not to wait. A pipe that does
  // not take the flag (one opened by its name, a FIFO) is written through
  // a twin of this process's own, opened non-blocking on the same pipe.
  int& twin = g_twins[fd];
  if (twin == kNoTwinYet) {
    struct iovec piece = {const_cast<char*>(data), size};
    const ssize_t n = ::pwritev2(fd, &piece, 1, -1, RWF_NOWAIT);
    if (n >= 0 || errno != EOPNOTSUPP) return n;
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    twin = AboveStandardHandles(
        ::open(self, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (twin < 0) twin = kNoTwin;
  }
  // Without a twin the write may wait inside the system: only a signal
  // that comes while it waits breaks it off.
  return ::write(twin >= 0 ? twin : fd, data, size);
}

int PosixProcess::AboveStandardHandles(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  if (fd == STDIN_FILENO) g_standard_input_missing = true;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  // Every number below `fd` is taken, so /dev/null gets `fd`.
  (void)::open("/dev/null", O_RDWR);
  errno = error;
  return moved;
}

unsigned PosixProcess::FileCreationMask() {
  static int mask = -1;
  if (mask < 0) {
    mask = static_cast<int>(::umask(0));
    ::umask(static_cast<mode_t>(mask));
  }
  return static_cast<unsigned>(mask);
}

void ExitProcess(int status) { std::_Exit(status); }

namespace posix {

FileCause CauseOf(int error, FailedCall call) {
  if (call == FailedCall::Lock) {
    switch (error) {
      case ENOLCK:
      case EOPNOTSUPP:
      case EINVAL:
      case EBADF:
        return FileCause::None;
      case EACCES:
        return FileCause::Locked;
      default:
        break;
    }
  }
  switch (error) {
    case 0:
      return FileCause::None;
    case ENOENT:
      return FileCause::MissingFile;
    case ENOTDIR:
    case ELOOP:
      return FileCause::MissingPath;
    case EACCES:
    case EPERM:
    case EISDIR:
      return FileCause::Refused;
    case EWOULDBLOCK:
    case ETXTBSY:
      return FileCause::Locked;
    case EMFILE:
    case ENFILE:
      return FileCause::NoHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileCause::NoRoom;
    case EROFS:
      return FileCause::ReadOnlyMedium;
    case EIO:
      return FileCause::DeviceError;
    case ENAMETOOLONG:
      return FileCause::BadName;
    case ENXIO:
    case ENODEV:
      return FileCause::NoDevice;
    case EEXIST:
      return FileCause::NameTaken;
    case EPIPE:
      return FileCause::PipeClosed;
    case ENOMEM:
      return FileCause::OutOfMemory;
    case EINTR:
      return FileCause::Interrupted;
    default:
      return FileCause::Other;
  }
}

void WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || !TryAgain(errno)) {
      return;
    }
  }
}

NodeInfo InfoFromStat(const struct stat& st) {
  NodeInfo info;
  info.identity = {static_cast<uint64_t>(st.st_dev),
                   static_cast<uint64_t>(st.st_ino)};
  info.read_only = (st.st_mode & 0222) == 0;
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info.owner = static_cast<uint32_t>(st.st_uid);
  info.group = static_cast<uint32_t>(st.st_gid);
  info.links = static_cast<uint64_t>(st.st_nlink);
  if (S_ISREG(st.st_mode)) {
    info.kind = NodeKind::Regular;
    info.size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = NodeKind::Directory;
    info.removed = st.st_nlink == 0;
  } else if (S_ISCHR(st.st_mode)) {
    info.kind = NodeKind::CharDevice;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    info.kind = NodeKind::Pipe;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = NodeKind::Link;
  } else {
    info.kind = NodeKind::Other;
  }
  return info;
}

NodeInfo MissingNode(int error) {
  NodeInfo info;
  info.cause = CauseOf(error);
  return info;
}

}  // namespace posix

}  // namespace colweave
