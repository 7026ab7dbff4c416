// An output's folder on POSIX: the folder looked up once, links refused
// on the way, the names in it, and the hidden names of new files, which
// tell the run that made them.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix.h"
#include "platform/posix_process.h"

namespace colweave {

using posix::CauseOf;
using posix::InfoFromStat;
using posix::MakerHasEnded;
using posix::MissingNode;
using posix::TryAgain;

namespace posix {

namespace {

// The hidden names of new files all begin so, and go on with the run
// that made them: "BOOT-PID-STAMP-N", BOOT the machine's boot id in 32
// hexadecimal digits, PID the run's process, STAMP the moment the name
// was made in clock ticks since the machine started, N a number that
// makes the name new.
constexpr std::string_view kHiddenPrefix = ".colweave-";
constexpr size_t kBootDigits = 32;

}  // namespace

// This machine's boot id, as 32 hexadecimal digits: "" when the system
// does not tell. Read once.
const char* BootId() {
  static char digits[kBootDigits + 1] = {};
  static bool read = false;
  if (read) return digits;
  read = true;
  char text[64] = {};
  const int fd =
      ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return digits;
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  size_t n = 0;
  for (ssize_t i = 0; i < got && n < kBootDigits; ++i) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) digits[n++] = c;
  }
  if (n != kBootDigits) digits[0] = '\0';
  return digits;
}

namespace {

// Clock ticks since the machine started, as /proc/PID/stat counts a
// process's start.
unsigned long long TicksSinceStart() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const long per_second = ::sysconf(_SC_CLK_TCK);
  const unsigned long long ticks = per_second > 0 ? per_second : 100;
  return static_cast<unsigned long long>(now.tv_sec) * ticks +
         static_cast<unsigned long long>(now.tv_nsec) / (1000000000ull / ticks);
}

}  // namespace

// A hidden name of the run of process `run`, number `n`; false when it
// would not fit. Where the system does not tell the machine's boot id (no
// /proc), the name bears one of zeros, which no run takes for its own: no
// later run removes it.
bool HiddenNameFor(pid_t run, unsigned n, char (&name)[NAME_MAX + 1]) {
  static constexpr char kNoBoot[kBootDigits + 1] =
      "00000000000000000000000000000000";
  const char* boot = BootId();
  if (*boot == '\0') boot = kNoBoot;
  const int size = std::snprintf(name, sizeof name, "%.*s%s-%ld-%llu-%u",
                                 static_cast<int>(kHiddenPrefix.size()),
                                 kHiddenPrefix.data(), boot,
                                 static_cast<long>(run), TicksSinceStart(), n);
  return size > 0 && static_cast<size_t>(size) < sizeof name;
}

// Whether the run that made the hidden name `name` has ended: only a
// name of this machine since its last start tells it. Such a run has
// ended when its process is gone, or when the process of its number
// started after the name was made.
bool MakerHasEnded(std::string_view name) {
  if (!name.starts_with(kHiddenPrefix)) return false;
  name.remove_prefix(kHiddenPrefix.size());
  const char* boot = BootId();
  if (*boot == '\0' || name.size() <= kBootDigits + 1 ||
      name.substr(0, kBootDigits) != boot || name[kBootDigits] != '-') {
    return false;
  }
  const std::string_view rest = name.substr(kBootDigits + 1);
  char copy[NAME_MAX + 1] = {};
  if (rest.size() >= sizeof copy) return false;
  std::memcpy(copy, rest.data(), rest.size());
  char* end = nullptr;
  const long pid = std::strtol(copy, &end, 10);
  if (pid <= 0 || *end != '-') return false;
  const unsigned long long stamp = std::strtoull(end + 1, &end, 10);
  if (*end != '-') return false;
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Gone, where the system shows its processes at all.
    return errno == ENOENT && ::access("/proc/self/stat", R_OK) == 0;
  }
  char stat[1024] = {};
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) return false;
  // The start time is the 22nd field, the 20th after the command's ")".
  const char* at = std::strrchr(stat, ')');
  for (int field = 2; at != nullptr && field < 22; ++field) {
    at = std::strchr(at + 1, ' ');
  }
  if (at == nullptr) return false;
  const unsigned long long started = std::strtoull(at + 1, nullptr, 10);
  return started > stamp;
}

}  // namespace posix

OpenResult PosixFileSystem::OpenFolder(const std::string& path) {
  OpenResult opened;
  // The folder is opened for reading where the run may, so that its names
  // can be listed and flushed, and for its path alone otherwise.
  for (const uint64_t access : {uint64_t{O_RDONLY}, uint64_t{O_PATH}}) {
    struct open_how how {};
    how.flags = access | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    int fd;
    do {
      fd = static_cast<int>(
          ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    } while (fd < 0 && TryAgain(errno));
    if (fd < 0 && errno == ENOSYS) {
      // A kernel without openat2: each part of the way opened in turn,
      // none of them a link.
      fd = WalkWithoutLinks(path, static_cast<int>(access));
    }
    if (fd >= 0) {
      opened.fd = process_.AboveStandardHandles(fd);
      break;
    }
    opened.cause = CauseOf(errno);
    if (errno != EACCES) return opened;
  }
  if (opened.fd < 0) return opened;
  opened.cause = FileCause::None;
  opened.node = StatIn(opened.fd, "");
  return opened;
}

int PosixFileSystem::WalkWithoutLinks(const std::string& path, int access) {
  int at = path[0] == '/' ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                          : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  size_t pos = 0;
  while (at >= 0 && pos < path.size()) {
    const size_t slash = path.find('/', pos);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    const bool last = path.find_first_not_of("/.", pos) == std::string::npos;
    const int next = ::openat(
        at, part.c_str(),
        (last ? access : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(at);
    errno = error;
    at = next;
    if (last) return at;
  }
  if (at < 0) return at;
  // The path named the start itself ("." or "/"): opened with `access`.
  const int again = ::openat(at, ".", access | O_DIRECTORY | O_CLOEXEC);
  const int error = errno;
  ::close(at);
  errno = error;
  return again;
}

void PosixFileSystem::CloseFolder(int folder) {
  if (folder >= 0) ::close(folder);
}

NodeInfo PosixFileSystem::StatIn(int folder, const std::string& name) {
  struct statx st {};
  const int flags =
      name.empty() ? AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW : AT_SYMLINK_NOFOLLOW;
  if (::statx(folder, name.c_str(), flags, STATX_BASIC_STATS, &st) != 0) {
    return MissingNode(errno);
  }
  struct stat plain {};
  plain.st_dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  plain.st_ino = st.stx_ino;
  plain.st_mode = st.stx_mode;
  plain.st_uid = st.stx_uid;
  plain.st_gid = st.stx_gid;
  plain.st_nlink = st.stx_nlink;
  plain.st_size = static_cast<off_t>(st.stx_size);
  NodeInfo info = InfoFromStat(plain);
  info.names_fixed =
      (st.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
  return info;
}

OpenResult PosixFileSystem::OpenIn(int folder, const std::string& name) {
  return OpenForWriting(folder, name.c_str(), O_NOFOLLOW);
}

void PosixFileSystem::RemoveLeftovers(int folder) {
  alignas(struct dirent64) char entries[16384];
  for (;;) {
    const ssize_t got = ::getdents64(folder, entries, sizeof entries);
    if (got < 0 && TryAgain(errno)) continue;
    // A folder opened for its path alone cannot be listed: its names stay.
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry =
          reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      const bool file = entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN;
      if (file && MakerHasEnded(entry->d_name)) {
        (void)::unlinkat(folder, entry->d_name, 0);
      }
    }
  }
}

}  // namespace colweave
