#ifndef COLWEAVE_TESTS_FAKE_FILE_SYSTEM_H_
#define COLWEAVE_TESTS_FAKE_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_process.h"
#include "platform/file_system.h"

namespace colweave {

// A file system held in a map, with faults from tables: every case runs
// the same for any user on any machine, and "the name changed between two
// calls" is a deterministic step. The kernel's own answers are the
// end-to-end tests' business.
//
// It has a root, a working directory (/work, where relative names start),
// directories, regular files, hard links (two names for one file),
// symbolic links and the devices /dev/null and /dev/full. Modes are one
// bit: a file is read-only or not, and a read-only file can be opened for
// writing only by root (`as_root`); a folder may be shared, sticky and
// writable by all, as /tmp is. Every node has an owner, the run's user
// unless a test sets another. New files are unnamed until they take a
// name, or have hidden names where `unnamed_files` is false. Standard
// input is the process's `in`, read by KYBD: channels here and by replies
// through the fake terminal; its reads wait as the process says, and no
// read or write is begun once the process has the user's Ctrl-C.
//
// Every call is noted in `log`, so that a test can see what a run read,
// opened and named, and what it did not.
class FakeFileSystem : public FileSystem {
 public:
  explicit FakeFileSystem(FakeProcess& process);

  // The file system, by names relative to the working directory or
  // absolute. Writing a file makes the directories on its way.
  void WriteFile(const std::string& path, const std::string& bytes);
  std::string ReadFile(const std::string& path) const;
  bool Exists(const std::string& path) const;
  void MakeDirectory(const std::string& path);
  void Remove(const std::string& path);
  void HardLink(const std::string& existing, const std::string& name);
  void SymbolicLink(const std::string& target, const std::string& name);
  // A FIFO whose writer has written `bytes` and then gone: each read of
  // it waits first, as the process waits, and an open of it for writing
  // waits once, for a reader.
  void MakeFifo(const std::string& path, const std::string& bytes);
  void SetReadOnly(const std::string& path, bool read_only = true);
  // A folder with the sticky bit that every user may write.
  void MakeSharedFolder(const std::string& path);
  // A folder whose names may be added to but not removed or replaced, as
  // an append-only one.
  void FixNames(const std::string& path, bool fixed = true);
  // The hidden names that RemoveLeftovers removes begin so: a run that
  // made one has ended. Every other hidden name is a live run's.
  static constexpr std::string_view kEndedRunsName = ".colweave-ended-";
  // The owner of what `path` itself is (a link is not followed).
  void SetOwner(const std::string& path, uint32_t owner);
  // The names in a folder, in byte order: where a test sees that no
  // hidden name is left.
  std::vector<std::string> NamesIn(const std::string& path) const;
  // The working directory is removed: relative names lead nowhere.
  void RemoveWorkingDirectory() { working_directory_removed_ = true; }
  bool as_root = false;
  uint32_t user = 1000;  // the run's user when not `as_root`

  // Faults, by the path the program gives: a lookup or an open of a path
  // in these tables fails with its cause; every lock gets `lock_answer`;
  // writes to files and devices fail with `write_cause` once
  // `write_budget` bytes have gone through.
  std::map<std::string, FileCause> stat_faults;
  std::map<std::string, FileCause> open_faults;
  FileCause lock_answer = FileCause::None;
  int64_t write_budget = -1;  // -1: unlimited
  FileCause write_cause = FileCause::NoRoom;
  // The new file beside an output: whether the file system has unnamed
  // files, and the faults of making one (any call of MakeNewFile fails
  // with `new_file_fault`), of taking the name and of cutting a file.
  bool unnamed_files = true;
  FileCause new_file_fault = FileCause::None;
  FileCause finish_fault = FileCause::None;
  FileCause take_name_fault = FileCause::None;
  FileCause truncate_fault = FileCause::None;
  FileCause sync_data_fault = FileCause::None;
  FileCause sync_folder_fault = FileCause::None;
  // Run before every open with the path, and before every read of a file
  // with its name: where a test changes what a name leads to, or a file.
  std::function<void(const std::string& path)> before_open;
  std::function<void(const std::string& name)> before_read;
  // Reads of files: at most `read_piece` bytes each when not 0, as some
  // file systems deliver; and no length shown for an open file when
  // `files_unsized`, as the files of /proc show none.
  size_t read_piece = 0;
  bool files_unsized = false;
  // The first descriptor a new open gets: 0 shows that the program takes
  // no descriptor number for an unused one.
  int next_fd = 3;

