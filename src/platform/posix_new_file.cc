// An output's folder and its new file on POSIX: the folder looked up once,
// the new file made private in it, carrying the old file's owner, ACL and
// attributes, and the last step by which it takes the output's name.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix.h"
#include "platform/posix_process.h"

namespace colweave {

using posix::BootId;
using posix::CauseOf;
using posix::HiddenNameFor;
using posix::TryAgain;
using HiddenName = PosixProcess::HiddenName;

namespace {

// What a new file has while it is written: no permission for anyone but
// its owner.
constexpr mode_t kPrivateMode = 0600;
// What a file the program makes asks for, before the umask or a default
// ACL takes its share.
constexpr mode_t kNewFileMode = 0666;

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";

// Whether O_TMPFILE failed only because this file system or kernel does
// not offer unnamed files.
bool UnnamedFilesNotOffered(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Whether a link failed because the file system makes no hard links.
bool LinksNotOffered(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS ||
         error == EMLINK;
}

// An extended attribute of the folder `folder`, which may be a
// descriptor for its path alone.
ssize_t FolderAttribute(int folder, const char* name, void* value,
                        size_t size) {
  if (folder == AT_FDCWD) return ::getxattr(".", name, value, size);
  const ssize_t got = ::fgetxattr(folder, name, value, size);
  if (got >= 0 || errno != EBADF) return got;
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
  return ::getxattr(self, name, value, size);
}

// The mode a file made in `folder` with kNewFileMode gets: that mode
// under the umask, or, where the folder has a default ACL, under its
// owner, group class and others' entries, as the system gives it.
mode_t ModeForNewFile(int folder, mode_t umask) {
  unsigned char acl[4096];
  const ssize_t size = FolderAttribute(folder, kDefaultAcl, acl, sizeof acl);
  if (size < 4) return kNewFileMode & ~umask;
  // The ACL's form: a 4-byte version, then entries of a 2-byte tag, a
  // 2-byte permission set and a 4-byte id, little-endian.
  constexpr unsigned kUserObj = 0x01, kGroupObj = 0x04, kMask = 0x10,
                     kOther = 0x20;
  unsigned user = 0, group = 0, mask = 0, other = 0;
  bool has_mask = false;
  for (ssize_t at = 4; at + 8 <= size; at += 8) {
    const unsigned tag = acl[at] | (acl[at + 1] << 8);
    const unsigned perm = (acl[at + 2] | (acl[at + 3] << 8)) & 7;
    if (tag == kUserObj) user = perm;
    if (tag == kGroupObj) group = perm;
    if (tag == kOther) other = perm;
    if (tag == kMask) {
      mask = perm;
      has_mask = true;
    }
  }
  const unsigned group_class = has_mask ? mask : group;
  return static_cast<mode_t>((user << 6 | group_class << 3 | other) &
                             kNewFileMode);
}

// Copies the old file's access ACL and its user.* and security.*
// attributes to the new one: false when the ACL or a user.* attribute
// could not be carried. security.* is carried as far as the run may set
// it. An ACL the new file took from its folder, where the old file has
// none, goes.
bool CarryAttributes(int from, int to) {
  char names[8192];
  const ssize_t size = ::flistxattr(from, names, sizeof names);
  if (size < 0) return errno == ENOTSUP;  // a file system without any
  bool acl = false;
  for (ssize_t at = 0; at < size;) {
    const char* name = names + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    const std::string_view kind = name;
    const bool is_acl = kind == kAccessAcl;
    const bool must = is_acl || kind.starts_with("user.");
    if (!must && !kind.starts_with("security.")) continue;
    acl = acl || is_acl;
    char value[65536];
    const ssize_t length = ::fgetxattr(from, name, value, sizeof value);
    const bool carried =
        length >= 0 &&
        ::fsetxattr(to, name, value, static_cast<size_t>(length), 0) == 0;
    if (must && !carried) return false;
  }
  if (!acl) (void)::fremovexattr(to, kAccessAcl);
  // The ACL's group class and others have nothing until the new file is
  // finished.
  return !acl || ::fchmod(to, kPrivateMode) == 0;
}

// The link of an unnamed file to `name` in `folder`, which must be free.
// Through /proc, as any user may; where /proc is not there, by the
// descriptor, which the system allows only a privileged user. 0, or the
// link's errno.
int LinkUnnamed(int fd, int folder, const char* name) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != ENOENT) return errno;
  return ::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// The two steps by which an unnamed file takes the name of a file that
// has one: a link under a hidden name, then its rename over the name.
struct ReplaceSteps {
  int fd;
  int folder;
  const char* name;
  pid_t run;  // the run's process, which the hidden name names
  bool in_child;
  int error;  // of the step that failed, 0 when both were made
};

int MakeReplaceSteps(void* arg) {
  auto* steps = static_cast<ReplaceSteps*>(arg);
  // Out of the run's process group and session first: a kill of the
  // group (kill -9 -PGID, timeout -s KILL) or a hang-up of the session
  // does not reach the steps once they may have begun.
  if (steps->in_child) (void)::setsid();
  char hidden[NAME_MAX + 1] = {};
  int failed = EEXIST;
  for (unsigned n = 0; failed == EEXIST && n < 1000; ++n) {
    if (!HiddenNameFor(steps->run, n, hidden)) {
      failed = ENAMETOOLONG;
      break;
    }
    failed = LinkUnnamed(steps->fd, steps->folder, hidden);
  }
  if (failed == 0 &&
      ::renameat(steps->folder, hidden, steps->folder, steps->name) != 0) {
    failed = errno;
    ::unlinkat(steps->folder, hidden, 0);
  }
  steps->error = failed;
  return 0;
}

// The child that makes the steps: its own small stack, this process's
// memory, and every signal blocked, as the mask it inherits.
alignas(64) char g_child_stack[64 * 1024];

// An unnamed file takes the name of the file `name` in `folder`. The
// system has no single call for it, so the two steps are made by a child
// process that shares this one's memory, has every signal blocked, and
// leaves this process's group and session: whatever ends this process
// meanwhile, a SIGKILL to it or to its group included, the child makes
// both steps or neither. Only an end that reaches the child too (a
// control group's kill, the out-of-memory killer, a power loss) can come
// between them, and it leaves the hidden name, which a later run removes.
// The error of the step that failed, 0 when both were made.
int ReplaceWithUnnamed(int fd, int folder, const char* name) {
  ReplaceSteps steps{fd, folder, name, ::getpid(), true, 0};
  sigset_t all;
  sigset_t former;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &former);
  (void)BootId();  // read here, in this process, for the child's names
  // The parent waits until the child has ended: CLONE_VFORK.
  const pid_t child =
      ::clone(MakeReplaceSteps, g_child_stack + sizeof g_child_stack,
              CLONE_VM | CLONE_VFORK | SIGCHLD, &steps);
  if (child > 0) {
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  } else {
    // No process to spare: the two steps here, with the signals blocked.
    steps.in_child = false;
    MakeReplaceSteps(&steps);
  }
  ::sigprocmask(SIG_SETMASK, &former, nullptr);
  return steps.error;
}

}  // namespace

