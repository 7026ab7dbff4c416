// The program's only use of POSIX: files, standard handles, the terminal
// modes, signals, the pause and the exit.
#include "textio/platform.h"

#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace colweave {

namespace {

// The moment the exit pause waits before it drops keys typed ahead.
constexpr long kPauseNanoseconds = 100000000;  // 0.1 s

// What the signal handlers share with the program.
volatile sig_atomic_t g_interrupted = 0;
// The terminal modes to give back when a signal ends the program while key
// entry or the exit pause has the terminal raw.
struct termios g_terminal_mode;
volatile sig_atomic_t g_terminal_mode_changed = 0;
// The output to cut, and the length it must have, when a signal ends the
// program during a run.
volatile sig_atomic_t g_cut_fd = -1;
static_assert(std::atomic<off_t>::is_always_lock_free);
std::atomic<off_t> g_cut_length{0};

void NoteInterrupt(int /*signal*/) { g_interrupted = 1; }

// Installed with SA_RESETHAND and SA_NODEFER: the default action is back
// in place and the raise below takes it at once.
void RestoreTerminalAndDie(int signal_number) {
  if (g_cut_fd >= 0) (void)::ftruncate(g_cut_fd, g_cut_length);
  if (g_terminal_mode_changed) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal_mode);
  }
  ::raise(signal_number);
}

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

// A disposition that runs `handler` with no other signal blocked.
struct sigaction ActionOf(void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = flags;
  return action;
}

void StopWithTerminalBack(int signal_number);

// The disposition that gives the terminal back before the job stops.
void CatchStop() {
  const struct sigaction action = ActionOf(StopWithTerminalBack);
  ::sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z, or SIGTSTP from the shell: while the job is stopped, the
// terminal has the modes it had before the program took it; when the job
// goes on, the program takes its own modes again and carries on where it
// was, as full-screen programs do.
void StopWithTerminalBack(int signal_number) {
  const int saved_errno = errno;
  struct termios program_mode;
  const bool taken =
      g_terminal_mode_changed && ::tcgetattr(STDIN_FILENO, &program_mode) == 0;
  if (taken) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal_mode);
  const struct sigaction stop = ActionOf(SIG_DFL);
  ::sigaction(signal_number, &stop, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);  // the job stops here, until SIGCONT
  CatchStop();
  if (taken) ::tcsetattr(STDIN_FILENO, TCSANOW, &program_mode);
  errno = saved_errno;
}

// Installs `action` for `signal_number` unless the program was started
// with the signal ignored (in the background, under nohup), which it
// keeps: one call when the disposition was the default, as it is after
// every exec but for an ignored signal.
void CatchUnlessIgnored(int signal_number, const struct sigaction& action) {
  struct sigaction former {};
  ::sigaction(signal_number, &action, &former);
  if (former.sa_handler == SIG_IGN)
    ::sigaction(signal_number, &former, nullptr);
}

// The signals that end the program take their default action only after
// their handler has cut the output and given the terminal back. Caught
// the first time there is something to do at such an end, so that a run
// with neither pays no call for them.
void CatchEndingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int signal_number : kFatalSignals) {
    CatchUnlessIgnored(signal_number, ActionOf(RestoreTerminalAndDie,
                                               SA_RESETHAND | SA_NODEFER));
  }
}

// Ctrl-Z, caught the first time the terminal is taken raw.
void CatchStopOnce() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  CatchUnlessIgnored(SIGTSTP, ActionOf(StopWithTerminalBack));
}

// Every key as typed, no echo, no signals: Ctrl-C is a byte.
void MakeRaw(struct termios* mode) {
  mode->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode->c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
  mode->c_cc[VMIN] = 1;
  mode->c_cc[VTIME] = 0;
}

// Takes the terminal of standard input raw, keeping its modes for
// GiveTerminalBack and for a signal that ends the program meanwhile.
bool TakeTerminalRaw() {
  struct termios mode;
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return false;
  CatchStopOnce();
  CatchEndingSignals();
  g_terminal_mode = mode;
  g_terminal_mode_changed = 1;
  MakeRaw(&mode);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  return true;
}

void GiveTerminalBack(int when) {
  if (!g_terminal_mode_changed) return;
  ::tcsetattr(STDIN_FILENO, when, &g_terminal_mode);
  g_terminal_mode_changed = 0;
}

// The one place an errno becomes a cause.
FileCause CauseOf(int error) {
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
    case ENOMEM:
      return FileCause::OutOfMemory;
    case EINTR:
      return FileCause::Interrupted;
    default:
      return FileCause::Other;
  }
}

// A call that failed with EINTR goes round again, unless the user's
// Ctrl-C was what interrupted it.
bool TryAgain(int error) { return error == EINTR && !g_interrupted; }

