#ifndef COLWEAVE_TESTS_TEST_SUPPORT_H_
#define COLWEAVE_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "base/run_end.h"
#include "escaped.h"
#include "fake_file_system.h"
#include "fake_terminal.h"
#include "files/channel_table.h"

namespace colweave {

// A temporary directory on the real file system, removed with everything
// in it.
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

// The files of a FakeFileSystem, named as a folder's: Path gives the absolute
// name the program is handed for a name in the working directory.
class FakeFolder {
 public:
  explicit FakeFolder(FakeFileSystem& files) : files_(files) {}

  std::string Path(const std::string& name) const { return "/work/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    files_.WriteFile(Path(name), bytes);
  }
  std::string Read(const std::string& name) const {
    return files_.ReadFile(Path(name));
  }
  bool Exists(const std::string& name) const {
    return files_.Exists(Path(name));
  }

 private:
  FakeFileSystem& files_;
};

// Makes `path` the working directory for as long as it lives, then goes
// back to the one before: for a whole run on the real file system.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::string previous_;
};

// Runs `body`, which must end the run with `kind` (and `code` for a
// failure).
void ExpectEnd(EndKind kind, FailureCode code,
               const std::function<void()>& body);
inline void ExpectFailure(FailureCode code, const std::function<void()>& body) {
  ExpectEnd(EndKind::Failure, code, body);
}

inline constexpr FailureLocation kTestSite{0x1234, 0x5678};

// The program's ways to read and write a line, by channel number.
inline bool ReadNextLine(ChannelTable& channels, int channel, size_t width) {
  return channels.Reader(channel, kTestSite)
      .NextLine(width, kTestSite, kTestSite);
}
inline std::string_view CurrentLine(ChannelTable& channels, int channel) {
  return channels.Reader(channel, kTestSite).CurrentLine();
}
inline void WriteLine(ChannelTable& channels, int channel,
                      std::string_view text) {
  BlockWriter& writer = channels.Writer(channel, kTestSite);
  char* line = writer.LineRoom();
  if (!text.empty()) std::memcpy(line, text.data(), text.size());
  writer.EndLine(text.size(), kTestSite);
}

}  // namespace colweave

#endif  // COLWEAVE_TESTS_TEST_SUPPORT_H_
