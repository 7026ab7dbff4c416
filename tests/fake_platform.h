#ifndef COLWEAVE_TESTS_FAKE_PLATFORM_H_
#define COLWEAVE_TESTS_FAKE_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace colweave {

// A platform that answers every call from memory, as a file system held
// in a map and a console held in strings, with faults from tables: every
// case runs the same for any user on any machine, and "the name changed
// between two calls" is a deterministic step. The kernel's own answers are
// the end-to-end tests' business.
//
// The file system has a root, a working directory (/work, where relative
// names start), directories, regular files, hard links (two names for one
// file), symbolic links and the devices /dev/null and /dev/full. Modes are
// one bit: a file is read-only or not, and a read-only file can be opened
// for writing only by root (`as_root`); a folder may be shared, sticky
// and writable by all, as /tmp is. Every node has an owner, the run's user
// unless a test sets another. New files are unnamed until they take a
// name, or have hidden names where `unnamed_files` is false.
class FakePlatform : public Platform {
 public:
  FakePlatform();

  // The file system, by names relative to the working directory or
  // absolute. Writing a file makes the directories on its way.
  void WriteFile(const std::string& path, const std::string& bytes);
  std::string ReadFile(const std::string& path) const;
  bool Exists(const std::string& path) const;
  void MakeDirectory(const std::string& path);
  void Remove(const std::string& path);
  void HardLink(const std::string& existing, const std::string& name);
  void SymbolicLink(const std::string& target, const std::string& name);
  void SetReadOnly(const std::string& path, bool read_only = true);
  // A folder with the sticky bit that every user may write.
  void MakeSharedFolder(const std::string& path);
  // The owner of what `path` itself is (a link is not followed).
  void SetOwner(const std::string& path, uint32_t owner);
  // The names in a folder, in byte order: where a test sees that no
  // hidden name is left.
  std::vector<std::string> NamesIn(const std::string& path) const;
  uint32_t user = 1000;  // the run's user when not `as_root`
  // The working directory is removed: relative names lead nowhere.
  void RemoveWorkingDirectory() { working_directory_removed_ = true; }
  bool as_root = false;

  // The console: standard output goes into `out` (a SCRN: channel too),
  // standard input comes from `in` (for replies and KYBD: channels alike),
  // and neither is a terminal unless `input_is_terminal` or
  // `output_is_terminal` says so.
  std::string out;
  std::string in;
  std::string echoed;  // what key entry echoed to the console
  std::string err;     // standard error
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  // Standard input ends with the user's Ctrl-C instead of its end.
  bool interrupt_after_input = false;
  // The user's Ctrl-C, as the signal handler notes it.
  bool interrupt_noted = false;
  // Standard output as if the program were started without it.
  bool output_missing = false;
  std::map<std::string, std::string> environment;

  // Faults, by the path the program gives: a lookup or an open of a path
  // in these tables fails with its cause; every lock gets `lock_answer`;
  // writes to files and devices fail with `write_cause` once
  // `write_budget` bytes have gone through.
  std::map<std::string, FileCause> stat_faults;
  std::map<std::string, FileCause> open_faults;
  FileCause lock_answer = FileCause::None;
  // The new file beside an output: where it is made, whether the file
  // system has unnamed files, and the faults of making one (any call of
  // MakeNewFile fails with `new_file_fault`) and of taking the name.
  bool unnamed_files = true;
  FileCause new_file_fault = FileCause::None;
  FileCause take_name_fault = FileCause::None;
  FileCause truncate_fault = FileCause::None;
  // Standard input as if the program were started without it.
  bool input_missing = false;
  int64_t write_budget = -1;  // -1: unlimited
  FileCause write_cause = FileCause::NoRoom;
  // Run before every open with the path, and before every read of a file
  // with its name: where a test changes what a name leads to, or a file.
  std::function<void(const std::string& path)> before_open;
  std::function<void(const std::string& name)> before_read;
  int closes = 0;        // descriptors closed so far
  int left_to_exit = 0;  // descriptors left to the exit so far
  // Reads of files: at most `read_piece` bytes each when not 0, as some
  // file systems deliver; and no length shown for an open file when
  // `files_unsized`, as the files of /proc show none.
  size_t read_piece = 0;
  bool files_unsized = false;