NodeInfo InfoFromStat(const struct stat& st) {
  NodeInfo info;
  info.identity = {static_cast<uint64_t>(st.st_dev),
                   static_cast<uint64_t>(st.st_ino)};
  info.read_only = (st.st_mode & 0222) == 0;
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

// A descriptor just opened, kept above the standard handles. The system
// gives the lowest free number, and 0, 1 or 2 is free only in a program
// started without that handle: a file there would take the text meant
// for the handle, or give the reads of it. The file moves up, and
// /dev/null takes the number, as if the program had been started with it.
int AboveStandardHandles(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  // Every number below `fd` is taken, so /dev/null gets `fd`.
  (void)::open("/dev/null", O_RDWR);
  errno = error;
  return moved;
}

// A call that may wait (the open of a FIFO, the read of a pipe or a
// terminal) is not begun once the user's Ctrl-C has come.
OpenResult OpenRetrying(const char* path, int flags) {
  for (;;) {
    if (g_interrupted) return {-1, FileCause::Interrupted};
    int fd = AboveStandardHandles(
        ::openat(AT_FDCWD, path, flags | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd >= 0) return {fd, FileCause::None};
    if (!TryAgain(errno)) return {-1, CauseOf(errno)};
  }
}

}  // namespace

PosixPlatform::PosixPlatform() {
#if defined(__GLIBC__)
  // A channel's buffer, freed when it closes, stays with the process for
  // the next channel: handing the top of the heap back to the system and
  // taking it again costs a small job a tenth of its time.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // The heap grows a megabyte at a time: the eleven channels' buffers come
  // from a few calls to the system, not one each. Memory not touched is
  // not resident.
  mallopt(M_TOP_PAD, 1 << 20);
#endif
}

PosixPlatform::~PosixPlatform() {
  if (echo_fd_ > STDERR_FILENO) ::close(echo_fd_);
  for (size_t i = 0; i < left_count_; ++i) {
    ::close(left_to_exit_[i]);
  }
}

OpenResult PosixPlatform::Open(const std::string& path, OpenMode mode) {
  if (mode == OpenMode::Read) return OpenRetrying(path.c_str(), O_RDONLY);
  if (mode == OpenMode::Update) return OpenRetrying(path.c_str(), O_WRONLY);
  // The file that is there, which an output usually is, unless the lookup
  // found nothing; else a new file, so that the open itself says it made
  // the file; else, for a name that is there and then not (a dangling
  // symbolic link, or a file removed meanwhile), the file the name leads
  // to, created through it, which counts as found.
  OpenResult opened{-1, FileCause::MissingFile};
  if (mode == OpenMode::Write) opened = OpenRetrying(path.c_str(), O_WRONLY);
  if (opened.cause == FileCause::MissingFile) {
    opened = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL);
    if (opened.fd >= 0) {
      opened.created = true;
    } else if (opened.cause == FileCause::Other && errno == EEXIST) {
      opened = OpenRetrying(path.c_str(), O_WRONLY);
      if (opened.cause == FileCause::MissingFile) {
        opened = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT);
      }
    }
  }
  // Creating, a missing name can only be a missing directory on the way.
  if (opened.cause == FileCause::MissingFile) {
    opened.cause = FileCause::MissingPath;
  }
  return opened;
}

NodeInfo PosixPlatform::Stat(const std::string& path) {
  struct stat st;
  if (::fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) return MissingNode(errno);
  return InfoFromStat(st);
}

NodeInfo PosixPlatform::StatDescriptor(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return MissingNode(errno);
  return InfoFromStat(st);
}

namespace {

// A kind of lock that this file system or kernel does not offer: the run
// goes on without it.
bool LockNotOffered(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL ||
         error == EBADF;
}

}  // namespace

FileCause PosixPlatform::Lock(int fd, LockMode mode) {
  const bool shared = mode == LockMode::Shared;
  while (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    if (LockNotOffered(errno)) break;
    if (!TryAgain(errno)) return CauseOf(errno);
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
    if (LockNotOffered(errno)) break;
    if (errno == EAGAIN || errno == EACCES) return FileCause::Locked;
    if (!TryAgain(errno)) return CauseOf(errno);
  }
  return FileCause::None;
}

void PosixPlatform::CutAtFatalSignal(int fd, uint64_t length) {
  if (fd >= 0) CatchEndingSignals();
  // The length first: the handler never pairs a new descriptor with an old
  // length.
  g_cut_fd = -1;
  g_cut_length = static_cast<off_t>(length);
  g_cut_fd = fd;
}

FileCause PosixPlatform::Truncate(int fd, uint64_t length) {
  while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (!TryAgain(errno)) return CauseOf(errno);
  }
  return FileCause::None;
}

IoResult PosixPlatform::Read(int fd, char* buffer, size_t size) {
  for (;;) {
    if (g_interrupted) return {0, FileCause::Interrupted};
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return {static_cast<size_t>(n), FileCause::None};
    if (!TryAgain(errno)) return {0, CauseOf(errno)};
  }
}

namespace {

// Whether a write to `fd` can wait without end: a pipe, a FIFO, a
// terminal, a socket. A regular file's write never waits on another
// program.
bool MayWait(int fd) {
  struct stat st;
  return ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

}  // namespace

IoResult PosixPlatform::Write(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // Once the user's Ctrl-C has come, a write that may wait is not begun,
    // and one that a slow reader took only part of is not continued.
    if (g_interrupted && MayWait(fd)) return {done, FileCause::Interrupted};
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      return {done, FileCause::NoRoom};
    } else if (!TryAgain(errno)) {
      return {done, CauseOf(errno)};
    }
  }
  return {done, FileCause::None};
}

