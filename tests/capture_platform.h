#ifndef COLWEAVE_TESTS_CAPTURE_PLATFORM_H_
#define COLWEAVE_TESTS_CAPTURE_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "textio/platform.h"

namespace colweave {

// The real file system with a captured console: standard output goes into
// `out`, standard input comes from `in`, neither is a terminal, and the
// signal dispositions are left alone.
//
// Faults answer calls from tables instead of the system, so that every
// cause runs as any user on any machine: a path in `stat_faults` or
// `open_faults` fails with its cause, `lock_answer` is what every lock
// gets, and writes fail with `write_cause` once `write_budget` bytes have
// gone through. `before_open` runs before every open, where a test can
// change what a name leads to between the lookup and the open.
class CapturePlatform : public PosixPlatform {
 public:
  std::string out;     // everything written to standard output
  std::string in;      // standard input
  std::string echoed;  // what key entry echoed to the console
  bool input_is_terminal = false;
  // Standard input ends with the user's Ctrl-C instead of its end.
  bool interrupt_after_input = false;
  // The user's Ctrl-C, as the signal handler notes it.
  bool interrupt_noted = false;
  std::map<std::string, std::string> environment;

  std::map<std::string, FileCause> stat_faults;
  std::map<std::string, FileCause> open_faults;
  FileCause lock_answer = FileCause::None;
  int64_t write_budget = -1;  // -1: unlimited
  FileCause write_cause = FileCause::NoRoom;
  std::function<void(const std::string& path)> before_open;
  // Called before every read of a file, with the read's descriptor.
  std::function<void(int fd)> before_read;
  // Descriptors closed so far.
  int closes = 0;

  // Standard output as if the program were started without it.
  bool output_missing = false;
  MissingHandles OpenMissingStandardHandles() override {
    MissingHandles missing;
    missing.output = output_missing;
    return missing;
  }
  bool IsTerminal(int fd) override { return fd == 0 && input_is_terminal; }
  void WriteStandardOutput(const char* data, size_t size) override {
    out.append(data, size);
  }
  // When set, an answer to --help or --version fails with these words.
  std::string answer_refused;
  std::string err;  // everything written to standard error
  bool WriteAnswer(std::string_view text, std::string* why) override {
    if (!answer_refused.empty()) {
      *why = answer_refused;
      return false;
    }
    out.append(text);
    return true;
  }
  void WriteStandardError(std::string_view text) override { err.append(text); }
  int ReadStandardInputByte() override;
  bool StandardInputReadyWithin(int) override { return in_pos_ < in.size(); }
  void BeginKeyEntry() override {}
  void EndKeyEntry() override {}
  void EchoToConsole(const char* data, size_t size) override {
    echoed.append(data, size);
  }
  void CatchInterrupts() override {}
  bool InterruptNoted() override { return interrupt_noted; }
  void DiscardTypedAhead() override {}
  void WaitForOneKey() override {}
  std::string Environment(const char* name) override {
    auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
  }

  OpenResult Open(const std::string& path, OpenMode mode) override;
  NodeInfo Stat(const std::string& path) override;
  FileCause Lock(int fd, LockMode mode) override;
  IoResult Read(int fd, char* buffer, size_t size) override;
  IoResult Write(int fd, const char* data, size_t size) override;
  FileCause Close(int fd) override {
    ++closes;
    return PosixPlatform::Close(fd);
  }

 private:
  size_t in_pos_ = 0;
};

}  // namespace colweave

#endif  // COLWEAVE_TESTS_CAPTURE_PLATFORM_H_
