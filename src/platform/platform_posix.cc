// The program's only use of POSIX: files, standard handles, the terminal
// modes, signals, the pause and the exit.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <string_view>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COLWEAVE_HAS_ASAN 1
#endif
#endif
#ifndef COLWEAVE_HAS_ASAN
#define COLWEAVE_HAS_ASAN 0
#endif

namespace colweave {

namespace {

// The moment the exit pause waits before it drops keys typed ahead.
constexpr long kPauseNanoseconds = 100000000;  // 0.1 s

// What the signal handlers share with the program.
volatile sig_atomic_t g_interrupted = 0;
// The terminal modes to give back when a signal ends the program while key
// entry or the exit pause has the terminal raw.
struct termios g_terminal_mode;
volatile sig_atomic_t g_terminal_mode_changed = 0;

// The hidden names of new files that have not taken their names, removed
// when a signal or the lack of memory ends the program. A slot is in use
// while its descriptor is not -1; its name is written before that is set.
struct HiddenName {
  volatile sig_atomic_t fd = -1;
  char path[PATH_MAX];
};
HiddenName g_hidden[4];

// The report for an end for lack of memory, and its length; the start-up
// report until a run gives its own.
constexpr std::string_view kNoRoomToStart = "\r\nOut of memory\r\n";
constexpr std::string_view kNoRoomLine = "colweave: Out of memory\n";
std::string_view g_no_memory_report = kNoRoomToStart;
std::string_view g_no_memory_line = kNoRoomLine;

// Where the console's lines go: standard output, or standard error when
// standard output takes the woven lines.
int g_console_fd = STDOUT_FILENO;

void NoteInterrupt(int /*signal*/) { g_interrupted = 1; }

// What every end that is not the program's own must do first: no hidden
// name outlives the program, and the terminal gets its modes back. Only
// calls that are safe in a signal handler.
void CleanUpForAbruptEnd() {
  for (HiddenName& hidden : g_hidden) {
    if (hidden.fd >= 0) {
      (void)::unlink(hidden.path);
      hidden.fd = -1;
    }
  }
  if (g_terminal_mode_changed) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal_mode);
  }
}

// Installed with every signal blocked while it runs, so that a second
// signal waits until the clean-up is done; then the signal's own default
// action ends the program.
void CleanUpAndDie(int signal_number) {
  CleanUpForAbruptEnd();
  struct sigaction fallback {};
  sigemptyset(&fallback.sa_mask);
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &fallback, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::raise(signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::_exit(128 + signal_number);  // not reached: the raise ends the program
}

// Every signal whose default action ends the program, but SIGINT, which
// the run notes itself, and SIGKILL, which no program can catch. Under a
// sanitizer a fault is left to its report.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGQUIT, SIGTERM,   SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#if !defined(__SANITIZE_ADDRESS__) && !COLWEAVE_HAS_ASAN
    SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGSEGV, SIGSYS,
#endif
};

// A disposition that runs `handler` with no other signal blocked.
struct sigaction ActionOf(void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = flags;
  return action;
}

void StopWithTerminalBack(int signal_number);

// The disposition that gives the terminal back before the job stops.
void CatchStop() {
  const struct sigaction action = ActionOf(StopWithTerminalBack);
  ::sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z, or SIGTSTP from the shell: while the job is stopped, the
// terminal has the modes it had before the program took it; when the job
// goes on, the program takes its own modes again and carries on where it
// was, as full-screen programs do.
void StopWithTerminalBack(int signal_number) {
  const int saved_errno = errno;
  struct termios program_mode;
  const bool taken =
      g_terminal_mode_changed && ::tcgetattr(STDIN_FILENO, &program_mode) == 0;
  if (taken) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal_mode);
  const struct sigaction stop = ActionOf(SIG_DFL);
  ::sigaction(signal_number, &stop, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);  // the job stops here, until SIGCONT
  CatchStop();
  if (taken) ::tcsetattr(STDIN_FILENO, TCSANOW, &program_mode);
  errno = saved_errno;
}

