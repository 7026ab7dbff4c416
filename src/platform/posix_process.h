#ifndef COLWEAVE_PLATFORM_POSIX_PROCESS_H_
#define COLWEAVE_PLATFORM_POSIX_PROCESS_H_

// The one real process, and what the POSIX file system and terminal share
// beside it: the one place an errno becomes a cause.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/process.h"

namespace colweave {

// The process on POSIX. It owns everything the signal handlers see: the
// user's Ctrl-C, the hidden names of new files that have not taken their
// names, the terminal's saved modes, and the report for an end for lack
// of memory; and it sets the heap up. Its state lives in the process
// itself, not in the object, since a handler must reach it: there is one
// such object, made once, before any other part of the program.
class PosixProcess : public Process {
 public:
  PosixProcess();
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;
  ~PosixProcess() override = default;

  StandardHandle LookAtStandardHandle(int fd) override;
  void CatchInterrupts() override;
  void IgnoreBrokenPipes() override;
  bool InterruptNoted() override;
  void EndByBrokenPipe() override;
  Wait WaitUntilReady(int fd, bool write, int milliseconds = -1) override;
  void SetLackOfMemoryReport(std::string_view report,
                             std::string_view error_line) override;
  void NoteHeldConsoleText(const std::string* held) override;
  std::string Environment(const char* name) override;
  std::string ProgramPath() override;

  // A read of standard input, which may wait for its bytes (a pipe, a
  // terminal): -1 with EINTR when the user's Ctrl-C came before or while
  // it waited, else what read(2) gives.
  ssize_t ReadStandardInput(char* buffer, size_t size);
  // A write to standard output or error (`fd` 1 or 2) of what it takes
  // without waiting for its reader, where that is a pipe or a socket: -1
  // with EAGAIN when it would wait, for WaitUntilReady. Any other kind of
  // file (a terminal, a regular file, a device) takes a plain write(2).
  ssize_t WriteStandardNow(int fd, const char* data, size_t size);

  // Where the console's lines go: standard output, or standard error once
  // standard output takes the woven lines. The end for lack of memory
  // writes its report there.
  int console_fd() const;
  void MoveConsoleToStandardError();

  // A descriptor just opened, moved above the standard handles. The system
  // gives the lowest free number, and 0, 1 or 2 is free only in a program
  // started without that handle: a file there would take the text meant
  // for the handle, or give the reads of it. The file moves up, and
  // /dev/null takes the number, as if the program had been started with
  // it.
  int AboveStandardHandles(int fd);

  // The hidden names of new files that have not taken their names,
  // removed when a signal or the lack of memory ends the program. A slot
  // is held from NoteHiddenName, which comes before the name is made, to
  // ForgetHiddenName; its name lies in the folder of descriptor `folder`.
  // nullptr when no slot is free or the name does not fit one.
  struct HiddenName {
    volatile sig_atomic_t held = 0;
    int folder = -1;  // the folder the name is in
    char name[NAME_MAX + 1] = {};
  };
  HiddenName* NoteHiddenName(int folder, std::string_view name);
  void ForgetHiddenName(HiddenName* slot);

  // The process's file mode creation mask, asked once.
  unsigned FileCreationMask();
  // The signals that end the program remove the hidden names and give the
  // terminal back first, from the first call on; caught the first time
  // there is something to do at such an end, so that a run with neither
  // pays no call for them.
  void CatchEndingSignals();

  // Key entry and the exit pause: the terminal of standard input taken
  // raw, its modes kept for GiveTerminalBack and for a signal that ends
  // the program meanwhile. With SignalKeys::kSignal the keys that send
  // signals still do; TakeSignalKeys makes them bytes from then on. While
  // the terminal is the program's, Ctrl-Z gives it its saved modes back
  // for as long as the job is stopped.
  enum class SignalKeys { kSignal, kAsBytes };
  bool TakeTerminalRaw(SignalKeys keys);
  void TakeSignalKeys();
  void GiveTerminalBack(int when);
};

namespace posix {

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
// The hidden names of new files: ".colweave-BOOT-PID-STAMP-N", BOOT this
// machine's boot id (BootId, 32 hexadecimal digits, "" when the system
// does not tell), PID the run's process, STAMP the moment the name was
// made in clock ticks since the machine started, N a number that makes it
// new. HiddenNameFor makes one for the run of process `run`, false when
// it would not fit or the boot id is not known; MakerHasEnded says of a
// name whether a run on this machine since its last start made it and
// has ended: its process is gone, or the process of its number started
// after the name was made.
const char* BootId();
bool HiddenNameFor(pid_t run, unsigned n, char (&name)[NAME_MAX + 1]);
bool MakerHasEnded(std::string_view name);
// A report that cannot be thrown for lack of memory ends the program with
// the report SetLackOfMemoryReport gave, its line on standard error, the
// hidden names removed and the terminal given back.
void InstallEndForLackOfMemory();

}  // namespace posix

}  // namespace colweave

#endif  // COLWEAVE_PLATFORM_POSIX_PROCESS_H_
