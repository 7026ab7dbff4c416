// The process on POSIX: the state the signal handlers see, the signal
// dispositions and the terminal's modes, the hidden names of new files,
// the waits a Ctrl-C breaks off, the end for lack of memory, the heap's
// settings, and the one place an errno becomes a cause.
#include "platform/posix_process.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COLWEAVE_HAS_ASAN 1
#endif
#endif
#ifndef COLWEAVE_HAS_ASAN
#define COLWEAVE_HAS_ASAN 0
#endif

namespace colweave {

namespace {

using HiddenName = PosixProcess::HiddenName;
using SignalKeys = PosixProcess::SignalKeys;

// The state the signal handlers see, and the process's other state with
// it. Only PosixProcess and the handlers below touch it.

// The user's Ctrl-C, as the handler of SIGINT notes it.
volatile sig_atomic_t g_interrupted = 0;
int g_console_fd = STDOUT_FILENO;
// Standard input was free for a file: the program was started without it.
bool g_standard_input_missing = false;
// The standard handles, once looked at.
std::optional<StandardHandle> g_standard[3];

HiddenName g_hidden[4];

// The non-blocking twins of standard output and error, once a pipe there
// needs one (WriteStandardNow).
constexpr int kNoTwinYet = -2;
constexpr int kNoTwin = -1;
int g_twins[3] = {kNoTwin, kNoTwinYet, kNoTwinYet};

// The terminal modes to give back when a signal ends the program while key
// entry or the exit pause has the terminal raw.
struct termios g_terminal_mode;
volatile sig_atomic_t g_terminal_mode_changed = 0;

// The report for an end for lack of memory, and its line on standard
// error, as the program gives them.
std::string_view g_no_memory_report;
std::string_view g_no_memory_line;

std::terminate_handler g_former_terminate = nullptr;

void NoteInterrupt(int /*signal*/) { g_interrupted = 1; }

// What every end that is not the program's own must do first: no hidden
// name outlives the program, and the terminal gets its modes back. Only
// calls that are safe in a signal handler.
void CleanUpForAbruptEnd() {
  for (HiddenName& hidden : g_hidden) {
    if (hidden.held) {
      (void)::unlinkat(hidden.folder, hidden.name, 0);
      hidden.held = 0;
    }
  }
  if (g_terminal_mode_changed) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal_mode);
  }
}

// Installed with every signal blocked while it runs, so that a second
// signal waits until the clean-up is done; then the signal's own default
// action ends the program.
void CleanUpAndDie(int signal_number) {
  CleanUpForAbruptEnd();
  struct sigaction fallback {};
  sigemptyset(&fallback.sa_mask);
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &fallback, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::raise(signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::_exit(128 + signal_number);  // not reached: the raise ends the program
}

// Every signal whose default action ends the program, but SIGINT, which
// the run notes itself, and SIGKILL, which no program can catch. Under a
// sanitizer a fault is left to its report.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGQUIT, SIGTERM,   SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#if !defined(__SANITIZE_ADDRESS__) && !COLWEAVE_HAS_ASAN
    SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGSEGV, SIGSYS,
#endif
};

// A disposition that runs `handler` with no other signal blocked.
struct sigaction ActionOf(void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = flags;
  return action;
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

// Ctrl-Z, caught the first time the terminal is taken raw.
void CatchStopOnce() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  CatchUnlessIgnored(SIGTSTP, ActionOf(StopWithTerminalBack));
}

// Every key as typed and no echo; with kAsBytes no signals either, and
// Ctrl-C is a byte.
void MakeRaw(struct termios* mode, SignalKeys keys) {
  mode->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  if (keys == SignalKeys::kAsBytes)
    mode->c_lflag &= ~static_cast<tcflag_t>(ISIG);
  mode->c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
  mode->c_cc[VMIN] = 1;
  mode->c_cc[VTIME] = 0;
}

// A report that cannot be thrown for lack of memory, for its exception
// too, ends the program here: the hidden names go, the terminal gets its
// modes back, the report is shown and the status is a failure's. The
// output's new file, unnamed, goes with the process. With memory left the
// end is another program fault, and takes the usual way.
[[noreturn]] void EndForLackOfMemory() {
  // Kept where the compiler must look: an allocation freed unused may be
  // taken away, and its answer taken for granted.
  void* volatile probe = std::malloc(256);
  if (probe != nullptr) {
    std::free(probe);
    if (g_former_terminate != nullptr) g_former_terminate();
    std::abort();
  }
  CleanUpForAbruptEnd();
  for (const auto& [fd, text] : {std::pair{g_console_fd, g_no_memory_report},
                                 std::pair{STDERR_FILENO, g_no_memory_line}}) {
    posix::WriteAll(fd, text.data(), text.size());
  }
  ::_exit(1);
}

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
  const std::terminate_handler former = std::set_terminate(EndForLackOfMemory);
  if (former != EndForLackOfMemory) g_former_terminate = former;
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

