// What the POSIX file system and terminal share: the state the signal
// handlers see, the signal dispositions and the terminal's modes, the
// hidden names of new files, the end for lack of memory, and the one place
// an errno becomes a cause.
#include "platform/posix_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string_view>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COLWEAVE_HAS_ASAN 1
#endif
#endif
#ifndef COLWEAVE_HAS_ASAN
#define COLWEAVE_HAS_ASAN 0
#endif

namespace colweave::posix {

volatile sig_atomic_t g_interrupted = 0;
int g_console_fd = STDOUT_FILENO;
bool g_standard_input_missing = false;

namespace {

HiddenName g_hidden[4];

// The terminal modes to give back when a signal ends the program while key
// entry or the exit pause has the terminal raw.
struct termios g_terminal_mode;
volatile sig_atomic_t g_terminal_mode_changed = 0;

// The report for an end for lack of memory, and its line on standard
// error, as the program gives them.
std::string_view g_no_memory_report;
std::string_view g_no_memory_line;

std::terminate_handler g_former_terminate = nullptr;

}  // namespace

void NoteInterrupt(int /*signal*/) { g_interrupted = 1; }

namespace {

// What every end that is not the program's own must do first: no hidden
// name outlives the program, and the terminal gets its modes back. Only
// calls that are safe in a signal handler.
void CleanUpForAbruptEnd() {
  for (HiddenName& hidden : g_hidden) {
    if (hidden.fd >= 0) {
      (void)::unlink(hidden.path);
      hidden.fd = -1;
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

}  // namespace

// A disposition that runs `handler` with no other signal blocked.
struct sigaction ActionOf(void (*handler)(int), int flags) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = flags;
  return action;
}

namespace {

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

}  // namespace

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
// their handler has removed the hidden names and given the terminal back.
// Caught the first time there is something to do at such an end, so that
// a run with neither pays no call for them.
void CatchEndingSignals() {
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

namespace {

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

}  // namespace

// Takes the terminal of standard input raw, keeping its modes for
// GiveTerminalBack and for a signal that ends the program meanwhile.
bool TakeTerminalRaw(SignalKeys keys) {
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

void TakeSignalKeys() {
  if (!g_terminal_mode_changed) return;
  struct termios mode = g_terminal_mode;
  MakeRaw(&mode, SignalKeys::kAsBytes);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void GiveTerminalBack(int when) {
  if (!g_terminal_mode_changed) return;
  ::tcsetattr(STDIN_FILENO, when, &g_terminal_mode);
  g_terminal_mode_changed = 0;
}

// The one place an errno becomes a cause.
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

// A call that failed with EINTR goes round again, unless the user's
// Ctrl-C was what interrupted it.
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

// A descriptor just opened, kept above the standard handles. The system
// gives the lowest free number, and 0, 1 or 2 is free only in a program
// started without that handle: a file there would take the text meant
// for the handle, or give the reads of it. The file moves up, and
// /dev/null takes the number, as if the program had been started with it.
int AboveStandardHandles(int fd) {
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

HiddenName* HiddenNameOf(int fd) {
  for (HiddenName& hidden : g_hidden) {
    if (hidden.fd == fd) return &hidden;
  }
  return nullptr;
}

namespace {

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
    WriteAll(fd, text.data(), text.size());
  }
  ::_exit(1);
}

}  // namespace

void InstallEndForLackOfMemory() {
  const std::terminate_handler former = std::set_terminate(EndForLackOfMemory);
  if (former != EndForLackOfMemory) g_former_terminate = former;
}

void SetNoMemoryReport(std::string_view report, std::string_view error_line) {
  g_no_memory_report = report;
  g_no_memory_line = error_line;
}

}  // namespace colweave::posix
