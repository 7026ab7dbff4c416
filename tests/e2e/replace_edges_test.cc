// The output's replacement at its edges: a folder swapped for a link
// while runs replace a file under it, the new file's privacy while it is
// written, the old file's ACL and attributes, an append-only folder, a
// file system without links or an exclusive rename, the hidden names that
// ended runs leave, and --sync.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "control_row.h"
#include "e2e/process.h"

namespace colweave::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kHiddenPrefix[] = ".colweave-";

// A folder for one case, with the common job: data.txt and job.ctl.
struct JobFolder : ScratchFolder {
  explicit JobFolder(const std::string& name, const std::string& base = {})
      : ScratchFolder("edges-" + name, base) {
    WriteFile(dir + "/data.txt", DataLines());
    WriteFile(dir + "/job.ctl",
              ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y'));
  }
};

bool HiddenNamesIn(const std::string& dir) {
  for (const std::string& name : NamesIn(dir)) {
    if (name.starts_with(kHiddenPrefix)) return true;
  }
  return false;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// The program as built, and the program on a file system without
// unnamed files, whose new file has a hidden name of its own.
std::vector<std::pair<std::string, std::string>> BothWays() {
  std::vector<std::pair<std::string, std::string>> ways = {
      {"unnamed files", BinaryPath()}};
#ifdef COLWEAVE_NO_UNNAMED_FILES_BINARY
  ways.emplace_back("hidden names", COLWEAVE_NO_UNNAMED_FILES_BINARY);
#endif
  return ways;
}

// Runs that replace d/out.txt while another program swaps the folder d,
// again and again, with a link to another folder, root's or the user's,
// that holds its own out.txt. Whatever folder a run finds, every call it
// makes is made in that folder: a file the run may not write (no write
// permission, a lock of another program) is never replaced; a file it may
// is replaced only by a file that looks like it; and no name is left or
// made in either folder. Run by root as another user, or by the user the
// tests run as.
void RunWhileAFolderIsSwapped(bool as_user) {
  JobFolder f(as_user ? "swap-user" : "swap-root", "/tmp");
  const bool root = ::geteuid() == 0;
  if (as_user && root) {
    for (fs::path p = f.dir; p != p.root_path(); p = p.parent_path()) {
      if ((StatOf(p).st_mode & S_IXOTH) == 0) {
        GTEST_SKIP() << "no folder here lets another user reach " << f.dir;
      }
    }
    fs::create_directories(f.dir + "/bin");
    fs::copy_file(BinaryPath(), f.dir + "/bin/colweave");
    f.options.binary = f.dir + "/bin/colweave";
    f.options.uid = kNobody;
  }
  // The run's user, who owns the files of the other folder in a run as the
  // user, and the owner of the run's folder.
  const uid_t user = as_user ? (root ? kNobody : ::geteuid()) : 0;
  const uid_t folder_owner = root ? kNobody : ::geteuid();
  // The run's folder is the user's; "other" is root's, or the user's for
  // a run of the user's, and holds a file refused to the run and one it
  // may replace.
  fs::create_directories(f.dir + "/d");
  fs::create_directories(f.dir + "/other");
  WriteFile(f.dir + "/other/locked.txt", "root's, locked\r\n");
  WriteFile(f.dir + "/other/plain.txt", "root's, plain\r\n");
  ::chmod((f.dir + "/other/locked.txt").c_str(), 0444);
  const int holder = ::open((f.dir + "/other/locked.txt").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, ::flock(holder, LOCK_SH));
  for (const char* name : {"", "/d", "/data.txt", "/job.ctl"}) {
    if (root) {
      ASSERT_EQ(0, ::chown((f.dir + name).c_str(), kNobody, kNobody));
    }
  }
  if (as_user && root) {
    for (const char* name :
         {"/other", "/other/locked.txt", "/other/plain.txt"}) {
      ASSERT_EQ(0, ::chown((f.dir + name).c_str(), user, user));
    }
  }
  // The user's folder d itself, wherever its name is: the test gives it
  // the user's own file of each name through it, never through the link.
  const int user_folder = ::open((f.dir + "/d").c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(user_folder, 0);
  ASSERT_EQ(0, ::symlink((f.dir + "/other").c_str(), (f.dir + "/l").c_str()));
  // The other program: it swaps d and the link l until the test is done,
  // however the test ends.
  struct Swapper {
    explicit Swapper(const std::string& dir)
        : folder(::open(dir.c_str(), O_PATH | O_DIRECTORY)), thread([this] {
            while (!stop) {
              ::renameat2(folder, "d", folder, "l", RENAME_EXCHANGE);
              std::this_thread::yield();
            }
          }) {}
    ~Swapper() {
      stop = true;
      thread.join();
      ::close(folder);
    }
    std::atomic<bool> stop{false};
    int folder;
    std::thread thread;
  } swapper(f.dir);
  const struct stat locked_before = StatOf(f.dir + "/other/locked.txt");
  const mode_t plain_mode = StatOf(f.dir + "/other/plain.txt").st_mode & 07777;
  int replaced_there = 0;
  for (int run = 0; run < 300; ++run) {
    const std::string name = run % 2 == 0 ? "locked.txt" : "plain.txt";
    const int mine = ::openat(user_folder, name.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (mine >= 0) {
      (void)!::write(mine, "the user's\r\n", 12);
      if (root) (void)!::fchown(mine, folder_owner, folder_owner);
      ::close(mine);
    }
    const ProcessResult result =
        RunColweave({"job.ctl", "d/" + name}, f.options);
    const struct stat theirs = StatOf(f.dir + "/other/" + name);
    if (name == "locked.txt") {
      ASSERT_EQ(locked_before.st_ino, theirs.st_ino);
      ASSERT_EQ("root's, locked\r\n", ReadFile(f.dir + "/other/" + name));
    } else if (ReadFile(f.dir + "/other/" + name) != "root's, plain\r\n") {
      ++replaced_there;
      ASSERT_EQ(0, result.status);
      ASSERT_TRUE(ReadFile(f.dir + "/other/" + name) == WovenLines());
      ASSERT_EQ(user, theirs.st_uid) << "replaced by a file of another owner";
      ASSERT_EQ(plain_mode, theirs.st_mode & 07777);
      WriteFile(f.dir + "/other/" + name, "root's, plain\r\n");
      if (root) ::chown((f.dir + "/other/" + name).c_str(), user, user);
    }
    for (const char* where : {"/d", "/l", "/other"}) {
      ASSERT_FALSE(HiddenNamesIn(f.dir + where)) << where << ", run " << run;
    }
    const std::vector<std::string> expected = {"locked.txt", "plain.txt"};
    ASSERT_EQ(expected, NamesIn(f.dir + "/other")) << "run " << run;
  }
  ::close(holder);
  ::close(user_folder);
  std::printf("runs that replaced the other folder's plain file: %d\n",
              replaced_there);
}

TEST(SwappedFolder, NoFileOutsideTheFolderAsFoundChangesAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "the folders of two owners need root";
  RunWhileAFolderIsSwapped(false);
}

TEST(SwappedFolder, NoFileOutsideTheFolderAsFoundChangesAsAUser) {
  RunWhileAFolderIsSwapped(true);
}

// The new file may be read by its owner alone while it is written, on
// both ways; once done it has the old file's mode, or, for a new output,
// what the umask gives. An unnamed file for a new output has that mode
// from the start: no other user may reach it until it takes its name,
// and the mode needs no call of its own at the end.
TEST(NewFile, IsPrivateWhileItIsWritten) {
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  for (const auto& [way, binary] : BothWays()) {
    for (bool old_output : {true, false}) {
      SCOPED_TRACE(way + (old_output ? ", an old output" : ", a new output"));
      JobFolder f("private");
      f.options.binary = binary;
      ASSERT_EQ(0, ::mkfifo((f.dir + "/fifo.txt").c_str(), 0600));
      WriteFile(f.dir + "/job.ctl",
                ControlRow("fifo.txt", 1, 32767, 1, 5, 0, 'Y'));
      if (old_output) {
        WriteFile(f.dir + "/out.txt", "old\r\n");
        ::chmod((f.dir + "/out.txt").c_str(), 0644);
      }
      mode_t seen = 0;
      bool found = false;
      f.options.started = [&](pid_t pid) {
        const int writer = ::open((f.dir + "/fifo.txt").c_str(), O_WRONLY);
        if (writer < 0) return;
        // Once a line is woven, the new file is open: find it among the
        // run's descriptors.
        (void)!::write(writer, "line\n", 5);
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (int tries = 0; tries < 2000 && !found; ++tries) {
          std::error_code ignored;
          for (const auto& entry : fs::directory_iterator(fds, ignored)) {
            std::error_code unread;
            const std::string target =
                fs::read_symlink(entry.path(), unread).string();
            if (target.find("(deleted)") == std::string::npos &&
                target.find(kHiddenPrefix) == std::string::npos) {
              continue;
            }
            struct stat st {};
            if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
              seen = st.st_mode & 07777;
              found = true;
            }
          }
          if (!found) ::usleep(1000);
        }
        ::close(writer);
      };
      const ProcessResult result = RunColweave(f.args, f.options);
      EXPECT_EQ(0, result.status) << Escaped(result.out);
      ASSERT_TRUE(found) << "no new file among the run's descriptors";
      const mode_t done = old_output ? 0644 : (0666 & ~umask_now);
      const bool given_at_once = way == "unnamed files" && !old_output;
      EXPECT_EQ(given_at_once ? done : 0600u, seen);
      EXPECT_EQ(done, StatOf(f.dir + "/out.txt").st_mode & 07777);
      EXPECT_FALSE(HiddenNamesIn(f.dir));
    }
  }
}

// An access ACL: the owner rw-, a named user rw-, the group r--, the mask
// rw- and others nothing, in the system's stored form.
std::string AccessAcl() {
  struct Entry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
  };
  const Entry kEntries[] = {{0x01, 6, 0xffffffff},
                            {0x02, 6, kNobody},
                            {0x04, 4, 0xffffffff},
                            {0x10, 6, 0xffffffff},
                            {0x20, 0, 0xffffffff}};
  std::string blob("\x02\0\0\0", 4);
  for (const Entry& e : kEntries) {
    blob.append(reinterpret_cast<const char*>(&e.tag), 2);
    blob.append(reinterpret_cast<const char*>(&e.perm), 2);
    blob.append(reinterpret_cast<const char*>(&e.id), 4);
  }
  return blob;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[4096];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? std::string("(none)")
                  : std::string(value, static_cast<size_t>(size));
}

// A new output where no file had the name gets what any new file in its
// folder gets: the mode and the access ACL that the folder's default ACL
// gives a file made with mode 0666, as a file made beside it shows, as
// an unnamed file and under a hidden name (whose mode the run works out
// from the default ACL's entries, its mask among them).
TEST(NewFile, TakesTheFoldersDefaultAcl) {
  for (const auto& [way, binary] : BothWays()) {
    SCOPED_TRACE(way);
    JobFolder f("default-acl");
    f.options.binary = binary;
    const std::string acl = AccessAcl();
    if (::setxattr(f.dir.c_str(), "system.posix_acl_default", acl.data(),
                   acl.size(), 0) != 0) {
      GTEST_SKIP() << "this file system keeps no default ACL: "
                   << std::strerror(errno);
    }
    const std::string beside = f.dir + "/beside.txt";
    const int made = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(made, 0);
    ::close(made);
    const ProcessResult result = RunColweave(f.args, f.options);
    ASSERT_EQ(0, result.status) << Escaped(result.out);
    const std::string out = f.dir + "/out.txt";
    EXPECT_TRUE(ReadFile(out) == WovenLines());
    EXPECT_EQ(StatOf(beside).st_mode & 07777, StatOf(out).st_mode & 07777);
    EXPECT_EQ(Attribute(beside, "system.posix_acl_access"),
              Attribute(out, "system.posix_acl_access"));
  }
}

// Where the system shows no /proc (a chroot or a container without it),
// root's run still gives the output its name: the new file is linked by
// its descriptor, and a hidden name bears no boot id.
TEST(WithoutProc, RootsRunStillGivesTheOutputItsName) {
  if (geteuid() != 0) GTEST_SKIP() << "a link by descriptor needs root";
  if (std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace to hide /proc in";
  }
  for (bool old_output : {false, true}) {
    SCOPED_TRACE(old_output ? "over an old output" : "a new output");
    JobFolder f("no-proc");
    if (old_output) WriteFile(f.dir + "/out.txt", "old\r\n");
    f.options.shell_prefix =
        "exec unshare -m /bin/sh -c "
        "'mount -t tmpfs none /proc || exit 125; exec \"$0\" \"$@\"' "
        "\"$0\" \"$@\";";
    const ProcessResult result = RunColweave(f.args, f.options);
    ASSERT_EQ(0, result.status) << Escaped(result.out) << result.err;
    EXPECT_TRUE(ReadFile(f.dir + "/out.txt") == WovenLines());
    EXPECT_FALSE(HiddenNamesIn(f.dir));
  }
}

// The old output's access ACL and its user.* attribute stay with the
// output: carried to the new file, or, where they cannot be carried, kept
// by writing the old file in place.
TEST(NewFile, CarriesTheOldFilesAclAndAttributes) {
  struct Case {
    const char* name;
    const char* refuse;  // what the file system does not offer
    bool in_place;
  };
  std::vector<Case> cases = {{"carried", "", false}};
#ifdef COLWEAVE_NO_UNNAMED_FILES_BINARY
  cases.push_back({"attributes that cannot be set", "attributes", true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobFolder f("acl");
    const std::string out = f.dir + "/out.txt";
    WriteFile(out, "old\r\n");
    ::chmod(out.c_str(), 0640);
    const std::string acl = AccessAcl();
    if (::setxattr(out.c_str(), "system.posix_acl_access", acl.data(),
                   acl.size(), 0) != 0 ||
        ::setxattr(out.c_str(), "user.note", "kept", 4, 0) != 0) {
      GTEST_SKIP() << "this file system keeps no ACL or user attribute: "
                   << std::strerror(errno);
    }
    const std::string stored = Attribute(out, "system.posix_acl_access");
    const ino_t before = StatOf(out).st_ino;
#ifdef COLWEAVE_NO_UNNAMED_FILES_BINARY
    if (*c.refuse != '\0') {
      f.options.binary = COLWEAVE_NO_UNNAMED_FILES_BINARY;
      f.options.env = {std::string("COLWEAVE_ALSO_REFUSE=") + c.refuse};
    }
#endif
    const ProcessResult result = RunColweave(f.args, f.options);
    ASSERT_EQ(0, result.status) << Escaped(result.out);
    EXPECT_TRUE(ReadFile(out) == WovenLines());
    EXPECT_EQ(stored, Attribute(out, "system.posix_acl_access"));
    EXPECT_EQ("kept", Attribute(out, "user.note"));
    EXPECT_EQ(0660u, StatOf(out).st_mode & 07777);  // the mask is rw-
    EXPECT_EQ(c.in_place, StatOf(out).st_ino == before);
    EXPECT_FALSE(HiddenNamesIn(f.dir));
  }
}

// A folder that lets names be added but not removed or replaced: the old
// output is written in place, and no hidden name is made there for good.
TEST(AppendOnlyFolder, TheOldOutputIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "chattr +a needs root";
  JobFolder f("append-only");
  const std::string out = f.dir + "/out.txt";
  WriteFile(out, "old\r\n");
  const ino_t before = StatOf(out).st_ino;
  const int folder = ::open(f.dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  int flags = 0;
  if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) {
    ::close(folder);
    GTEST_SKIP() << "this file system keeps no file flags";
  }
  const int append_only = flags | FS_APPEND_FL;
  if (::ioctl(folder, FS_IOC_SETFLAGS, &append_only) != 0) {
    ::close(folder);
    GTEST_SKIP() << "this file system has no append-only folders";
  }
  f.cleanup = [folder, flags] {
    ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
    ::close(folder);
  };
  for (const auto& [way, binary] : BothWays()) {
    SCOPED_TRACE(way);
    f.options.binary = binary;
    const ProcessResult result = RunColweave(f.args, f.options);
    EXPECT_EQ(0, result.status) << Escaped(result.out);
    EXPECT_TRUE(ReadFile(out) == WovenLines());
    EXPECT_EQ(before, StatOf(out).st_ino);
    EXPECT_FALSE(HiddenNamesIn(f.dir));
  }
}

// A file system with neither hard links nor a rename that may not replace
// (a FUSE pass-through): a new output takes its name by a plain rename
// right after the look that finds the name free.
TEST(NoLinkNoExclusiveRename, ANewOutputStillTakesItsName) {
#ifndef COLWEAVE_NO_UNNAMED_FILES_BINARY
  GTEST_SKIP() << "built only without a sanitizer, which takes the open call";
#else
  for (bool old_output : {false, true}) {
    SCOPED_TRACE(old_output ? "an old output" : "a new output");
    JobFolder f("no-links");
    if (old_output) WriteFile(f.dir + "/out.txt", "old\r\n");
    f.options.binary = COLWEAVE_NO_UNNAMED_FILES_BINARY;
    f.options.env = {"COLWEAVE_ALSO_REFUSE=links exclusive-rename"};
    const ProcessResult result = RunColweave(f.args, f.options);
    EXPECT_EQ(0, result.status) << Escaped(result.out);
    EXPECT_TRUE(ReadFile(f.dir + "/out.txt") == WovenLines());
    EXPECT_EQ((std::vector<std::string>{"data.txt", "job.ctl", "out.txt"}),
              NamesIn(f.dir));
  }
#endif
}

// This machine's boot id as 32 hexadecimal digits, and clock ticks since
// it started, as a run names its hidden names by them.
std::string BootId() {
  std::string id;
  for (char c : ReadFile("/proc/sys/kernel/random/boot_id")) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) id += c;
  }
  return id;
}
unsigned long long TicksNow() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const unsigned long long ticks =
      static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK));
  return static_cast<unsigned long long>(now.tv_sec) * ticks +
         static_cast<unsigned long long>(now.tv_nsec) / (1000000000ull / ticks);
}

