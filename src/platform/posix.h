#ifndef COLWEAVE_PLATFORM_POSIX_H_
#define COLWEAVE_PLATFORM_POSIX_H_

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/posix_process.h"
#include "platform/terminal.h"

namespace colweave {

// The one real file system, whose waits and hidden names are `process`'s.
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(PosixProcess& process) : process_(process) {}
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;
  ~PosixFileSystem() override;

  OpenResult Open(const std::string& path, OpenMode mode) override;
  NodeInfo Stat(const std::string& path, Follow follow) override;
  NodeInfo StatDescriptor(int fd) override;
  FileCause ReadLink(const std::string& path, std::string* target) override;
  uint32_t RunUser() override;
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

 private:
  // A new file until it took its name or went: its hidden name, if it has
  // one, the mode it gets when finished, and whether it was closed then.
  struct NewFile {
    int fd = -1;  // -1: the record is free
    PosixProcess::HiddenName* hidden = nullptr;
    uint32_t mode = 0;
    // The mode came with the file: nothing is left to set when it is done.
    bool mode_given = false;
    bool finished = false;
  };
  NewFile* NewFileOf(int fd);

  // An open, retried on EINTR, kept above the standard handles; not begun
  // once the user's Ctrl-C has come.
  OpenResult OpenRetrying(int folder, const char* path, int flags,
                          unsigned mode = 0666);
  // An open for writing of `path` in `folder`, with `extra` flags, that
  // waits as the process waits for a FIFO's reader.
  OpenResult OpenForWriting(int folder, const char* path, int extra);
  // The folder `path`, its parts opened one at a time without following a
  // link, for a kernel without openat2; -1 with errno.
  int WalkWithoutLinks(const std::string& path, int access);
  OpenResult MakeHiddenFile(int folder, NewFile* record);

  PosixProcess& process_;
  NewFile new_files_[4];
  // The FIFOs opened for reading: each read waits for bytes, or for the
  // end, first, since a FIFO that has had no writer yet reads as ended.
  std::bitset<1024> fifo_read_;
  // Held in the object, so that making one takes no memory: a run that
  // has none can still report it. Files only read, whose descriptors the
  // exit releases.
  int left_to_exit_[256] = {};
  size_t left_count_ = 0;
};

// The one real terminal, whose waits and saved modes are `process`'s.
class PosixTerminal : public Terminal {
 public:
  explicit PosixTerminal(PosixProcess& process) : process_(process) {}
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;
  ~PosixTerminal() override;

  bool IsTerminal(int fd) override;
  bool WriteConsole(const char* data, size_t size) override;
  void MoveConsoleToStandardError() override;
  int ConsoleDescriptor() override;
  bool WriteAnswer(std::string_view text, std::string* why) override;
  void WriteStandardError(std::string_view text) override;
  int ReadStandardInputByte() override;
  bool StandardInputReadyWithin(int milliseconds) override;
  void BeginKeyEntry() override;
  void TakeSignalKeys() override;
  void EndKeyEntry() override;
  void EchoToConsole(const char* data, size_t size) override;
  void DiscardTypedAhead() override;
  void WaitForOneKey() override;

 private:
  PosixProcess& process_;
  int echo_fd_ = -1;  // where the typing is echoed, once known
};

}  // namespace colweave

#endif  // COLWEAVE_PLATFORM_POSIX_H_
