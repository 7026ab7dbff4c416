#ifndef COLWEAVE_TEXTIO_PLATFORM_H_
#define COLWEAVE_TEXTIO_PLATFORM_H_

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
  OutOfMemory,
  Interrupted,  // the user's Ctrl-C came while the call waited
  Other,
};

// What the file system says a path or descriptor is.
// A Pipe is a FIFO or a socket: a write to it may find its reader gone.
enum class NodeKind { Missing, Regular, Directory, CharDevice, Pipe, Other };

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
  Write,   // for writing, created when missing, never truncated here
  Create,  // as Write, for a name the lookup found nothing at: the new
           // file is tried first
};

enum class LockMode { Shared, Exclusive };

// Standard output as the program was started with it: `closed` when it
// was started without one, else what is behind it.
struct StandardOutput {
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
class Platform {
 public:
  virtual ~Platform() = default;

  // Files. Opening for writing asks for 0666 less the umask on a new file,
  // and tells whether it made the file.
  virtual OpenResult Open(const std::string& path, OpenMode mode) = 0;
  virtual NodeInfo Stat(const std::string& path) = 0;
  virtual NodeInfo StatDescriptor(int fd) = 0;
  // Takes both kinds of advisory lock on the whole file, flock and an
  // open-file-description fcntl lock, so that a program using either kind
  // sees it. Never waits: a lock another program holds gives Locked, and
  // a kind the file system does not offer is left out.
  virtual FileCause Lock(int fd, LockMode mode) = 0;
  // Cuts the file on `fd` to `length` bytes.
  virtual FileCause Truncate(int fd, uint64_t length) = 0;
  // Should SIGTERM, SIGHUP or SIGQUIT end the program, the file on `fd` is
  // first cut to `length` bytes (ftruncate is safe in a signal handler);
  // `fd` -1 for none. The output is written over its old bytes, and this
  // keeps them from outliving a run that such a signal ends.
  virtual void CutAtFatalSignal(int fd, uint64_t length) = 0;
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
  // text goes nowhere. Writes to standard output ignore every failure.
  virtual StandardOutput LookAtStandardOutput() = 0;
  virtual bool IsTerminal(int fd) = 0;
  virtual void WriteStandardOutput(const char* data, size_t size) = 0;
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
  // when it goes on; from then, and from the first CutAtFatalSignal with a
  // file, SIGTERM, SIGHUP and SIGQUIT keep their default action but first
  // cut that file and give a terminal whose modes the program changed its
  // saved modes back. A signal the program was started with ignored stays
  // ignored. The dispositions last until the process exits.
  virtual void CatchInterrupts() = 0;
  virtual void IgnoreBrokenPipes() = 0;
  // Whether the user's Ctrl-C has come since CatchInterrupts.
  virtual bool InterruptNoted() = 0;

  // Drops the keys typed ahead on the console.
  virtual void DiscardTypedAhead() = 0;
  // The exit pause: with the console raw and silent, waits a moment, drops
  // the keys typed ahead, and waits for one key (Ctrl-C is a key here).
  virtual void WaitForOneKey() = 0;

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
  FileCause Lock(int fd, LockMode mode) override;
  FileCause Truncate(int fd, uint64_t length) override;
  void CutAtFatalSignal(int fd, uint64_t length) override;
  IoResult Read(int fd, char* buffer, size_t size) override;
  IoResult Write(int fd, const char* data, size_t size) override;
  FileCause Close(int fd) override;
  void LeaveToExit(int fd) override;
  FileCause ForEachName(
      const std::string& path,
      const std::function<void(std::string_view name)>& each) override;

  StandardOutput LookAtStandardOutput() override;
  bool IsTerminal(int fd) override;
  void WriteStandardOutput(const char* data, size_t size) override;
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

#endif  // COLWEAVE_TEXTIO_PLATFORM_H_