// The hidden names left in the output's folder by runs that ended go at
// the next run there; a live run's stays, as does one another machine,
// or this one before its last start, may have made.
TEST(Leftovers, TheNamesOfEndedRunsGoAndOthersStay) {
  const std::string boot = BootId();
  if (boot.size() != 32) GTEST_SKIP() << "the system tells no boot id";
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  auto name = [&](const std::string& of_boot, long pid,
                  unsigned long long stamp) {
    return std::string(kHiddenPrefix) + of_boot + "-" + std::to_string(pid) +
           "-" + std::to_string(stamp) + "-0";
  };
  const std::string gone = name(boot, ended, TicksNow());
  const std::string taken_since = name(boot, ::getpid(), 0);
  const std::string live = name(boot, ::getpid(), TicksNow());
  const std::string other_boot = name(std::string(32, 'f'), ended, TicksNow());
  for (bool old_output : {false, true}) {
    SCOPED_TRACE(old_output ? "an old output" : "a new output");
    JobFolder f("leftovers");
    if (old_output) WriteFile(f.dir + "/out.txt", "old\r\n");
    for (const std::string& planted : {gone, taken_since, live, other_boot}) {
      WriteFile(f.dir + "/" + planted, "a whole new output\r\n");
    }
    const ProcessResult result = RunColweave(f.args, f.options);
    EXPECT_EQ(0, result.status) << Escaped(result.out);
    EXPECT_FALSE(fs::exists(f.dir + "/" + gone));
    EXPECT_FALSE(fs::exists(f.dir + "/" + taken_since));
    EXPECT_TRUE(fs::exists(f.dir + "/" + live));
    EXPECT_TRUE(fs::exists(f.dir + "/" + other_boot));
  }
}

