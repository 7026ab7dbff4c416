#ifndef COLWEAVE_TESTS_TEST_SUPPORT_H_
#define COLWEAVE_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "escaped.h"
#include "textio/platform.h"
#include "textio/run_end.h"

namespace colweave {

// The real file system with a captured console: standard output goes into
// `out`, standard input comes from `in`, neither is a terminal, and the
// signal dispositions are left alone. Writes to files can be made to fail
// after `write_budget` bytes with `write_error`, the way a full disk does.
class CapturePlatform : public PosixPlatform {
 public:
  std::string out;
  std::string in;
  std::map<std::string, std::string> environment;
  int64_t write_budget = -1;  // -1: unlimited
  int write_error = ENOSPC;
  int writes = 0;

  bool input_is_terminal = false;
  bool IsTerminal(int fd) override { return fd == 0 && input_is_terminal; }
  void WriteStandardOutput(const char* data, size_t size) override {
    out.append(data, size);
  }
  int ReadStandardInputByte() override {
    if (in_pos_ == in.size()) return kEndOfInput;
    return static_cast<unsigned char>(in[in_pos_++]);
  }
  void BeginKeyEntry() override {}
  void EndKeyEntry() override {}
  void EchoToConsole(const char* data, size_t size) override {
    echoed.append(data, size);
  }
  std::string echoed;
  void IgnoreInterrupts() override {}
  void RestoreInterrupts() override {}
  std::string Environment(const char* name) override {
    auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
  }
  IoResult Write(int fd, const char* data, size_t size) override;

 private:
  size_t in_pos_ = 0;
};

// A temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// Runs `body`, which must end the run with `kind` (and `code` for a
// failure).
void ExpectEnd(EndKind kind, FailureCode code,
               const std::function<void()>& body);
inline void ExpectFailure(FailureCode code, const std::function<void()>& body) {
  ExpectEnd(EndKind::Failure, code, body);
}
inline void ExpectStop(const std::function<void()>& body) {
  ExpectEnd(EndKind::Stop, FailureCode::None, body);
}

inline constexpr FailureLocation kTestSite{0x1234, 0x5678};

}  // namespace colweave

#endif  // COLWEAVE_TESTS_TEST_SUPPORT_H_