// Installs `action` for `signal_number` unless the program was started
// with the signal ignored (in the background, under nohup), which it
// keeps: one call when the disposition was the default, as it is after
// every exec but for an ignored signal.
void CatchUnlessIgnored(int signal_number, const struct sigaction& action) {
  struct sigaction former {};
  ::sigaction(signal_number, &action, &former);
  if (former.sa_handler == SIG_IGN)
    ::sigaction(signal_number, &former, nullptr);
}

// The signals that end the program take their default action only after
// their handler has removed the hidden names and given the terminal back.
// Caught the first time there is something to do at such an end, so that
// a run with neither pays no call for them.
void CatchEndingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction action = ActionOf(CleanUpAndDie);
  sigfillset(&action.sa_mask);
  auto catch_one = [&](int signal_number) {
    struct sigaction former {};
    ::sigaction(signal_number, &action, &former);
    if (former.sa_handler != SIG_DFL) {
      // Ignored when the program started (in the background, under nohup),
      // or taken by the program for a pipe: it stays so.
      ::sigaction(signal_number, &former, nullptr);
    }
  };
  for (int signal_number : kEndingSignals) catch_one(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    catch_one(signal_number);
  }
}

// Ctrl-Z, caught the first time the terminal is taken raw.
void CatchStopOnce() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  CatchUnlessIgnored(SIGTSTP, ActionOf(StopWithTerminalBack));
}

// Every key as typed, no echo, no signals: Ctrl-C is a byte.
void MakeRaw(struct termios* mode) {
  mode->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode->c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
  mode->c_cc[VMIN] = 1;
  mode->c_cc[VTIME] = 0;
}

// Takes the terminal of standard input raw, keeping its modes for
// GiveTerminalBack and for a signal that ends the program meanwhile.
bool TakeTerminalRaw() {
  struct termios mode;
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return false;
  CatchStopOnce();
  CatchEndingSignals();
  g_terminal_mode = mode;
  g_terminal_mode_changed = 1;
  MakeRaw(&mode);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  return true;
}

void GiveTerminalBack(int when) {
  if (!g_terminal_mode_changed) return;
  ::tcsetattr(STDIN_FILENO, when, &g_terminal_mode);
  g_terminal_mode_changed = 0;
}

// The one place an errno becomes a cause.
FileCause CauseOf(int error) {
  switch (error) {
    case 0:
      return FileCause::None;
    case ENOENT:
      return FileCause::MissingFile;
    case ENOTDIR:
    case ELOOP:
      return FileCause::MissingPath;
    case EACCES:
    case EPERM:
    case EISDIR:
      return FileCause::Refused;
    case EWOULDBLOCK:
    case ETXTBSY:
      return FileCause::Locked;
    case EMFILE:
    case ENFILE:
      return FileCause::NoHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileCause::NoRoom;
    case EROFS:
      return FileCause::ReadOnlyMedium;
    case EIO:
      return FileCause::DeviceError;
    case ENAMETOOLONG:
      return FileCause::BadName;
    case ENXIO:
    case ENODEV:
      return FileCause::NoDevice;
    case EEXIST:
      return FileCause::NameTaken;
    case EPIPE:
      return FileCause::PipeClosed;
    case ENOMEM:
      return FileCause::OutOfMemory;
    case EINTR:
      return FileCause::Interrupted;
    default:
      return FileCause::Other;
  }
}

// A call that failed with EINTR goes round again, unless the user's
// Ctrl-C was what interrupted it.
bool TryAgain(int error) { return error == EINTR && !g_interrupted; }

NodeInfo InfoFromStat(const struct stat& st) {
  NodeInfo info;
  info.identity = {static_cast<uint64_t>(st.st_dev),
                   static_cast<uint64_t>(st.st_ino)};
  info.read_only = (st.st_mode & 0222) == 0;
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info.owner = static_cast<uint32_t>(st.st_uid);
  info.group = static_cast<uint32_t>(st.st_gid);
  info.links = static_cast<uint64_t>(st.st_nlink);
  if (S_ISREG(st.st_mode)) {
    info.kind = NodeKind::Regular;
    info.size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = NodeKind::Directory;
    info.removed = st.st_nlink == 0;
  } else if (S_ISCHR(st.st_mode)) {
    info.kind = NodeKind::CharDevice;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    info.kind = NodeKind::Pipe;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = NodeKind::Link;
  } else {
    info.kind = NodeKind::Other;
  }
  return info;
}