PosixFileSystem::NewFile* PosixFileSystem::NewFileOf(int fd) {
  for (NewFile& file : new_files_) {
    if (file.fd == fd && fd >= 0) return &file;
  }
  return nullptr;
}

OpenResult PosixFileSystem::MakeHiddenFile(int folder, NewFile* record) {
  for (unsigned n = 0; n < 1000; ++n) {
    char name[NAME_MAX + 1];
    if (!HiddenNameFor(::getpid(), n, name)) return {-1, FileCause::BadName};
    HiddenName* slot = process_.NoteHiddenName(folder, name);
    if (slot == nullptr) return {-1, FileCause::NoHandle};
    OpenResult made =
        OpenRetrying(folder, slot->name,
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kPrivateMode);
    if (made.fd >= 0) {
      record->hidden = slot;
      return made;
    }
    process_.ForgetHiddenName(slot);
    if (made.cause != FileCause::NameTaken) return made;
  }
  return {-1, FileCause::NameTaken};
}

OpenResult PosixFileSystem::MakeNewFile(int folder, const OldFile* like) {
  NewFile* record = nullptr;
  for (NewFile& file : new_files_) {
    if (file.fd < 0) record = &file;
  }
  if (record == nullptr) return {-1, FileCause::NoHandle};
  *record = NewFile{};
  OpenResult made;
  for (;;) {
    // An unnamed file is no one's to open but this process's until it takes
    // its name: a file of no old one's takes its mode at once, under the
    // umask or the folder's default ACL as the system gives it. One that
    // follows an old file is its owner's alone until it is finished.
    const int fd = process_.AboveStandardHandles(
        ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                 like == nullptr ? kNewFileMode : kPrivateMode));
    if (fd >= 0) {
      made = OpenResult{fd, FileCause::None, true};
      record->mode_given = like == nullptr;
      break;
    }
    if (TryAgain(errno)) continue;
    if (!UnnamedFilesNotOffered(errno)) return {-1, CauseOf(errno)};
    // A folder that lets no name be removed would keep the hidden name
    // for good.
    if (StatIn(folder, "").names_fixed) return {-1, FileCause::Refused};
    made = MakeHiddenFile(folder, record);
    if (made.fd < 0) return made;
    made.created = true;
    break;
  }
  record->fd = made.fd;
  if (like == nullptr) {
    if (!record->mode_given) {
      record->mode = ModeForNewFile(folder, process_.FileCreationMask());
    }
    return made;
  }
  record->mode = like->node.mode;
  // The owner first: a change of owner clears the set-user-ID bit, and
  // the mode comes last of all, when the file is finished.
  struct stat st;
  const bool looked = ::fstat(made.fd, &st) == 0;
  const bool owned =
      looked &&
      ((st.st_uid == like->node.owner && st.st_gid == like->node.group) ||
       ::fchown(made.fd, like->node.owner, like->node.group) == 0);
  const int error = errno;
  // An owner or group this user may not give a file is EPERM: Refused,
  // as is an ACL or attribute that will not go.
  const FileCause refused = !owned ? CauseOf(error)
                            : CarryAttributes(like->fd, made.fd)
                                ? FileCause::None
                                : FileCause::Refused;
  if (refused == FileCause::None) return made;
  (void)Close(made.fd);
  return {-1, refused};
}

