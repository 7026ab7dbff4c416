#ifndef COLWEAVE_TESTS_FAKE_TERMINAL_H_
#define COLWEAVE_TESTS_FAKE_TERMINAL_H_

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fake_file_system.h"
#include "platform/terminal.h"

namespace colweave {

// A console held in strings: standard output goes into `out` (a SCRN:
// channel's lines too) and standard error into `err`, standard input comes
// from the process's `in`, and neither is a terminal unless a flag says
// so. The user's Ctrl-C is the process's.
class FakeTerminal : public Terminal {
 public:
  FakeTerminal(FakeProcess& process, FakeFileSystem& files)
      : process_(process) {
    files.standard_output = &out;
  }
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  std::string out;
  std::string err;
  std::string echoed;  // what key entry echoed to the console
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  bool error_is_terminal = false;
  // The console's writes wait for a reader that takes nothing: the user's
  // Ctrl-C gives them up.
  bool console_waits = false;
  bool console_on_error = false;
  size_t largest_console_write = 0;
  int console_writes = 0;
  int discards = 0;  // times the keys typed ahead were dropped
  int pauses = 0;    // exit pauses made
  // How much of `out` was written when key entry last began, took the
  // signal keys and ended.
  std::optional<size_t> key_entry_began;
  std::optional<size_t> signal_keys_taken;
  std::optional<size_t> key_entry_ended;

  bool IsTerminal(int fd) override {
    return (fd == 0 && input_is_terminal) || (fd == 1 && output_is_terminal) ||
           (fd == 2 && error_is_terminal);
  }
  bool WriteConsole(const char* data, size_t size) override {
    if (console_waits && process_.WaitUntilReady(ConsoleDescriptor(), true) ==
                             Process::Wait::Interrupted) {
      return false;
    }
    (console_on_error ? err : out).append(data, size);
    largest_console_write = std::max(largest_console_write, size);
    ++console_writes;
    return true;
  }
  void MoveConsoleToStandardError() override { console_on_error = true; }
  int ConsoleDescriptor() override { return console_on_error ? 2 : 1; }
  bool WriteAnswer(std::string_view text, std::string*) override {
    out.append(text);
    return true;
  }
  void WriteStandardError(std::string_view text) override { err.append(text); }
  int ReadStandardInputByte() override {
    if (process_.interrupted ||
        process_.WaitUntilReady(0, false) == Process::Wait::Interrupted) {
      return kInterrupted;
    }
    return process_.TakeStandardInputByte();
  }
  bool StandardInputReadyWithin(int milliseconds) override {
    return process_.WaitUntilReady(0, false, milliseconds) !=
           Process::Wait::TimedOut;
  }
  void BeginKeyEntry() override { key_entry_began = out.size(); }
  void TakeSignalKeys() override { signal_keys_taken = out.size(); }
  void EndKeyEntry() override { key_entry_ended = out.size(); }
  void EchoToConsole(const char* data, size_t size) override {
    echoed.append(data, size);
  }
  void DiscardTypedAhead() override { ++discards; }
  void WaitForOneKey() override { ++pauses; }

 private:
  FakeProcess& process_;
};

}  // namespace colweave

#endif  // COLWEAVE_TESTS_FAKE_TERMINAL_H_