FileCause PosixPlatform::Close(int fd) {
  // On Linux the descriptor is released even when close reports EINTR, so
  // it must not be closed again.
  if (::close(fd) == 0 || errno == EINTR) return FileCause::None;
  return CauseOf(errno);
}

void PosixPlatform::LeaveToExit(int fd) {
  if (left_count_ < std::size(left_to_exit_)) {
    left_to_exit_[left_count_++] = fd;
  } else {
    ::close(fd);
  }
}

FileCause PosixPlatform::ForEachName(
    const std::string& path,
    const std::function<void(std::string_view name)>& each) {
  // The directory's entries a bufferful at a time, straight from the
  // system: no memory is taken, however large the directory.
  const int fd = AboveStandardHandles(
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

StandardOutput PosixPlatform::LookAtStandardOutput() {
  StandardOutput output;
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) == 0) {
    output.node = InfoFromStat(st);
    return output;
  }
  const int error = errno;
  output.node = MissingNode(error);
  if (error == EBADF) {
    output.closed = true;
    // The lowest free number: standard output's, or standard input's
    // when the program was started without that as well, which then
    // keeps /dev/null too.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != STDOUT_FILENO) ::dup2(null, STDOUT_FILENO);
  }
  return output;
}

bool PosixPlatform::IsTerminal(int fd) { return ::isatty(fd) == 1; }

namespace {

// Standard output's text, all of it unless the system refuses. Tried even
// after the user's Ctrl-C, so that "*Break*" is shown; a reader that takes
// none of it lets a second Ctrl-C end the wait.
void WriteAllToStandardOutput(const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace

void PosixPlatform::WriteStandardOutput(const char* data, size_t size) {
  WriteAllToStandardOutput(data, size);
}

bool PosixPlatform::WriteAnswer(std::string_view text, std::string* why) {
  // A reader that has gone away gives EPIPE here instead of the signal.
  IgnoreBrokenPipes();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    *why = std::strerror(n == 0 ? ENOSPC : errno);
    return false;
  }
  return true;
}

void PosixPlatform::WriteStandardError(std::string_view text) {
  (void)Write(STDERR_FILENO, text.data(), text.size());
}

int PosixPlatform::ReadStandardInputByte() {
  for (;;) {
    if (g_interrupted) return kInterrupted;
    unsigned char byte;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR && g_interrupted) return kInterrupted;
    if (n == 0 || errno != EINTR) return kEndOfInput;
  }
}

bool PosixPlatform::StandardInputReadyWithin(int milliseconds) {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&input, 1, milliseconds);
    if (ready >= 0) return ready > 0;
    // Any other failure, and the user's Ctrl-C, are left to the read that
    // follows to report.
    if (!TryAgain(errno)) return true;
  }
}

void PosixPlatform::BeginKeyEntry() { TakeTerminalRaw(); }

void PosixPlatform::EndKeyEntry() { GiveTerminalBack(TCSANOW); }

void PosixPlatform::EchoToConsole(const char* data, size_t size) {
  if (echo_fd_ < 0) {
    echo_fd_ = STDIN_FILENO;
    // A terminal opened for reading only ("< /dev/tty") cannot take the
    // echo on its own descriptor; the same terminal opened for writing
    // can.
    int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    const char* name = ::ttyname(STDIN_FILENO);
    if (flags != -1 && (flags & O_ACCMODE) == O_RDONLY && name != nullptr) {
      OpenResult terminal = OpenRetrying(name, O_WRONLY);
      if (terminal.fd >= 0) echo_fd_ = terminal.fd;
    }
  }
  (void)Write(echo_fd_, data, size);
}

void PosixPlatform::CatchInterrupts() {
  g_interrupted = 0;
  // No SA_RESTART: a call that waits returns, and the run ends there.
  CatchUnlessIgnored(SIGINT, ActionOf(NoteInterrupt));
}

void PosixPlatform::IgnoreBrokenPipes() {
  static bool ignored = false;
  if (ignored) return;
  ignored = true;
  const struct sigaction ignore = ActionOf(SIG_IGN);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool PosixPlatform::InterruptNoted() { return g_interrupted != 0; }

void PosixPlatform::DiscardTypedAhead() {
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixPlatform::WaitForOneKey() {
  // Silent from the start, so keys typed during the moment below do not
  // land after the prompt.
  TakeTerminalRaw();
  timespec moment = {0, kPauseNanoseconds};
  while (::nanosleep(&moment, &moment) != 0 && errno == EINTR) {
  }
  DiscardTypedAhead();
  unsigned char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  GiveTerminalBack(TCSAFLUSH);
}

std::string PosixPlatform::Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string PosixPlatform::ProgramPath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t size = ::readlink("/proc/self/exe", path.data(), path.size());
  if (size <= 0 || static_cast<size_t>(size) >= path.size()) return {};
  path.resize(static_cast<size_t>(size));
  return path;
}

void ExitProcess(int status) { std::_Exit(status); }

}  // namespace colweave
