#ifndef COLWEAVE_PLATFORM_PLATFORM_H_
#define COLWEAVE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace colweave {

// Why a call to the system failed, in the terms the program reports: the
// POSIX layer maps each errno to one of these, once.
enum class FileCause {
  None,
  MissingPath,     // a directory on the way does not exist, or is a file
  MissingFile,     // the file itself does not exist
  Refused,         // no permission, or a directory where a file was wanted
  Locked,          // another program holds a lock on the file
  NoHandle,        // no free descriptor, in the process or the system
  NoRoom,          // the disk or the quota is full
  ReadOnlyMedium,  // a read-only file system
  DeviceError,     // the device failed (EIO and the like)
  BadName,         // a name too long for the system
  NoDevice,        // no such device behind a special file
  NameTaken,       // another program gave the name a file meanwhile
  PipeClosed,      // the reading end of a pipe written is gone
  OutOfMemory,
  Interrupted,  // the user's Ctrl-C came while the call waited
  Other,
};

// What the file system says a path or descriptor is.
// A Pipe is a FIFO or a socket: a write to it may find its reader gone.
// A Link is a symbolic link, seen only where links are not followed.
enum class NodeKind {
  Missing,
  Regular,
  Directory,
  CharDevice,
  Pipe,
  Link,
  Other
};

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct NodeInfo {
  NodeKind kind = NodeKind::Missing;
  FileIdentity identity;
  // No write permission bit at all: the file is read-only for everyone.
  bool read_only = false;
  // A directory that has been removed (the working directory can be).
  bool removed = false;
  // A regular file's length in bytes.
  uint64_t size = 0;
  // The permission bits, the sticky bit among them (07777), the owner,
  // the group and the number of names the file has.
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint64_t links = 1;
  // Why the lookup failed, when kind is Missing: MissingFile or
  // MissingPath for a name that leads nowhere, any other cause for a
  // lookup the system refused.
  FileCause cause = FileCause::None;
};

// A count of bytes moved, and why the transfer stopped short. A write that
// fails part-way reports both: the bytes the system accepted and why it
// accepted no more.
struct IoResult {
  size_t count = 0;
  FileCause cause = FileCause::None;
};

struct OpenResult {
  int fd = -1;
  FileCause cause = FileCause::None;
  // Opening for writing: the open made the file; false for a file that
  // was there before (and whenever the system cannot tell).
  bool created = false;
};

enum class OpenMode {
  Read,    // an existing file, for reading
  Update,  // an existing file, for writing; never created, never truncated
  // As Update, but a symbolic link as the last part of the path is not
  // followed (the open fails as for a missing directory).
  UpdateNoFollow,
};

enum class LockMode { Shared, Exclusive };

// A standard handle as the program was started with it: `closed` when it
// was started without one, else what is behind it.
struct StandardHandle {
  bool closed = false;
  NodeInfo node;
};

// Every call the program makes to the operating system. Errors come back as
// causes, never as exceptions or errno; EINTR is retried and short writes
// are continued here, except that a call the user's Ctrl-C interrupted
// hands up FileCause::Interrupted. A relative path is looked up from the
// working directory itself, whatever has become of its name. No descriptor
// opened here is ever 0, 1 or 2, where a program started without one of
// its standard handles would otherwise put a file: the file moves above
// them and /dev/null takes the number. Unit tests answer these calls from
// memory and from tables of faults.
//
// An output is made as a new file beside the old one, which takes the
// output's name only once it is complete (MakeNewFile, TakeName): until
// then no name leads to it, so that a run ended any way, by a signal or
// by the system, changes no file.
class Platform {
 public:
  virtual ~Platform() = default;