NodeInfo MissingNode(int error) {
  NodeInfo info;
  info.cause = CauseOf(error);
  return info;
}

// A descriptor just opened, kept above the standard handles. The system
// gives the lowest free number, and 0, 1 or 2 is free only in a program
// started without that handle: a file there would take the text meant
// for the handle, or give the reads of it. The file moves up, and
// /dev/null takes the number, as if the program had been started with it.
// Standard input was free for a file: the program was started without it.
bool g_standard_input_missing = false;

int AboveStandardHandles(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  if (fd == STDIN_FILENO) g_standard_input_missing = true;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  // Every number below `fd` is taken, so /dev/null gets `fd`.
  (void)::open("/dev/null", O_RDWR);
  errno = error;
  return moved;
}

// A call that may wait (the open of a FIFO, the read of a pipe or a
// terminal) is not begun once the user's Ctrl-C has come.
OpenResult OpenRetrying(const char* path, int flags) {
  for (;;) {
    if (g_interrupted) return {-1, FileCause::Interrupted};
    int fd = AboveStandardHandles(
        ::openat(AT_FDCWD, path, flags | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd >= 0) return {fd, FileCause::None};
    if (!TryAgain(errno)) return {-1, CauseOf(errno)};
  }
}

}  // namespace

namespace {

std::terminate_handler g_former_terminate = nullptr;

// A report that cannot be thrown for lack of memory, for its exception
// too, ends the program here: the hidden names go, the terminal gets its
// modes back, the report is shown and the status is a failure's. The
// output's new file, unnamed, goes with the process. With memory left the
// end is another program fault, and takes the usual way.
[[noreturn]] void EndForLackOfMemory() {
  void* probe = std::malloc(256);
  if (probe != nullptr) {
    std::free(probe);
    if (g_former_terminate != nullptr) g_former_terminate();
    std::abort();
  }
  CleanUpForAbruptEnd();
  for (const auto& [fd, text] : {std::pair{g_console_fd, g_no_memory_report},
                                 std::pair{STDERR_FILENO, g_no_memory_line}}) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  ::_exit(1);
}

}  // namespace

PosixPlatform::PosixPlatform() {
  const std::terminate_handler former = std::set_terminate(EndForLackOfMemory);
  if (former != EndForLackOfMemory) g_former_terminate = former;
#if defined(__GLIBC__)
  // A channel's buffer, freed when it closes, stays with the process for
  // the next channel: handing the top of the heap back to the system and
  // taking it again costs a small job a tenth of its time.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // The heap grows a megabyte at a time: the eleven channels' buffers come
  // from a few calls to the system, not one each. Memory not touched is
  // not resident.
  mallopt(M_TOP_PAD, 1 << 20);
#endif
}

PosixPlatform::~PosixPlatform() {
  if (echo_fd_ > STDERR_FILENO) ::close(echo_fd_);
  for (size_t i = 0; i < left_count_; ++i) {
    ::close(left_to_exit_[i]);
  }
}

OpenResult PosixPlatform::Open(const std::string& path, OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return OpenRetrying(path.c_str(), O_RDONLY);
    case OpenMode::Update:
      return OpenRetrying(path.c_str(), O_WRONLY);
    case OpenMode::UpdateNoFollow:
      return OpenRetrying(path.c_str(), O_WRONLY | O_NOFOLLOW);
  }
  return {-1, FileCause::Other};
}

NodeInfo PosixPlatform::Stat(const std::string& path) {
  struct stat st;
  if (::fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) return MissingNode(errno);
  return InfoFromStat(st);
}

NodeInfo PosixPlatform::StatDescriptor(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return MissingNode(errno);
  return InfoFromStat(st);
}

