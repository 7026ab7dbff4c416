#ifndef COLWEAVE_PLATFORM_FILE_SYSTEM_H_
#define COLWEAVE_PLATFORM_FILE_SYSTEM_H_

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
  FolderGone,      // the output's folder was moved or removed meanwhile
  FileGone,        // the file to be replaced was removed meanwhile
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
  // A folder whose names may be added to but not removed or replaced
  // (append-only or immutable).
  bool names_fixed = false;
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
  OpenResult() = default;
  OpenResult(int opened, FileCause why, bool made = false)
      : fd(opened), cause(why), created(made) {}

  int fd = -1;
  FileCause cause = FileCause::None;
  // Opening for writing: the open made the file; false for a file that
  // was there before (and whenever the system cannot tell).
  bool created = false;
  // What the descriptor is, from Open: kind Missing, with its cause, when
  // the system would not tell.
  NodeInfo node;
};

enum class OpenMode {
  Read,    // an existing file, for reading
  Update,  // an existing file, for writing; never created, never truncated
  // As Update, but a symbolic link as the last part of the path is not
  // followed (the open fails as for a missing directory).
  UpdateNoFollow,
};

enum class LockMode { Shared, Exclusive };

enum class Follow { Links, NoLinks };

// The file system, as the program sees it: every call it makes on files.
// Abstract so that the unit tests can answer from memory and from tables
// of faults. Errors come back as causes, never as exceptions or errno;
// EINTR is retried and short writes are continued here. Once the user's
// Ctrl-C has come, a read or a write is not begun and hands up
// FileCause::Interrupted, so that input and output of any size end at it.
// Every wait, for a pipe's or a device's bytes or room, for a FIFO's other
// end, is the process's, which a Ctrl-C breaks off wherever it lands.
// Descriptor 0 is standard input, read as the process reads it, and 1 is
// standard output, written as the process writes it.
// A relative path is looked up from the working directory itself,
// whatever has become of its name. No descriptor opened here is ever 0, 1
// or 2, where a program started without one of its standard handles
// would otherwise put a file: the file moves above them and /dev/null
// takes the number.
//
// An output is made as a new file beside the old one, in the output's
// folder as it was found (OpenFolder), which takes the output's name only
// once it is complete (MakeNewFile, FinishNewFile, TakeName): until then
// no name leads to it, so that a run ended any way, by a signal or by the
// system, changes no file.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path` without waiting: a FIFO opened for reading waits for its
  // writer at its first read, and one opened for writing waits here, as
  // the process waits, until it has a reader.
  virtual OpenResult Open(const std::string& path, OpenMode mode) = 0;
  // What `path` leads to, or what it is itself when `follow` is NoLinks.
  virtual NodeInfo Stat(const std::string& path, Follow follow) = 0;
  virtual NodeInfo StatDescriptor(int fd) = 0;
  // The text of the symbolic link at `path`.
  virtual FileCause ReadLink(const std::string& path, std::string* target) = 0;
  // The user whose rights the run has.
  virtual uint32_t RunUser() = 0;
  // Takes both kinds of advisory lock on the whole file, flock and an
  // open-file-description fcntl lock, so that a program using either kind
  // sees it. Never waits: a lock another program holds gives Locked, and
  // a kind the file system does not offer is left out.
  virtual FileCause Lock(int fd, LockMode mode) = 0;
  // The folder at `path` ("." the working directory itself) as it is
  // now, for the calls below, which name a file in it wherever the folder
  // is moved meanwhile: the output's folder is looked up once. A symbolic
  // link anywhere on the way is refused (MissingPath): a folder that
  // another program swaps for a link leads nowhere, never elsewhere. The
  // node is the folder's own. CloseFolder releases it.
  virtual OpenResult OpenFolder(const std::string& path) = 0;
  virtual void CloseFolder(int folder) = 0;
  // What `name` in `folder` is itself, a link not followed; "" is the
  // folder itself.
  virtual NodeInfo StatIn(int folder, const std::string& name) = 0;
  // `name` in `folder`, opened for writing as Open opens it, a link as
  // the name's last part not followed (MissingPath).
  virtual OpenResult OpenIn(int folder, const std::string& name) = 0;
  // Removes the hidden names in `folder` that new files of runs on this
  // machine, since its last start, were left under when those runs ended
  // before they could remove them. Every other name stays, a live run's
  // and a name another machine may have made among them.
  virtual void RemoveLeftovers(int folder) = 0;

  // The file a new file is to replace, open, and what it is.
  struct OldFile {
    int fd = -1;
    NodeInfo node;
  };
  // A new file, open for writing, in `folder`: unnamed where the file
  // system has unnamed files, otherwise under a hidden name of its own,
  // made new, which names the run that made it. No other name leads to
  // it until TakeName, and no user but its owner may read it until
  // FinishNewFile. With `like`, the file it is to replace, it gets that
  // file's owner and group where they differ from its own, its access
  // ACL and its extended attributes (user.*, and security.* as far as the
  // run may set them); Refused, with the new file dropped, when any of
  // that cannot be carried, and for a folder that does not let a name be
  // replaced (append-only): the caller then writes the old file in place.
  // A hidden name is removed by the new file's Close before it took a
  // name, by the end of the process through a signal, and by the end for
  // lack of memory.
  virtual OpenResult MakeNewFile(int folder, const OldFile* like) = 0;
  // The new file on `fd` is complete: it gets its mode (the old file's,
  // or what a file made in its folder gets), and a new file that has a
  // hidden name is closed, its close checked. The failure if the system
  // refused either: the new file is then gone. From here on `fd` stands
  // for the new file in TakeName and Close alone.
  virtual FileCause FinishNewFile(int fd) = 0;
  // Gives the finished new file on `fd` the name `name` in `folder`: over
  // the file that has it when `replace`, else only where no file has it
  // (NameTaken otherwise). It happens whole or not at all, and no kill of
  // the run's process, its process group or its session splits it. The
  // new file's descriptor is closed whatever the outcome, and a new file
  // that did not take the name is gone.
  virtual FileCause TakeName(int fd, int folder, const std::string& name,
                             bool replace) = 0;
  // Flushes the bytes of the file on `fd` to the device (fdatasync), and
  // `folder`'s names (fsync).
  virtual FileCause SyncData(int fd) = 0;
  virtual FileCause SyncFolder(int folder) = 0;
  virtual IoResult Read(int fd, char* buffer, size_t size) = 0;
  virtual IoResult Write(int fd, const char* data, size_t size) = 0;
  // Cuts the file on `fd` to `length` bytes.
  virtual FileCause Truncate(int fd, uint64_t length) = 0;
  virtual FileCause Close(int fd) = 0;
  // Leaves `fd`, whose close loses nothing (a file only read, a folder,
  // an output's old file once the new one has its name), to the exit of
  // the process, which comes just after and releases it and its locks; if
  // the file system goes first, it closes it.
  virtual void LeaveToExit(int fd) = 0;
  // Calls `each` with every name in a directory but "." and "..", in the
  // order the system keeps them; a name is valid only during its call.
  // `each` may end the run: the directory is closed all the same.
  virtual FileCause ForEachName(
      const std::string& path,
      const std::function<void(std::string_view name)>& each) = 0;
};

}  // namespace colweave

#endif  // COLWEAVE_PLATFORM_FILE_SYSTEM_H_
