// The program's only use of POSIX: files, standard handles, the terminal
// modes, signals, the pause and the exit.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "textio/platform.h"

namespace colweave {

namespace {

// The moment the exit pause waits before it drops keys typed ahead.
constexpr long kPauseNanoseconds = 100000000;  // 0.1 s

// Every key as typed, no echo, no signals: Ctrl-C is a byte.
void MakeRaw(struct termios* mode) {
  mode->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode->c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
  mode->c_cc[VMIN] = 1;
  mode->c_cc[VTIME] = 0;
}

NodeInfo InfoFromStat(const struct stat& st) {
  NodeInfo info;
  info.identity = {static_cast<uint64_t>(st.st_dev),
                   static_cast<uint64_t>(st.st_ino)};
  if (S_ISREG(st.st_mode)) {
    info.kind = NodeKind::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = NodeKind::Directory;
  } else if (S_ISCHR(st.st_mode)) {
    info.kind = NodeKind::CharDevice;
  } else {
    info.kind = NodeKind::Other;
  }
  return info;
}

OpenResult OpenRetrying(const char* path, int flags) {
  for (;;) {
    int fd = ::open(path, flags | O_CLOEXEC, 0666);
    if (fd >= 0) return {fd, 0};
    if (errno != EINTR) return {-1, errno};
  }
}

}  // namespace

struct PosixPlatform::Saved {
  struct sigaction interrupt {};
  struct sigaction broken_pipe {};
  bool interrupts_saved = false;
  struct termios entry_mode {};
  bool entry_mode_saved = false;
  int echo_fd = -1;  // where the typing is echoed, once known
};

PosixPlatform::~PosixPlatform() {
  if (saved_ != nullptr && saved_->echo_fd > STDERR_FILENO) {
    ::close(saved_->echo_fd);
  }
  delete saved_;
}

OpenResult PosixPlatform::OpenForRead(const std::string& path) {
  return OpenRetrying(path.c_str(), O_RDONLY);
}

OpenResult PosixPlatform::OpenForWrite(const std::string& path, bool create) {
  return OpenRetrying(path.c_str(),
                      O_WRONLY | O_TRUNC | (create ? O_CREAT : 0));
}

IoResult PosixPlatform::Read(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return {static_cast<size_t>(n), 0};
    if (errno != EINTR) return {0, errno};
  }
}

IoResult PosixPlatform::Write(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      return {done, ENOSPC};
    } else if (errno != EINTR) {
      return {done, errno};
    }
  }
  return {done, 0};
}

int PosixPlatform::Close(int fd) {
  // On Linux the descriptor is released even when close reports EINTR, so
  // it must not be closed again.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

NodeInfo PosixPlatform::Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    NodeInfo info;
    info.error = errno;
    return info;
  }
  return InfoFromStat(st);
}

NodeInfo PosixPlatform::StatDescriptor(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    NodeInfo info;
    info.error = errno;
    return info;
  }
  return InfoFromStat(st);
}

bool PosixPlatform::ListDirectory(const std::string& path,
                                  std::vector<std::string>* names) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    names->emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

std::string PosixPlatform::CurrentDirectory() {
  std::string path(256, '\0');
  for (;;) {
    if (::getcwd(path.data(), path.size()) != nullptr) {
      path.resize(std::strlen(path.c_str()));
      return path;
    }
    if (errno != ERANGE) return "/";
    path.resize(path.size() * 2);
  }
}

void PosixPlatform::OpenMissingStandardHandles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free number, which is this one.
    int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
}

bool PosixPlatform::IsTerminal(int fd) { return ::isatty(fd) == 1; }

void PosixPlatform::WriteStandardOutput(const char* data, size_t size) {
  (void)Write(STDOUT_FILENO, data, size);
}

int PosixPlatform::ReadStandardInputByte() {
  for (;;) {
    unsigned char byte;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n == 0 || errno != EINTR) return kEndOfInput;
  }
}

bool PosixPlatform::StandardInputReadyWithin(int milliseconds) {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&input, 1, milliseconds);
    if (ready >= 0) return ready > 0;
    // Any other failure is left to the read that follows to report.
    if (errno != EINTR) return true;
  }
}

void PosixPlatform::BeginKeyEntry() {
  if (saved_ == nullptr) saved_ = new Saved;
  struct termios mode;
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return;
  saved_->entry_mode = mode;
  saved_->entry_mode_saved = true;
  MakeRaw(&mode);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void PosixPlatform::EndKeyEntry() {
  if (saved_ == nullptr || !saved_->entry_mode_saved) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_->entry_mode);
  saved_->entry_mode_saved = false;
}

void PosixPlatform::EchoToConsole(const char* data, size_t size) {
  if (saved_ == nullptr) saved_ = new Saved;
  if (saved_->echo_fd < 0) {
    saved_->echo_fd = STDIN_FILENO;
    // A terminal opened for reading only ("< /dev/tty") cannot take the
    // echo on its own descriptor; the same terminal opened for writing
    // can.
    int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    const char* name = ::ttyname(STDIN_FILENO);
    if (flags != -1 && (flags & O_ACCMODE) == O_RDONLY && name != nullptr) {
      OpenResult terminal = OpenRetrying(name, O_WRONLY | O_NOCTTY);
      if (terminal.fd >= 0) saved_->echo_fd = terminal.fd;
    }
  }
  (void)Write(saved_->echo_fd, data, size);
}

void PosixPlatform::IgnoreInterrupts() {
  if (saved_ == nullptr) saved_ = new Saved;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &saved_->interrupt);
  ::sigaction(SIGPIPE, &ignore, &saved_->broken_pipe);
  saved_->interrupts_saved = true;
}

void PosixPlatform::RestoreInterrupts() {
  if (saved_ == nullptr || !saved_->interrupts_saved) return;
  ::sigaction(SIGINT, &saved_->interrupt, nullptr);
  ::sigaction(SIGPIPE, &saved_->broken_pipe, nullptr);
  saved_->interrupts_saved = false;
}

void PosixPlatform::DiscardTypedAhead() {
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixPlatform::WaitForOneKey() {
  struct termios saved_mode;
  bool raw = ::tcgetattr(STDIN_FILENO, &saved_mode) == 0;
  if (raw) {
    // Silent from the start, so keys typed during the moment below do
    // not land after the prompt.
    struct termios mode = saved_mode;
    MakeRaw(&mode);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  timespec moment = {0, kPauseNanoseconds};
  while (::nanosleep(&moment, &moment) != 0 && errno == EINTR) {
  }
  DiscardTypedAhead();
  unsigned char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (raw) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_mode);
}

std::string PosixPlatform::Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void ExitProcess(int status) { std::_Exit(status); }

}  // namespace colweave