NodeInfo PosixPlatform::LinkInfo(const std::string& path) {
  struct stat st;
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return MissingNode(errno);
  }
  return InfoFromStat(st);
}

FileCause PosixPlatform::ReadLink(const std::string& path,
                                  std::string* target) {
  char text[PATH_MAX];
  const ssize_t size = ::readlinkat(AT_FDCWD, path.c_str(), text, sizeof text);
  if (size < 0) return CauseOf(errno);
  if (static_cast<size_t>(size) >= sizeof text) return FileCause::BadName;
  target->assign(text, static_cast<size_t>(size));
  return FileCause::None;
}

uint32_t PosixPlatform::RunUser() { return static_cast<uint32_t>(::geteuid()); }

namespace {

// "FOLDER.colweave-PID-N", where FOLDER is "" or ends with "/": a hidden
// name of this process's own; false when it does not fit a path.
bool HiddenPath(std::string_view folder, unsigned n, char (&path)[PATH_MAX]) {
  const int size = std::snprintf(path, sizeof path, "%.*s.colweave-%ld-%u",
                                 static_cast<int>(folder.size()), folder.data(),
                                 static_cast<long>(::getpid()), n);
  return size > 0 && static_cast<size_t>(size) < sizeof path;
}

// The folder part of `path` with its "/", "" for a name without one.
std::string_view FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view()
                                         : path.substr(0, slash + 1);
}

HiddenName* HiddenNameOf(int fd) {
  for (HiddenName& hidden : g_hidden) {
    if (hidden.fd == fd) return &hidden;
  }
  return nullptr;
}

// A new file under a hidden name in `directory`, where the file system
// has no unnamed files. The name is noted before the file is made, so
// that a signal just after still removes it.
OpenResult MakeHiddenFile(const std::string& directory) {
  HiddenName* slot = HiddenNameOf(-1);
  if (slot == nullptr) return {-1, FileCause::NoHandle};
  const std::string folder = directory + "/";
  for (unsigned n = 0; n < 1000; ++n) {
    if (!HiddenPath(folder, n, slot->path)) return {-1, FileCause::BadName};
    CatchEndingSignals();
    slot->fd = INT_MAX;  // taken: the name may be made from here on
    OpenResult made =
        OpenRetrying(slot->path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (made.fd >= 0) {
      slot->fd = made.fd;
      return made;
    }
    slot->fd = -1;
    if (made.cause != FileCause::NameTaken) return made;
  }
  return {-1, FileCause::NameTaken};
}

// Whether O_TMPFILE failed only because this file system or kernel does
// not offer unnamed files.
bool UnnamedFilesNotOffered(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The link of an unnamed file to `path`, which must be free. Through
// /proc, as any user may; where /proc is not there, by the descriptor,
// which the system allows only a privileged user.
int LinkUnnamed(int fd, const char* path) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != ENOENT) return errno;
  return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// The two steps by which an unnamed file takes the name of a file that
// has one: a link under a hidden name, then its rename over the name.
struct ReplaceSteps {
  int fd;
  std::string_view folder;
  const char* path;
  int error;  // of the step that failed, 0 when both were made
};

int MakeReplaceSteps(void* arg) {
  auto* steps = static_cast<ReplaceSteps*>(arg);
  char hidden[PATH_MAX] = {};
  int failed = EEXIST;
  for (unsigned n = 0; failed == EEXIST && n < 1000; ++n) {
    if (!HiddenPath(steps->folder, n, hidden)) {
      failed = ENAMETOOLONG;
      break;
    }
    failed = LinkUnnamed(steps->fd, hidden);
  }
  if (failed == 0 && ::rename(hidden, steps->path) != 0) {
    failed = errno;
    ::unlink(hidden);
  }
  steps->error = failed;
  return 0;
}

// The child that makes the steps: its own small stack, this process's
// memory, and every signal blocked, as the mask it inherits.
alignas(64) char g_child_stack[64 * 1024];

// An unnamed file takes the name of the file at `path`. The system has no
// single call for it, so the two steps are made by a child process that
// shares this one's memory and has every signal blocked: whatever ends
// this process meanwhile, SIGKILL included, the child makes both steps or
// neither. The error of the step that failed, 0 when both were made.
int ReplaceWithUnnamed(int fd, const std::string& path) {
  ReplaceSteps steps{fd, FolderOf(path), path.c_str(), 0};
  sigset_t all;
  sigset_t former;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &former);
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
    MakeReplaceSteps(&steps);
  }
  ::sigprocmask(SIG_SETMASK, &former, nullptr);
  return steps.error;
}

}  // namespace

