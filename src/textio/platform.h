#ifndef COLWEAVE_TEXTIO_PLATFORM_H_
#define COLWEAVE_TEXTIO_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace colweave {

// What the file system says a path or descriptor is.
enum class NodeKind { Missing, Regular, Directory, CharDevice, Other };

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct NodeInfo {
  NodeKind kind = NodeKind::Missing;
  FileIdentity identity;
  int error = 0;  // errno when kind is Missing
};

// A count of bytes moved, or the errno that stopped the transfer. A write
// that fails part-way reports both: the bytes the system accepted and why
// it accepted no more.
struct IoResult {
  size_t count = 0;
  int error = 0;
};

struct OpenResult {
  int fd = -1;
  int error = 0;
};

// Every call the program makes to the operating system. Errors come back as
// errno values, never as exceptions; EINTR is retried and short writes are
// continued here, so callers see only real answers. Tests derive from
// PosixPlatform to capture the console or to inject faults.
class Platform {
 public:
  virtual ~Platform() = default;

  // Files. OpenForWrite truncates an existing file; with `create` it makes a
  // missing one (mode 0666 less the umask).
  virtual OpenResult OpenForRead(const std::string& path) = 0;
  virtual OpenResult OpenForWrite(const std::string& path, bool create) = 0;
  virtual IoResult Read(int fd, char* buffer, size_t size) = 0;
  virtual IoResult Write(int fd, const char* data, size_t size) = 0;
  virtual int Close(int fd) = 0;
  virtual NodeInfo Stat(const std::string& path) = 0;
  virtual NodeInfo StatDescriptor(int fd) = 0;
  // The names in a directory, without "." and "..". False when it cannot be
  // read.
  virtual bool ListDirectory(const std::string& path,
                             std::vector<std::string>* names) = 0;
  virtual std::string CurrentDirectory() = 0;

  // Standard handles. A handle the program was started without is opened
  // on /dev/null, so that no file opened later can take its number and
  // receive the console's text. Writes to standard output ignore every
  // failure.
  virtual void OpenMissingStandardHandles() = 0;
  virtual bool IsTerminal(int fd) = 0;
  virtual void WriteStandardOutput(const char* data, size_t size) = 0;
  // The next byte of standard input: 0-255, or kEndOfInput.
  static constexpr int kEndOfInput = -1;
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

  // Ctrl-C and broken pipes: IgnoreInterrupts saves the former
  // dispositions and ignores SIGINT and SIGPIPE; RestoreInterrupts gives
  // the former ones back.
  virtual void IgnoreInterrupts() = 0;
  virtual void RestoreInterrupts() = 0;

  // Drops the keys typed ahead on the console.
  virtual void DiscardTypedAhead() = 0;
  // The exit pause: with the console raw and silent, waits a moment, drops
  // the keys typed ahead, and waits for one key (Ctrl-C is a key here).
  virtual void WaitForOneKey() = 0;

  // The value of an environment variable, empty when unset.
  virtual std::string Environment(const char* name) = 0;
};

// The one real implementation.
class PosixPlatform : public Platform {
 public:
  PosixPlatform() = default;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;
  ~PosixPlatform() override;

  OpenResult OpenForRead(const std::string& path) override;
  OpenResult OpenForWrite(const std::string& path, bool create) override;
  IoResult Read(int fd, char* buffer, size_t size) override;
  IoResult Write(int fd, const char* data, size_t size) override;
  int Close(int fd) override;
  NodeInfo Stat(const std::string& path) override;
  NodeInfo StatDescriptor(int fd) override;
  bool ListDirectory(const std::string& path,
                     std::vector<std::string>* names) override;
  std::string CurrentDirectory() override;

  void OpenMissingStandardHandles() override;
  bool IsTerminal(int fd) override;
  void WriteStandardOutput(const char* data, size_t size) override;
  int ReadStandardInputByte() override;
  bool StandardInputReadyWithin(int milliseconds) override;

  void BeginKeyEntry() override;
  void EndKeyEntry() override;
  void EchoToConsole(const char* data, size_t size) override;

  void IgnoreInterrupts() override;
  void RestoreInterrupts() override;

  void DiscardTypedAhead() override;
  void WaitForOneKey() override;

  std::string Environment(const char* name) override;

 private:
  struct Saved;
  Saved* saved_ = nullptr;
};

// The process exit, kept beside the other system calls.
[[noreturn]] void ExitProcess(int status);

}  // namespace colweave

#endif  // COLWEAVE_TEXTIO_PLATFORM_H_
