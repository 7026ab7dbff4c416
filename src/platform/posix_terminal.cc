// The program's terminal calls on POSIX: the console, the answers, the
// reply's bytes, key entry and the pause.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/posix.h"
#include "platform/posix_process.h"

namespace colweave {

using posix::WriteAll;
using SignalKeys = PosixProcess::SignalKeys;

namespace {

// The moment the exit pause waits before it drops keys typed ahead.
constexpr long kPauseNanoseconds = 100000000;  // 0.1 s

// Whether `fd` takes a write now without waiting for its reader.
bool WritableNow(int fd) {
  struct pollfd out = {fd, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

}  // namespace

PosixTerminal::~PosixTerminal() {
  if (echo_fd_ > STDERR_FILENO) ::close(echo_fd_);
}

bool PosixTerminal::IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool PosixTerminal::WriteConsole(const char* data, size_t size) {
  const int fd = process_.console_fd();
  // A pipe's reader may hold a write back: the write takes what fits
  // without waiting, and the wait for room is the process's, which a
  // Ctrl-C breaks off.
  const bool pipe =
      process_.LookAtStandardHandle(fd).node.kind == NodeKind::Pipe;
  size_t done = 0;
  while (done < size) {
    // After the user's Ctrl-C the console's text goes out only as far as
    // its reader takes it without waiting: the break's own "*Break*" too.
    if (!pipe && process_.InterruptNoted() && !WritableNow(fd)) return false;
    const ssize_t n = process_.WriteStandardNow(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (process_.WaitUntilReady(fd, true) == Process::Wait::Interrupted) {
        return false;
      }
    } else if (n < 0 && errno == EINTR) {
      if (process_.InterruptNoted()) return false;
    } else {
      return true;  // a failure of the console is ignored
    }
  }
  return true;
}

void PosixTerminal::MoveConsoleToStandardError() {
  process_.MoveConsoleToStandardError();
}

int PosixTerminal::ConsoleDescriptor() { return process_.console_fd(); }

bool PosixTerminal::WriteAnswer(std::string_view text, std::string* why) {
  // A reader that has gone away gives EPIPE here instead of the signal.
  process_.IgnoreBrokenPipes();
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
    if (process_.InterruptNoted()) return kInterrupted;
    char byte;
    ssize_t n = process_.ReadStandardInput(&byte, 1);
    if (n == 1) return static_cast<unsigned char>(byte);
    // A read the user's Ctrl-C cut short ends at the top of the loop.
    if (n == 0 || errno != EINTR) return kEndOfInput;
  }
}

bool PosixTerminal::StandardInputReadyWithin(int milliseconds) {
  // The user's Ctrl-C, and any failure, are left to the read that follows
  // to report.
  return process_.WaitUntilReady(STDIN_FILENO, false, milliseconds) !=
         Process::Wait::TimedOut;
}

void PosixTerminal::BeginKeyEntry() {
  process_.TakeTerminalRaw(SignalKeys::kSignal);
}

void PosixTerminal::TakeSignalKeys() { process_.TakeSignalKeys(); }

void PosixTerminal::EndKeyEntry() { process_.GiveTerminalBack(TCSANOW); }

void PosixTerminal::EchoToConsole(const char* data, size_t size) {
  if (echo_fd_ < 0) {
    echo_fd_ = STDIN_FILENO;
    // A terminal opened for reading only ("< /dev/tty") cannot take the
    // echo on its own descriptor; the same terminal opened for writing
    // can.
    int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    const char* name = ::ttyname(STDIN_FILENO);
    if (flags != -1 && (flags & O_ACCMODE) == O_RDONLY && name != nullptr) {
      const int terminal = process_.AboveStandardHandles(
          ::open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY));
      if (terminal >= 0) echo_fd_ = terminal;
    }
  }
  WriteAll(echo_fd_, data, size);
}

void PosixTerminal::DiscardTypedAhead() {
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixTerminal::WaitForOneKey() {
  // Silent from the start, so keys typed during the moment below do not
  // land after the prompt.
  process_.TakeTerminalRaw(SignalKeys::kAsBytes);
  timespec moment = {0, kPauseNanoseconds};
  while (::nanosleep(&moment, &moment) != 0 && errno == EINTR) {
  }
  DiscardTypedAhead();
  unsigned char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  process_.GiveTerminalBack(TCSAFLUSH);
}

}  // namespace colweave