OpenResult PosixPlatform::MakeNewFile(const std::string& directory,
                                      const NodeInfo* like) {
  OpenResult made{-1, FileCause::None};
  for (;;) {
    const int fd = AboveStandardHandles(::openat(
        AT_FDCWD, directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd >= 0) {
      made.fd = fd;
      break;
    }
    if (TryAgain(errno)) continue;
    if (!UnnamedFilesNotOffered(errno)) return {-1, CauseOf(errno)};
    made = MakeHiddenFile(directory);
    if (made.fd < 0) return made;
    break;
  }
  made.created = true;
  if (like == nullptr) return made;
  // The owner first: a change of owner clears the set-user-ID bit.
  struct stat st;
  const bool looked = ::fstat(made.fd, &st) == 0;
  const bool owned =
      looked && ((st.st_uid == like->owner && st.st_gid == like->group) ||
                 ::fchown(made.fd, like->owner, like->group) == 0);
  if (owned && ((st.st_mode & 07777) == like->mode ||
                ::fchmod(made.fd, like->mode) == 0)) {
    return made;
  }
  const int error = errno;
  DropNewFile(made.fd);
  // An owner or group this user may not give a file.
  if (looked && !owned && error == EPERM) return {-1, FileCause::Refused};
  return {-1, CauseOf(error)};
}

FileCause PosixPlatform::TakeName(int fd, const std::string& path,
                                  bool replace) {
  if (HiddenName* hidden = HiddenNameOf(fd)) {
    int error = 0;
    if (replace) {
      if (::rename(hidden->path, path.c_str()) != 0) error = errno;
    } else if (::renameat2(AT_FDCWD, hidden->path, AT_FDCWD, path.c_str(),
                           RENAME_NOREPLACE) != 0) {
      error = errno;
      if (error == EINVAL || error == ENOSYS) {
        // A file system without that rename: a link, which fails as well
        // where the name is taken, and the hidden name removed.
        error = ::link(hidden->path, path.c_str()) == 0 ? 0 : errno;
        if (error == 0) (void)::unlink(hidden->path);
      }
    }
    if (error != 0) return CauseOf(error);
    hidden->fd = -1;
    return FileCause::None;
  }
  const int error =
      replace ? ReplaceWithUnnamed(fd, path) : LinkUnnamed(fd, path.c_str());
  return CauseOf(error);
}

void PosixPlatform::DropNewFile(int fd) {
  if (HiddenName* hidden = HiddenNameOf(fd)) {
    (void)::unlink(hidden->path);
    hidden->fd = -1;
  }
  (void)Close(fd);
}

namespace {

// A kind of lock that this file system or kernel does not offer: the run
// goes on without it.
bool LockNotOffered(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL ||
         error == EBADF;
}

}  // namespace

FileCause PosixPlatform::Lock(int fd, LockMode mode) {
  const bool shared = mode == LockMode::Shared;
  while (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    if (LockNotOffered(errno)) break;
    if (!TryAgain(errno)) return CauseOf(errno);
  }
  // The lock databases and most other programs take: a record lock on the
  // whole file. One on the open file description, not the process, so it
  // lives exactly as long as the descriptor's file.
  struct flock record {};
  record.l_type = shared ? F_RDLCK : F_WRLCK;
  record.l_whence = SEEK_SET;
  record.l_start = 0;
  record.l_len = 0;
  while (::fcntl(fd, F_OFD_SETLK, &record) != 0) {
    if (LockNotOffered(errno)) break;
    if (errno == EAGAIN || errno == EACCES) return FileCause::Locked;
    if (!TryAgain(errno)) return CauseOf(errno);
  }
  return FileCause::None;
}

FileCause PosixPlatform::Truncate(int fd, uint64_t length) {
  while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (!TryAgain(errno)) return CauseOf(errno);
  }
  return FileCause::None;
}

