#ifndef COLWEAVE_PLATFORM_TERMINAL_H_
#define COLWEAVE_PLATFORM_TERMINAL_H_

#include <cstddef>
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

// The terminal and the process, as the program sees them: the standard
// handles, the console's text, key entry, signals, the exit pause and the
// environment. Abstract so that the unit tests can answer from memory.
// Errors of the console's writes are never the program's business.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Standard handle `fd` (0, 1 or 2). Standard output is looked at once,
  // at the start, and one the program was started without is opened on
  // /dev/null, so that its text goes nowhere; standard input the same
  // way when it is first compared or read, reading as /dev/null does.
  virtual StandardHandle LookAtStandardHandle(int fd) = 0;
  virtual bool IsTerminal(int fd) = 0;
  // The console's lines go to standard output, or to standard error from
  // MoveConsoleToStandardError on, when standard output takes the woven
  // lines. Every failure of their writes is ignored; false only when the
  // user's Ctrl-C came while a write waited for its reader, which then
  // has been given up. Once the Ctrl-C has come, a write that would wait
  // is not begun.
  [[nodiscard]] virtual bool WriteConsole(const char* data, size_t size) = 0;
  virtual void MoveConsoleToStandardError() = 0;
  // The console's descriptor: 1, or 2 once it moved.
  virtual int ConsoleDescriptor() = 0;
  // The answers to --help and --version, which must say when they could
  // not be written: writes all of `text` to standard output, or returns
  // false with the system's own words for why in `why` ("No space left on
  // device"). A closed pipe is such a failure, not the end of the program.
  virtual bool WriteAnswer(std::string_view text, std::string* why) = 0;
  virtual void WriteStandardError(std::string_view text) = 0;
  // The next byte of standard input: 0-255, kEndOfInput, or kInterrupted
  // when the user's Ctrl-C came while it waited.
  static constexpr int kEndOfInput = -1;
  static constexpr int kInterrupted = -3;
  virtual int ReadStandardInputByte() = 0;
  // True when a byte of standard input can be read within `milliseconds`
  // (or the input has ended), false when none comes in that time.
  virtual bool StandardInputReadyWithin(int milliseconds) = 0;

  // Key entry on the console: while it lasts, standard input delivers
  // every key as typed and echoes nothing; the program echoes with
  // EchoToConsole, which writes to the terminal of standard input, so a
  // redirected standard output never sees the typing. The keys that send
  // signals (Ctrl-C among them) still send them until TakeSignalKeys,
  // which makes them keys too: a question written while key entry has
  // begun can still be broken off if its write waits.
  virtual void BeginKeyEntry() = 0;
  virtual void TakeSignalKeys() = 0;
  virtual void EndKeyEntry() = 0;
  virtual void EchoToConsole(const char* data, size_t size) = 0;

  // Signals for the run. CatchInterrupts notes Ctrl-C (SIGINT) instead of
  // dying of it, so that the run ends with its break end. IgnoreBrokenPipes
  // comes before the first write to a pipe: a write whose reader has gone
  // then fails with its cause instead of ending the program. From the
  // first key entry or exit pause on, SIGTSTP gives the terminal its saved
  // modes back while the job is stopped, and the program's own modes again
  // when it goes on; from then, and from the first hidden name a new file
  // gets, every signal whose default action ends the program keeps that
  // action, but first removes the hidden names and gives a terminal whose
  // modes the program changed its saved modes back; a second signal waits
  // until that is done. A signal the program was started with ignored
  // stays ignored. The dispositions last until the process exits.
  virtual void CatchInterrupts() = 0;
  virtual void IgnoreBrokenPipes() = 0;
  // Whether the user's Ctrl-C has come since CatchInterrupts.
  virtual bool InterruptNoted() = 0;

  // Drops the keys typed ahead on the console.
  virtual void DiscardTypedAhead() = 0;
  // The exit pause: with the console raw and silent, waits a moment, drops
  // the keys typed ahead, and waits for one key (Ctrl-C is a key here).
  virtual void WaitForOneKey() = 0;

  // The end of a run whose report could not be made for lack of memory:
  // `report` is what the console shows then and `error_line` what
  // standard error does; both must last until they are replaced.
  virtual void SetLackOfMemoryReport(std::string_view report,
                                     std::string_view error_line) = 0;

  // The value of an environment variable, empty when unset.
  virtual std::string Environment(const char* name) = 0;
  // The absolute path of the running program's file, links resolved;
  // empty when the system does not tell.
  virtual std::string ProgramPath() = 0;
};

// The process exit, kept beside the other system calls.
[[noreturn]] void ExitProcess(int status);

}  // namespace colweave

#endif  // COLWEAVE_PLATFORM_TERMINAL_H_
