#ifndef COLWEAVE_TESTS_CAPTURE_PLATFORM_H_
#define COLWEAVE_TESTS_CAPTURE_PLATFORM_H_

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "textio/platform.h"

namespace colweave {

// The real file system with a captured console: standard output goes into
// `out`, standard input comes from `in`, neither is a terminal, and the
// signal dispositions are left alone. Writes to files can be made to fail
// after `write_budget` bytes with `write_error`, the way a full disk does.
class CapturePlatform : public PosixPlatform {
 public:
  std::string out;     // everything written to standard output
  std::string in;      // standard input
  std::string echoed;  // what key entry echoed to the console
  bool input_is_terminal = false;
  std::map<std::string, std::string> environment;
  int64_t write_budget = -1;  // -1: unlimited
  int write_error = ENOSPC;
  // Called before every read of a file, with the read's descriptor.
  std::function<void(int fd)> before_read;

  void OpenMissingStandardHandles() override {}
  bool IsTerminal(int fd) override { return fd == 0 && input_is_terminal; }
  void WriteStandardOutput(const char* data, size_t size) override {
    out.append(data, size);
  }
  int ReadStandardInputByte() override {
    if (in_pos_ == in.size()) return kEndOfInput;
    return static_cast<unsigned char>(in[in_pos_++]);
  }
  bool StandardInputReadyWithin(int) override { return in_pos_ < in.size(); }
  void BeginKeyEntry() override {}
  void EndKeyEntry() override {}
  void EchoToConsole(const char* data, size_t size) override {
    echoed.append(data, size);
  }
  void IgnoreInterrupts() override {}
  void RestoreInterrupts() override {}
  void DiscardTypedAhead() override {}
  void WaitForOneKey() override {}
  std::string Environment(const char* name) override {
    auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
  }
  IoResult Read(int fd, char* buffer, size_t size) override {
    if (before_read) before_read(fd);
    return PosixPlatform::Read(fd, buffer, size);
  }
  IoResult Write(int fd, const char* data, size_t size) override;

 private:
  size_t in_pos_ = 0;
};

}  // namespace colweave

#endif  // COLWEAVE_TESTS_CAPTURE_PLATFORM_H_