  // What the run did, by the paths it gave.
  struct AccessLog {
    std::map<std::string, int> opens;      // opens tried, by path
    std::map<std::string, int> reads;      // blocks read, by the file's name
    size_t standard_input_bytes = 0;       // taken by channels
    int standard_input_reads = 0;          // reads of it by channels
    std::vector<std::string> names_taken;  // by new files, in order
    int closes = 0;                        // descriptors closed
    int left_to_exit = 0;                  // descriptors left to the exit
    int folders_closed = 0;                // found by OpenFolder, closed
    int leftover_scans = 0;                // RemoveLeftovers asked
    // What a new file's close did, in order: "sync data", "finish",
    // "name KEY", "sync folder".
    std::vector<std::string> steps;
  };
  AccessLog log;

  OpenResult Open(const std::string& path, OpenMode mode) override;
  NodeInfo Stat(const std::string& path, Follow follow) override;
  NodeInfo StatDescriptor(int fd) override;
  FileCause ReadLink(const std::string& path, std::string* target) override;
  uint32_t RunUser() override { return as_root ? 0 : user; }
  FileCause Lock(int fd, LockMode mode) override;
  OpenResult OpenFolder(const std::string& path) override;
  void CloseFolder(int folder) override;
  NodeInfo StatIn(int folder, const std::string& name) override;
  OpenResult OpenIn(int folder, const std::string& name) override;
  void RemoveLeftovers(int folder) override;
  OpenResult MakeNewFile(int folder, const OldFile* like) override;
  FileCause FinishNewFile(int fd) override;
  FileCause TakeName(int fd, int folder, const std::string& name,
                     bool replace) override;
  FileCause SyncData(int fd) override;
  FileCause SyncFolder(int folder) override;
  IoResult Read(int fd, char* buffer, size_t size) override;
  IoResult Write(int fd, const char* data, size_t size) override;
  FileCause Truncate(int fd, uint64_t length) override;
  FileCause Close(int fd) override;
  void LeaveToExit(int fd) override;
  FileCause ForEachName(
      const std::string& path,
      const std::function<void(std::string_view name)>& each) override;

  // Bytes written to descriptor 1 by a channel (SCRN:, "-"), the fake
  // terminal's to show.
  std::string* standard_output = nullptr;

 private:
  enum class Kind { Directory, Regular, Link, Fifo, Null, Full };
  struct Node {
    Kind kind = Kind::Regular;
    std::string bytes;  // a file's contents, a link's target
    uint64_t inode = 0;
    bool read_only = false;
    bool shared = false;  // a sticky folder every user may write
    bool names_fixed = false;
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
    bool finished = false;  // a new file ready to take its name
  };

  // The key of `name` in the folder open on `folder`, the folder's own for
  // ""; empty when the folder has gone from where it was found.
  std::string KeyIn(int folder, const std::string& name) const;
  // Where `path` leads, following links (the last one too when `follow`).
  Found Resolve(const std::string& path, bool follow = true) const;
  std::shared_ptr<Node> NewNode(Kind kind);
  std::shared_ptr<Node> Put(const std::string& path, Kind kind);
  NodeInfo InfoOf(const Node& node) const;
  // The budget's share of a write of `size` bytes.
  size_t Allowed(size_t size);

  FakeProcess& process_;
  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<int, OpenFile> open_;
  uint64_t next_inode_ = 100;
  bool working_directory_removed_ = false;
};

}  // namespace colweave

#endif  // COLWEAVE_TESTS_FAKE_FILE_SYSTEM_H_