FileCause PosixFileSystem::FinishNewFile(int fd) {
  NewFile* file = NewFileOf(fd);
  if (file == nullptr) return FileCause::Other;
  int error = 0;
  if (!file->mode_given && ::fchmod(fd, file->mode) != 0) error = errno;
  if (error == 0 && file->hidden != nullptr) {
    // A new file of its own name is closed before it takes the output's:
    // a file system that reports a failed write-back at the close (NFS)
    // reports it while the old output is whole.
    file->finished = true;
    if (::close(fd) != 0 && errno != EINTR) error = errno;
  }
  if (error != 0) {
    (void)Close(fd);
    return CauseOf(error);
  }
  return FileCause::None;
}

FileCause PosixFileSystem::TakeName(int fd, int folder, const std::string& name,
                                    bool replace) {
  NewFile* file = NewFileOf(fd);
  if (file == nullptr) return FileCause::Other;
  int error = 0;
  if (HiddenName* hidden = file->hidden) {
    // One rename: it cannot be split.
    if (replace) {
      if (::renameat(folder, hidden->name, folder, name.c_str()) != 0) {
        error = errno;
      }
    } else if (::renameat2(folder, hidden->name, folder, name.c_str(),
                           RENAME_NOREPLACE) != 0) {
      error = errno;
      if (error == EINVAL || error == ENOSYS) {
        // A file system without that rename: a link, which fails as well
        // where the name is taken, and the hidden name removed; or, where
        // it has no links either, a rename right after the look that
        // finds the name free.
        error = ::linkat(folder, hidden->name, folder, name.c_str(), 0) == 0
                    ? 0
                    : errno;
        if (error == 0) {
          (void)::unlinkat(folder, hidden->name, 0);
        } else if (LinksNotOffered(error)) {
          const NodeInfo there = StatIn(folder, name);
          error = there.kind != NodeKind::Missing ? EEXIST
                  : ::renameat(folder, hidden->name, folder, name.c_str()) == 0
                      ? 0
                      : errno;
        }
      }
    }
    if (error == 0) {
      process_.ForgetHiddenName(hidden);
      file->hidden = nullptr;
    }
  } else {
    error = replace ? ReplaceWithUnnamed(fd, folder, name.c_str())
                    : LinkUnnamed(fd, folder, name.c_str());
  }
  // The unnamed file's close comes after its name: a file system that has
  // unnamed files reports no write-back at the close, and with --sync its
  // bytes were flushed and checked before. Named, it is left to the exit,
  // which closes it as well.
  NewFile* const named = error == 0 ? NewFileOf(fd) : nullptr;
  if (named != nullptr) {
    const bool closed = named->finished;
    *named = NewFile{};
    if (!closed) LeaveToExit(fd);
  } else {
    (void)Close(fd);
  }
  return CauseOf(error);
}

FileCause PosixFileSystem::SyncData(int fd) {
  while (::fdatasync(fd) != 0) {
    if (!TryAgain(errno)) return CauseOf(errno);
  }
  return FileCause::None;
}

FileCause PosixFileSystem::SyncFolder(int folder) {
  // A folder opened for its path alone is opened again to be flushed.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return CauseOf(errno);
  int error = 0;
  while (::fsync(fd) != 0) {
    if (!TryAgain(errno)) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  return CauseOf(error);
}

}  // namespace colweave