  // Files. Opening for writing asks for 0666 less the umask on a new file,
  // and tells whether it made the file.
  virtual OpenResult Open(const std::string& path, OpenMode mode) = 0;
  virtual NodeInfo Stat(const std::string& path) = 0;
  virtual NodeInfo StatDescriptor(int fd) = 0;
  // What `path` itself is: a symbolic link there is not followed.
  virtual NodeInfo LinkInfo(const std::string& path) = 0;
  // The text of the symbolic link at `path`.
  virtual FileCause ReadLink(const std::string& path, std::string* target) = 0;
  // The user whose rights the run has.
  virtual uint32_t RunUser() = 0;
  // A new file, open for writing, in `directory`: unnamed where the file
  // system has unnamed files, otherwise under a hidden name of its own,
  // made new. With `like`, the file that it is to replace, it gets that
  // file's permission bits, and its owner and group where they differ
  // from its own; when they cannot be carried over the new file is
  // dropped and the cause is Refused. No other name leads to it until
  // TakeName. A hidden name is removed by DropNewFile, by the end of the
  // process through a signal, and by the end for lack of memory.
  virtual OpenResult MakeNewFile(const std::string& directory,
                                 const NodeInfo* like) = 0;
  // Gives the new file on `fd` the name `path`, in the directory it was
  // made in: over the file that has it when `replace`, else only where no
  // file has it (NameTaken otherwise). It happens whole or not at all: no
  // signal ends the program between its steps. `fd` stays open.
  virtual FileCause TakeName(int fd, const std::string& path, bool replace) = 0;
  // Closes a new file that has not taken a name, and removes its hidden
  // name.
  virtual void DropNewFile(int fd) = 0;
  // Takes both kinds of advisory lock on the whole file, flock and an
  // open-file-description fcntl lock, so that a program using either kind
  // sees it. Never waits: a lock another program holds gives Locked, and
  // a kind the file system does not offer is left out.
  virtual FileCause Lock(int fd, LockMode mode) = 0;
  // Cuts the file on `fd` to `length` bytes.
  virtual FileCause Truncate(int fd, uint64_t length) = 0;
  virtual IoResult Read(int fd, char* buffer, size_t size) = 0;
  virtual IoResult Write(int fd, const char* data, size_t size) = 0;
  virtual FileCause Close(int fd) = 0;
  // Leaves `fd`, a file only read, to the exit of the process, which
  // comes just after and releases it and its locks; if the platform goes
  // first, it closes it.
  virtual void LeaveToExit(int fd) = 0;
  // Calls `each` with every name in a directory but "." and "..", in the
  // order the system keeps them; a name is valid only during its call.
  // `each` may end the run: the directory is closed all the same.
  virtual FileCause ForEachName(
      const std::string& path,
      const std::function<void(std::string_view name)>& each) = 0;

  // Standard handles. Standard output, looked at once at the start; one
  // the program was started without is opened on /dev/null, so that its
  // text goes nowhere.
  virtual StandardHandle LookAtStandardOutput() = 0;
  // Standard input, looked at when it is first compared or read; one the
  // program was started without reads as /dev/null does.
  virtual StandardHandle LookAtStandardInput() = 0;
  // Standard error, once the console's lines go there.
  virtual StandardHandle LookAtStandardError() = 0;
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
  // every key as typed (Ctrl-C included) and echoes nothing; the program
  // echoes with EchoToConsole, which writes to the terminal of standard
  // input, so a redirected standard output never sees the typing.
  virtual void BeginKeyEntry() = 0;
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
  // standard error does; both must last until they are replaced. Until
  // they are given, and after empty ones, they are the start-up report
  // "Out of memory" and its line.
  virtual void SetLackOfMemoryReport(std::string_view report,
                                     std::string_view error_line) = 0;

  // The value of an environment variable, empty when unset.
  virtual std::string Environment(const char* name) = 0;
  // The absolute path of the running program's file, links resolved;
  // empty when the system does not tell.
  virtual std::string ProgramPath() = 0;
};

// The one real implementation.
class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;
  ~PosixPlatform() override;

  OpenResult Open(const std::string& path, OpenMode mode) override;
  NodeInfo Stat(const std::string& path) override;
  NodeInfo StatDescriptor(int fd) override;
  NodeInfo LinkInfo(const std::string& path) override;
  FileCause ReadLink(const std::string& path, std::string* target) override;
  uint32_t RunUser() override;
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
  StandardHandle LookAtStandardError() override;
  bool IsTerminal(int fd) override;
  bool WriteConsole(const char* data, size_t size) override;
  void MoveConsoleToStandardError() override;
  int ConsoleDescriptor() override;
  bool WriteAnswer(std::string_view text, std::string* why) override;
  void WriteStandardError(std::string_view text) override;
  int ReadStandardInputByte() override;
  bool StandardInputReadyWithin(int milliseconds) override;

  void BeginKeyEntry() override;
  void EndKeyEntry() override;
  void EchoToConsole(const char* data, size_t size) override;

  void CatchInterrupts() override;
  void IgnoreBrokenPipes() override;
  bool InterruptNoted() override;

  void DiscardTypedAhead() override;
  void WaitForOneKey() override;

  void SetLackOfMemoryReport(std::string_view report,
                             std::string_view error_line) override;

  std::string Environment(const char* name) override;
  std::string ProgramPath() override;

 private:
  // Held in the object, so that making one takes no memory: a run that
  // has none can still report it.
  int echo_fd_ = -1;  // where the typing is echoed, once known
  // Files only read, whose descriptors the exit releases.
  int left_to_exit_[256] = {};
  size_t left_count_ = 0;
};

// The process exit, kept beside the other system calls.
[[noreturn]] void ExitProcess(int status);

}  // namespace colweave

#endif  // COLWEAVE_PLATFORM_PLATFORM_H_