  OpenResult Open(const std::string& path, OpenMode mode) override;
  NodeInfo Stat(const std::string& path) override;
  NodeInfo StatDescriptor(int fd) override;
  NodeInfo LinkInfo(const std::string& path) override;
  FileCause ReadLink(const std::string& path, std::string* target) override;
  uint32_t RunUser() override { return as_root ? 0 : user; }
  OpenResult MakeNewFile(const std::string& directory,
                         const NodeInfo* like) override;
  FileCause TakeName(int fd, const std::string& path, bool replace) override;
  void DropNewFile(int fd) override;
  FileCause Lock(int fd, LockMode mode) override;
  FileCause Truncate(int fd, uint64_t length) override;
  IoResult Read(int fd, char* buffer, size_t size) override;
  IoResult Write(int fd, const char* data, size_t size) override;
  FileCause Close(int fd) override;
  void LeaveToExit(int fd) override;
  FileCause ForEachName(
      const std::string& path,
      const std::function<void(std::string_view name)>& each) override;

  StandardHandle LookAtStandardOutput() override;
  StandardHandle LookAtStandardInput() override;
  StandardHandle LookAtStandardError() override { return {}; }
  bool IsTerminal(int fd) override {
    return (fd == 0 && input_is_terminal) || (fd == 1 && output_is_terminal) ||
           (fd == 2 && error_is_terminal);
  }
  // The console's text, into `out` or, once it moved, into `err`; the
  // user's Ctrl-C stops it when `console_waits` says its reader takes
  // nothing.
  bool WriteConsole(const char* data, size_t size) override {
    if (interrupt_noted && console_waits) return false;
    (console_on_error ? err : out).append(data, size);
    return true;
  }
  void MoveConsoleToStandardError() override { console_on_error = true; }
  int ConsoleDescriptor() override { return console_on_error ? 2 : 1; }
  bool console_on_error = false;
  bool console_waits = false;
  bool error_is_terminal = false;
  bool WriteAnswer(std::string_view text, std::string*) override {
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
  void IgnoreBrokenPipes() override {}
  bool InterruptNoted() override { return interrupt_noted; }
  int discards = 0;  // times the keys typed ahead were dropped
  void DiscardTypedAhead() override { ++discards; }
  void WaitForOneKey() override {}
  void SetLackOfMemoryReport(std::string_view, std::string_view) override {}
  std::string Environment(const char* name) override;
  std::string ProgramPath() override { return "/usr/local/bin/colweave"; }

 private:
  enum class Kind { Directory, Regular, Link, Null, Full };
  struct Node {
    Kind kind = Kind::Regular;
    std::string bytes;  // a file's contents, a link's target
    uint64_t inode = 0;
    bool read_only = false;
    bool shared = false;  // a sticky folder every user may write
    uint32_t owner = 0;
  };
  struct Found {
    FileCause cause = FileCause::None;  // None: `node` is there
    std::string key;                    // the absolute name it has
    std::shared_ptr<Node> node;
  };
  struct OpenFile {
    std::shared_ptr<Node> node;
    std::string key;  // empty for a new file no name leads to
    size_t offset = 0;
    std::string directory;  // a new file's folder, by its key
  };

  // Where `path` leads, following links (the last one too when `follow`).
  Found Resolve(const std::string& path, bool follow = true) const;
  std::shared_ptr<Node> NewNode(Kind kind);
  std::shared_ptr<Node> Put(const std::string& path, Kind kind);
  NodeInfo InfoOf(const Node& node) const;
  // The budget's share of a write of `size` bytes.
  size_t Allowed(size_t size);

  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<int, OpenFile> open_;
  int next_fd_ = 3;
  uint64_t next_inode_ = 100;
  bool working_directory_removed_ = false;
  size_t in_pos_ = 0;
};

}  // namespace colweave

#endif  // COLWEAVE_TESTS_FAKE_PLATFORM_H_
