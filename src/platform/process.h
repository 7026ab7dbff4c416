#ifndef COLWEAVE_PLATFORM_PROCESS_H_
#define COLWEAVE_PLATFORM_PROCESS_H_

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace colweave {

// A standard handle as the program was started with it: `closed` when it
// was started without one, else what is behind it.
struct StandardHandle {
  bool closed = false;
  NodeInfo node;
};

// The process, as the program sees it: the standard handles it was
// started with, the signals of the run (the user's Ctrl-C among them),
// every wait that a Ctrl-C breaks off, the end for lack of memory and the
// environment. It is the one owner of that state: the file system and the
// terminal are given it, and neither keeps any of it. Abstract so that
// the unit tests can answer from memory and choose where a Ctrl-C lands.
class Process {
 public:
  virtual ~Process() = default;

  // Standard handle `fd` (0, 1 or 2), looked at once. One the program was
  // started without is opened on /dev/null (standard output and input;
  // standard error stays closed), so that its text goes nowhere, its
  // reads find an end, and no file takes its number.
  virtual StandardHandle LookAtStandardHandle(int fd) = 0;

  // Signals for the run. CatchInterrupts notes Ctrl-C (SIGINT) instead of
  // dying of it, so that the run ends with its break end. IgnoreBrokenPipes
  // comes before the first write to a pipe: a write whose reader has gone
  // then fails with its cause instead of ending the program. Every signal
  // whose default action ends the program keeps that action, but first
  // removes the new files' hidden names and gives a terminal whose modes
  // the program changed its saved modes back. A signal the program was
  // started with ignored stays ignored. The dispositions last until the
  // process exits.
  virtual void CatchInterrupts() = 0;
  virtual void IgnoreBrokenPipes() = 0;
  // Whether the user's Ctrl-C has come since CatchInterrupts.
  virtual bool InterruptNoted() = 0;
  // Ends the process as SIGPIPE's default action ends it, the hidden names
  // removed and the terminal given back first, for a run whose output's
  // reader has gone. Returns only where the process is a test's.
  virtual void EndByBrokenPipe() = 0;

  // Waits until `fd` can be read (or written, with `write`) without
  // waiting, or is at its end or failed; `milliseconds` at most, or for
  // as long as it takes when negative. Ready when it can, TimedOut when
  // the time ran out first, Interrupted when the user's Ctrl-C came
  // before the wait or during it: a Ctrl-C is never lost between a test
  // of it and the wait.
  enum class Wait { Ready, TimedOut, Interrupted };
  [[nodiscard]] virtual Wait WaitUntilReady(int fd, bool write,
                                            int milliseconds = -1) = 0;

  // The end of a run whose report could not be made for lack of memory:
  // `report` is what the console shows then and `error_line` what
  // standard error does; both must last until they are replaced.
  virtual void SetLackOfMemoryReport(std::string_view report,
                                     std::string_view error_line) = 0;
  // What the console has gathered and not yet written: shown before that
  // report. It must last as long as the console.
  virtual void NoteHeldConsoleText(const std::string* held) = 0;

  // The value of an environment variable, empty when unset.
  virtual std::string Environment(const char* name) = 0;
  // The absolute path of the running program's file, links resolved;
  // empty when the system does not tell.
  virtual std::string ProgramPath() = 0;
};

// The process exit, kept beside the other system calls.
[[noreturn]] void ExitProcess(int status);

}  // namespace colweave

#endif  // COLWEAVE_PLATFORM_PROCESS_H_
