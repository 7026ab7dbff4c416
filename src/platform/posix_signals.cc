// The process on POSIX, its signals: the state the signal handlers see,
// the signal dispositions and the terminal's modes, the hidden names of
// new files, the waits a Ctrl-C breaks off, and the end for lack of
// memory.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/posix_process.h"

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

HiddenName g_hidden[4];

// The terminal modes to give back when a signal ends the program while key
// entry or the exit pause has the terminal raw.
struct termios g_terminal_mode;
volatile sig_atomic_t g_terminal_mode_changed = 0;

// The report for an end for lack of memory, and its line on standard
// error, as the program gives them.
std::string_view g_no_memory_report;
const std::string* g_held_console_text = nullptr;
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

// Gives `signal_number` its default action, lets it through and raises
// it: the program ends, or stops, as that signal ends or stops it.
void RaiseWithDefaultAction(int signal_number) {
  struct sigaction fallback {};
  sigemptyset(&fallback.sa_mask);
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &fallback, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
}

// Installed with every signal blocked while it runs, so that a second
// signal waits until the clean-up is done; then the signal's own default
// action ends the program.
void CleanUpAndDie(int signal_number) {
  CleanUpForAbruptEnd();
  RaiseWithDefaultAction(signal_number);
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
  RaiseWithDefaultAction(signal_number);  // the job stops here, until SIGCONT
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
  // The console's gathered lines come first, as they would have been
  // written; the string is only read, within the room it took at the start.
  const std::string_view held = g_held_console_text != nullptr
                                    ? std::string_view(*g_held_console_text)
                                    : std::string_view();
  for (const auto& [fd, text] : {std::pair{g_console_fd, held},
                                 std::pair{g_console_fd, g_no_memory_report},
                                 std::pair{STDERR_FILENO, g_no_memory_line}}) {
    posix::WriteAll(fd, text.data(), text.size());
  }
  ::_exit(1);
}

}  // namespace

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
  RaiseWithDefaultAction(SIGPIPE);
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

void PosixProcess::NoteHeldConsoleText(const std::string* held) {
  g_held_console_text = held;
}

int PosixProcess::console_fd() const { return g_console_fd; }

void PosixProcess::MoveConsoleToStandardError() {
  g_console_fd = STDERR_FILENO;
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

namespace posix {

bool TryAgain(int error) { return error == EINTR && !g_interrupted; }
void InstallEndForLackOfMemory() {
  const std::terminate_handler former = std::set_terminate(EndForLackOfMemory);
  if (former != EndForLackOfMemory) g_former_terminate = former;
}

}  // namespace posix

}  // namespace colweave
