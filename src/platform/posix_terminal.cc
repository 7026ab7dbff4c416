// The program's terminal and process calls on POSIX: the standard
// handles, the console, key entry, signals, the pause and the exit.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix.h"
#include "platform/posix_process.h"

namespace colweave {

using posix::ActionOf;
using posix::CatchUnlessIgnored;
using posix::g_console_fd;
using posix::g_interrupted;
using posix::GiveTerminalBack;
using posix::NoteInterrupt;
using posix::OpenRetrying;
using posix::SignalKeys;
using posix::TakeTerminalRaw;
using posix::TryAgain;
using posix::WriteAll;

namespace {

// The moment the exit pause waits before it drops keys typed ahead.
constexpr long kPauseNanoseconds = 100000000;  // 0.1 s
}  // namespace

PosixTerminal::PosixTerminal() {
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

PosixTerminal::~PosixTerminal() {
  if (echo_fd_ > STDERR_FILENO) ::close(echo_fd_);
}

namespace {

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

StandardHandle PosixTerminal::LookAtStandardHandle(int fd) {
  StandardHandle handle;
  if (fd == STDIN_FILENO && posix::g_standard_input_missing) {
    handle.closed = true;
    return handle;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    handle.node = posix::InfoFromStat(st);
    return handle;
  }
  const int error = errno;
  handle.node = posix::MissingNode(error);
  if (error == EBADF) {
    handle.closed = true;
    if (fd != STDERR_FILENO) OpenOnNull(fd);
  }
  return handle;
}

bool PosixTerminal::IsTerminal(int fd) { return ::isatty(fd) == 1; }

namespace {

// Whether `fd` takes a write now without waiting for its reader.
bool WritableNow(int fd) {
  struct pollfd out = {fd, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

}  // namespace

bool PosixTerminal::WriteConsole(const char* data, size_t size) {
  const int fd = g_console_fd;
  size_t done = 0;
  while (done < size) {
    // After the user's Ctrl-C the console's text goes out only as far as
    // its reader takes it without waiting: the break's own "*Break*" too.
    if (g_interrupted && !WritableNow(fd)) return false;
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      if (g_interrupted) return false;
    } else {
      return true;  // a failure of the console is ignored
    }
  }
  return true;
}

void PosixTerminal::MoveConsoleToStandardError() {
  g_console_fd = STDERR_FILENO;
}

int PosixTerminal::ConsoleDescriptor() { return g_console_fd; }

bool PosixTerminal::WriteAnswer(std::string_view text, std::string* why) {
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

void PosixTerminal::WriteStandardError(std::string_view text) {
  WriteAll(STDERR_FILENO, text.data(), text.size());
}

int PosixTerminal::ReadStandardInputByte() {
  for (;;) {
    if (g_interrupted) return kInterrupted;
    unsigned char byte;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    // A read the user's Ctrl-C cut short ends at the top of the loop.
    if (n == 0 || errno != EINTR) return kEndOfInput;
  }
}

bool PosixTerminal::StandardInputReadyWithin(int milliseconds) {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&input, 1, milliseconds);
    if (ready >= 0) return ready > 0;
    // Any other failure, and the user's Ctrl-C, are left to the read that
    // follows to report.
    if (!TryAgain(errno)) return true;
  }
}

void PosixTerminal::BeginKeyEntry() { TakeTerminalRaw(SignalKeys::kSignal); }

void PosixTerminal::TakeSignalKeys() { posix::TakeSignalKeys(); }

void PosixTerminal::EndKeyEntry() { GiveTerminalBack(TCSANOW); }

void PosixTerminal::EchoToConsole(const char* data, size_t size) {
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
  WriteAll(echo_fd_, data, size);
}

void PosixTerminal::CatchInterrupts() {
  g_interrupted = 0;
  // No SA_RESTART: a call that waits returns, and the run ends there.
  CatchUnlessIgnored(SIGINT, ActionOf(NoteInterrupt));
}

void PosixTerminal::IgnoreBrokenPipes() {
  static bool ignored = false;
  if (ignored) return;
  ignored = true;
  const struct sigaction ignore = ActionOf(SIG_IGN);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool PosixTerminal::InterruptNoted() { return g_interrupted != 0; }

void PosixTerminal::DiscardTypedAhead() {
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixTerminal::WaitForOneKey() {
  // Silent from the start, so keys typed during the moment below do not
  // land after the prompt.
  TakeTerminalRaw(SignalKeys::kAsBytes);
  timespec moment = {0, kPauseNanoseconds};
  while (::nanosleep(&moment, &moment) != 0 && errno == EINTR) {
  }
  DiscardTypedAhead();
  unsigned char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  GiveTerminalBack(TCSAFLUSH);
}

void PosixTerminal::SetLackOfMemoryReport(std::string_view report,
                                          std::string_view error_line) {
  posix::SetNoMemoryReport(report, error_line);
}

std::string PosixTerminal::Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string PosixTerminal::ProgramPath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t size = ::readlink("/proc/self/exe", path.data(), path.size());
  if (size <= 0 || static_cast<size_t>(size) >= path.size()) return {};
  path.resize(static_cast<size_t>(size));
  return path;
}

void ExitProcess(int status) { std::_Exit(status); }

}  // namespace colweave
