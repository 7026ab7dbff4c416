#ifndef COLWEAVE_PLATFORM_TERMINAL_H_
#define COLWEAVE_PLATFORM_TERMINAL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace colweave {

// The terminal, as the program sees it: the console's text, the answers
// to --help and --version, standard error, the reply's bytes, key entry
// and the exit pause. Its waits are the process's (process.h), so that a
// Ctrl-C breaks them off. Abstract so that the unit tests can answer from
// memory. Errors of the console's writes are never the program's business.
class Terminal {
 public:
  virtual ~Terminal() = default;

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

  // Drops the keys typed ahead on the console.
  virtual void DiscardTypedAhead() = 0;
  // The exit pause: with the console raw and silent, waits a moment, drops
  // the keys typed ahead, and waits for one key (Ctrl-C is a key here).
  virtual void WaitForOneKey() = 0;
};

}  // namespace colweave

#endif  // COLWEAVE_PLATFORM_TERMINAL_H_