IoResult PosixPlatform::Read(int fd, char* buffer, size_t size) {
  for (;;) {
    if (g_interrupted) return {0, FileCause::Interrupted};
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return {static_cast<size_t>(n), FileCause::None};
    if (!TryAgain(errno)) return {0, CauseOf(errno)};
  }
}

namespace {

// Whether a write to `fd` can wait without end: a pipe, a FIFO, a
// terminal, a socket. A regular file's write never waits on another
// program.
bool MayWait(int fd) {
  struct stat st;
  return ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

}  // namespace

IoResult PosixPlatform::Write(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // Once the user's Ctrl-C has come, a write that may wait is not begun,
    // and one that a slow reader took only part of is not continued.
    if (g_interrupted && MayWait(fd)) return {done, FileCause::Interrupted};
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      return {done, FileCause::NoRoom};
    } else if (!TryAgain(errno)) {
      return {done, CauseOf(errno)};
    }
  }
  return {done, FileCause::None};
}

FileCause PosixPlatform::Close(int fd) {
  // On Linux the descriptor is released even when close reports EINTR, so
  // it must not be closed again.
  if (::close(fd) == 0 || errno == EINTR) return FileCause::None;
  return CauseOf(errno);
}

void PosixPlatform::LeaveToExit(int fd) {
  if (left_count_ < std::size(left_to_exit_)) {
    left_to_exit_[left_count_++] = fd;
  } else {
    ::close(fd);
  }
}

FileCause PosixPlatform::ForEachName(
    const std::string& path,
    const std::function<void(std::string_view name)>& each) {
  // The directory's entries a bufferful at a time, straight from the
  // system: no memory is taken, however large the directory.
  const int fd = AboveStandardHandles(
      ::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd < 0) return CauseOf(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  alignas(struct dirent64) char entries[16384];
  for (;;) {
    const ssize_t got = ::getdents64(fd, entries, sizeof entries);
    if (got == 0) return FileCause::None;
    if (got < 0) {
      if (TryAgain(errno)) continue;
      return CauseOf(errno);
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry =
          reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") each(name);
    }
  }
}

StandardHandle PosixPlatform::LookAtStandardInput() {
  StandardHandle input;
  if (g_standard_input_missing) {
    input.closed = true;
    return input;
  }
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) == 0) {
    input.node = InfoFromStat(st);
    return input;
  }
  input.node = MissingNode(errno);
  if (errno == EBADF) {
    input.closed = true;
    // Reads of it then find /dev/null's end, and no file takes its number.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != STDIN_FILENO) {
      ::dup2(null, STDIN_FILENO);
      ::close(null);
    }
  }
  return input;
}

StandardHandle PosixPlatform::LookAtStandardOutput() {
  StandardHandle output;
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) == 0) {
    output.node = InfoFromStat(st);
    return output;
  }
  const int error = errno;
  output.node = MissingNode(error);
  if (error == EBADF) {
    output.closed = true;
    // The lowest free number: standard output's, or standard input's
    // when the program was started without that as well, which then
    // keeps /dev/null too.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != STDOUT_FILENO) ::dup2(null, STDOUT_FILENO);
  }
  return output;
}

bool PosixPlatform::IsTerminal(int fd) { return ::isatty(fd) == 1; }