void PosixProcess::CatchInterrupts() {
  g_interrupted = 0;
  // No SA_RESTART: a call that waits returns, and the run ends there.
  CatchUnlessIgnored(SIGINT, ActionOf(NoteInterrupt));
}

void PosixProcess::IgnoreBrokenPipes() {
  static bool ignored = false;
  if (ignored) return;
  ignored = true;
  const struct sigaction ignore = ActionOf(SIG_IGN);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool PosixProcess::InterruptNoted() { return g_interrupted != 0; }

void PosixProcess::EndByBrokenPipe() {
  CleanUpForAbruptEnd();
  const struct sigaction die = ActionOf(SIG_DFL);
  ::sigaction(SIGPIPE, &die, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);  // not reached: the raise ends the process
}

Process::Wait PosixProcess::WaitUntilReady(int fd, bool write,
                                           int milliseconds) {
  // SIGINT is held back from the test of its flag until the wait has
  // begun, and ppoll lets it in and begins the wait in one step: a Ctrl-C
  // that comes just after the test breaks the wait off all the same.
  sigset_t interrupt;
  sigset_t open_mask;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::sigprocmask(SIG_BLOCK, &interrupt, &open_mask);
  struct pollfd wanted = {fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  timespec limit = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  Wait result = Wait::Ready;
  for (;;) {
    if (g_interrupted) {
      result = Wait::Interrupted;
      break;
    }
    const int ready =
        ::ppoll(&wanted, 1, milliseconds < 0 ? nullptr : &limit, &open_mask);
    if (ready == 0) result = Wait::TimedOut;
    // Another signal's handler (a stop and a start again) waits anew; any
    // other failure is left to the call that follows to report.
    if (ready >= 0 || errno != EINTR) break;
  }
  ::sigprocmask(SIG_SETMASK, &open_mask, nullptr);
  return result;
}

void PosixProcess::SetLackOfMemoryReport(std::string_view report,
                                         std::string_view error_line) {
  g_no_memory_report = report;
  g_no_memory_line = error_line;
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

int PosixProcess::console_fd() const { return g_console_fd; }

void PosixProcess::MoveConsoleToStandardError() {
  g_console_fd = STDERR_FILENO;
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

HiddenName* PosixProcess::NoteHiddenName(int folder, std::string_view name) {
  if (name.size() >= sizeof(HiddenName::name)) return nullptr;
  for (HiddenName& slot : g_hidden) {
    if (slot.held) continue;
    CatchEndingSignals();
    slot.folder = folder;
    std::memcpy(slot.name, name.data(), name.size());
    slot.name[name.size()] = '\0';
    slot.held = 1;  // the name may be made from here on
    return &slot;
  }
  return nullptr;
}

void PosixProcess::ForgetHiddenName(HiddenName* slot) {
  if (slot != nullptr) slot->held = 0;
}

unsigned PosixProcess::FileCreationMask() {
  static int mask = -1;
  if (mask < 0) {
    mask = static_cast<int>(::umask(0));
    ::umask(static_cast<mode_t>(mask));
  }
  return static_cast<unsigned>(mask);
}

void PosixProcess::CatchEndingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction action = ActionOf(CleanUpAndDie);
  sigfillset(&action.sa_mask);
  auto catch_one = [&](int signal_number) {
    struct sigaction former {};
    ::sigaction(signal_number, &action, &former);
    if (former.sa_handler != SIG_DFL) {
      // Ignored when the program started (in the background, under nohup),
      // or taken by the program for a pipe: it stays so.
      ::sigaction(signal_number, &former, nullptr);
    }
  };
  for (int signal_number : kEndingSignals) catch_one(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    catch_one(signal_number);
  }
}

bool PosixProcess::TakeTerminalRaw(SignalKeys keys) {
  struct termios mode;
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return false;
  CatchStopOnce();
  CatchEndingSignals();
  g_terminal_mode = mode;
  g_terminal_mode_changed = 1;
  MakeRaw(&mode, keys);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  return true;
}

void PosixProcess::TakeSignalKeys() {
  if (!g_terminal_mode_changed) return;
  struct termios mode = g_terminal_mode;
  MakeRaw(&mode, SignalKeys::kAsBytes);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void PosixProcess::GiveTerminalBack(int when) {
  if (!g_terminal_mode_changed) return;
  ::tcsetattr(STDIN_FILENO, when, &g_terminal_mode);
  g_terminal_mode_changed = 0;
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

bool TryAgain(int error) { return error == EINTR && !g_interrupted; }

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
