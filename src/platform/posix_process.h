#ifndef COLWEAVE_PLATFORM_POSIX_PROCESS_H_
#define COLWEAVE_PLATFORM_POSIX_PROCESS_H_

// What the POSIX file system and terminal share, and nothing else uses:
// the state the signal handlers see, the dispositions, the terminal's
// modes, the hidden names of new files, the end for lack of memory, and
// the one place an errno becomes a cause.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>

#include <string_view>

#include "platform/file_system.h"

namespace colweave::posix {

// The user's Ctrl-C, as the handler of SIGINT notes it.
extern volatile sig_atomic_t g_interrupted;
// Where the console's lines go: standard output, or standard error when
// standard output takes the woven lines.
extern int g_console_fd;
// Standard input was free for a file: the program was started without it.
extern bool g_standard_input_missing;

// The hidden names of new files that have not taken their names, removed
// when a signal or the lack of memory ends the program. A slot is in use
// while its descriptor is not -1; its name is written before that is set.
struct HiddenName {
  volatile sig_atomic_t fd = -1;
  char path[PATH_MAX];
};
// The slot of descriptor `fd`, or a free one for -1; nullptr for none.
HiddenName* HiddenNameOf(int fd);

// The handler of SIGINT.
void NoteInterrupt(int signal_number);
// A disposition that runs `handler` with no other signal blocked.
struct sigaction ActionOf(void (*handler)(int), int flags = 0);
// Installs `action` for `signal_number` unless the program was started
// with the signal ignored, which it keeps.
void CatchUnlessIgnored(int signal_number, const struct sigaction& action);
// The signals that end the program remove the hidden names and give the
// terminal back first, from the first call on.
void CatchEndingSignals();
// What the terminal's signal keys do while it is raw: send their signals,
// or come as the bytes they are.
enum class SignalKeys { kSignal, kAsBytes };
// Takes the terminal of standard input raw, keeping its modes for
// GiveTerminalBack and for a signal that ends the program meanwhile.
bool TakeTerminalRaw(SignalKeys keys);
// The signal keys of a terminal taken raw come as bytes from now on.
void TakeSignalKeys();
void GiveTerminalBack(int when);

// The calls whose errors mean something of their own.
enum class FailedCall { Any, Lock };
// The one place an errno becomes a cause. For a lock, a kind the file
// system or kernel does not offer is no failure: the run goes on without
// it; and the record lock refuses with EACCES where another holds it.
FileCause CauseOf(int error, FailedCall call = FailedCall::Any);
// A call that failed with EINTR goes round again, unless the user's
// Ctrl-C was what interrupted it.
bool TryAgain(int error);
// Writes `size` bytes to `fd` as far as the system takes them, going round
// again as TryAgain says; a failure is not told. Safe in a signal handler.
void WriteAll(int fd, const char* data, size_t size);
NodeInfo InfoFromStat(const struct stat& st);
NodeInfo MissingNode(int error);
// A descriptor just opened, moved above the standard handles.
int AboveStandardHandles(int fd);
// An open, retried on EINTR, kept above the standard handles; not begun
// once the user's Ctrl-C has come.
OpenResult OpenRetrying(const char* path, int flags);

// A report that cannot be thrown for lack of memory ends the program with
// the report SetNoMemoryReport gave, and its line on standard error.
void InstallEndForLackOfMemory();
void SetNoMemoryReport(std::string_view report, std::string_view error_line);

}  // namespace colweave::posix

#endif  // COLWEAVE_PLATFORM_POSIX_PROCESS_H_