// A kernel without openat2 has the output's folder opened a part at a
// time, none of them a link (in the job's folder or below it), and read
// for the names that ended runs left;
// a file system that sets no mode fails the new file's finish, and the
// new file goes with its hidden name.
TEST(FileSystemRefusals, TheRunTakesTheOtherWayOrLeavesTheOldOutput) {
#ifndef COLWEAVE_NO_UNNAMED_FILES_BINARY
  GTEST_SKIP() << "built only without a sanitizer, which takes the open call";
#else
  struct Case {
    const char* refuse;
    bool sync;  // the folder flushed too, as a folder opened to be read
    int status;
    bool woven;
  };
  for (const Case& c :
       {Case{"openat2", false, 0, true}, Case{"openat2", true, 0, true},
        Case{"fchmod", false, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.refuse << (c.sync ? ", --sync" : ""));
    JobFolder f("refusals");
    WriteFile(f.dir + "/out.txt", "old\r\n");
    if (c.sync) f.args.insert(f.args.begin(), "--sync");
    // A name a run left that has ended: this process's number, taken since.
    const std::string boot = BootId();
    if (boot.size() == 32) {
      WriteFile(f.dir + "/" + kHiddenPrefix + boot + "-" +
                    std::to_string(::getpid()) + "-0-0",
                "left\r\n");
    }
    f.options.binary = COLWEAVE_NO_UNNAMED_FILES_BINARY;
    f.options.env = {std::string("COLWEAVE_ALSO_REFUSE=") + c.refuse};
    const ProcessResult result = RunColweave(f.args, f.options);
    EXPECT_EQ(c.status, result.status) << Escaped(result.out) << result.err;
    EXPECT_EQ(c.woven, ReadFile(f.dir + "/out.txt") == WovenLines());
    if (!c.woven) {
      EXPECT_EQ("old\r\n", ReadFile(f.dir + "/out.txt"));
    }
    EXPECT_EQ((std::vector<std::string>{"data.txt", "job.ctl", "out.txt"}),
              NamesIn(f.dir));
  }
  // The walk's parts lead to the folder named, below the one it starts in.
  JobFolder f("refusals-below");
  fs::create_directories(f.dir + "/a/b");
  WriteFile(f.dir + "/a/b/out.txt", "old\r\n");
  f.args = {"job.ctl", "a/b/out.txt"};
  f.options.binary = COLWEAVE_NO_UNNAMED_FILES_BINARY;
  f.options.env = {"COLWEAVE_ALSO_REFUSE=openat2"};
  const ProcessResult result = RunColweave(f.args, f.options);
  EXPECT_EQ(0, result.status) << Escaped(result.out) << result.err;
  EXPECT_TRUE(ReadFile(f.dir + "/a/b/out.txt") == WovenLines());
  EXPECT_EQ((std::vector<std::string>{"out.txt"}), NamesIn(f.dir + "/a/b"));
  EXPECT_EQ((std::vector<std::string>{"a", "data.txt", "job.ctl"}),
            NamesIn(f.dir));
#endif
}

// --sync: the run flushes the output and its folder, and says "Done."
// with the output whole, on both ways.
TEST(Sync, TheOutputIsWholeAfterDone) {
  for (const auto& [way, binary] : BothWays()) {
    for (bool old_output : {false, true}) {
      SCOPED_TRACE(way + (old_output ? ", an old output" : ", a new output"));
      JobFolder f("sync");
      if (old_output) WriteFile(f.dir + "/out.txt", "old\r\n");
      f.options.binary = binary;
      const ProcessResult result =
          RunColweave({"--sync", "job.ctl", "out.txt"}, f.options);
      EXPECT_EQ(0, result.status) << Escaped(result.out);
      EXPECT_NE(std::string::npos, result.out.find("Done."));
      EXPECT_TRUE(ReadFile(f.dir + "/out.txt") == WovenLines());
      EXPECT_FALSE(HiddenNamesIn(f.dir));
    }
  }
}

}  // namespace
}  // namespace colweave::e2e