namespace {

// Whether `fd` takes a write now without waiting for its reader.
bool WritableNow(int fd) {
  struct pollfd out = {fd, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

}  // namespace

bool PosixPlatform::WriteConsole(const char* data, size_t size) {
  const int fd = g_console_fd;
  size_t done = 0;
  while (done < size) {
    // After the user's Ctrl-C the console's text goes out only as far as
    // its reader takes it without waiting: the break's own "*Break*" too.
    if (g_interrupted && !WritableNow(fd)) return false;
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      if (g_interrupted) return false;
    } else {
      return true;  // a failure of the console is ignored
    }
  }
  return true;
}

void PosixPlatform::MoveConsoleToStandardError() {
  g_console_fd = STDERR_FILENO;
}

int PosixPlatform::ConsoleDescriptor() { return g_console_fd; }

StandardHandle PosixPlatform::LookAtStandardError() {
  StandardHandle error;
  struct stat st;
  if (::fstat(STDERR_FILENO, &st) == 0) {
    error.node = InfoFromStat(st);
  } else {
    error.node = MissingNode(errno);
    error.closed = errno == EBADF;
  }
  return error;
}

bool PosixPlatform::WriteAnswer(std::string_view text, std::string* why) {
  // A reader that has gone away gives EPIPE here instead of the signal.
  IgnoreBrokenPipes();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    *why = std::strerror(n == 0 ? ENOSPC : errno);
    return false;
  }
  return true;
}

void PosixPlatform::WriteStandardError(std::string_view text) {
  (void)Write(STDERR_FILENO, text.data(), text.size());
}

int PosixPlatform::ReadStandardInputByte() {
  for (;;) {
    if (g_interrupted) return kInterrupted;
    unsigned char byte;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR && g_interrupted) return kInterrupted;
    if (n == 0 || errno != EINTR) return kEndOfInput;
  }
}

bool PosixPlatform::StandardInputReadyWithin(int milliseconds) {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&input, 1, milliseconds);
    if (ready >= 0) return ready > 0;
    // Any other failure, and the user's Ctrl-C, are left to the read that
    // follows to report.
    if (!TryAgain(errno)) return true;
  }
}

void PosixPlatform::BeginKeyEntry() { TakeTerminalRaw(); }

void PosixPlatform::EndKeyEntry() { GiveTerminalBack(TCSANOW); }

void PosixPlatform::EchoToConsole(const char* data, size_t size) {
  if (echo_fd_ < 0) {
    echo_fd_ = STDIN_FILENO;
    // A terminal opened for reading only ("< /dev/tty") cannot take the
    // echo on its own descriptor; the same terminal opened for writing
    // can.
    int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    const char* name = ::ttyname(STDIN_FILENO);
    if (flags != -1 && (flags & O_ACCMODE) == O_RDONLY && name != nullptr) {
      OpenResult terminal = OpenRetrying(name, O_WRONLY);
      if (terminal.fd >= 0) echo_fd_ = terminal.fd;
    }
  }
  (void)Write(echo_fd_, data, size);
}

void PosixPlatform::CatchInterrupts() {
  g_interrupted = 0;
  // No SA_RESTART: a call that waits returns, and the run ends there.
  CatchUnlessIgnored(SIGINT, ActionOf(NoteInterrupt));
}

void PosixPlatform::IgnoreBrokenPipes() {
  static bool ignored = false;
  if (ignored) return;
  ignored = true;
  const struct sigaction ignore = ActionOf(SIG_IGN);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool PosixPlatform::InterruptNoted() { return g_interrupted != 0; }

void PosixPlatform::DiscardTypedAhead() {
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixPlatform::WaitForOneKey() {
  // Silent from the start, so keys typed during the moment below do not
  // land after the prompt.
  TakeTerminalRaw();
  timespec moment = {0, kPauseNanoseconds};
  while (::nanosleep(&moment, &moment) != 0 && errno == EINTR) {
  }
  DiscardTypedAhead();
  unsigned char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  GiveTerminalBack(TCSAFLUSH);
}

void PosixPlatform::SetLackOfMemoryReport(std::string_view report,
                                          std::string_view error_line) {
  g_no_memory_report = report.empty() ? kNoRoomToStart : report;
  g_no_memory_line = error_line.empty() ? kNoRoomLine : error_line;
}

std::string PosixPlatform::Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string PosixPlatform::ProgramPath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t size = ::readlink("/proc/self/exe", path.data(), path.size());
  if (size <= 0 || static_cast<size_t>(size) >= path.size()) return {};
  path.resize(static_cast<size_t>(size));
  return path;
}

void ExitProcess(int status) { std::_Exit(status); }

}  // namespace colweave
