// The output is made beside the old file and takes its name only once it
// is complete: a run that does not end with "Done." leaves every file as
// it was, however it ends, and one that does leaves the new file whole
// under the old one's name, looking like it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control_row.h"
#include "e2e/process.h"

namespace colweave::e2e {
namespace {

namespace fs = std::filesystem;

// A folder for one case, with paths for the names in it.
struct Folder : ScratchFolder {
  explicit Folder(const std::string& name, fs::path base = {})
      : ScratchFolder("replace-" + name, base.string()),
        dir(ScratchFolder::dir) {}
  fs::path dir;
};

// Waits until every byte written to the FIFO `writer` has been read.
void WaitUntilRead(int writer) {
  int queued = 1;
  for (int tries = 0; tries < 20000 && queued > 0; ++tries) {
    if (ioctl(writer, FIONREAD, &queued) != 0) break;
    if (queued > 0) usleep(1000);
  }
}

// A run that the test ends by a signal: the job reads fifo.txt, which
// the test writes half of, and once the run has taken it (its output is
// open and blocks have gone to it) the signal comes.
void ArrangeSignalWhileReading(Folder& f, int signal_number) {
  ASSERT_EQ(0, mkfifo((f.dir / "fifo.txt").c_str(), 0600));
  WriteFile(f.dir / "job.ctl", ControlRow("fifo.txt", 1, 32767, 1, 60, 0, 'Y'));
  const fs::path fifo = f.dir / "fifo.txt";
  f.options.started = [fifo, signal_number](pid_t pid) {
    const int writer = open(fifo.c_str(), O_WRONLY);
    if (writer < 0) return;
    const std::string lines = DataLines();
    const size_t half = lines.size() / 2;
    if (write(writer, lines.data(), half) == static_cast<ssize_t>(half)) {
      WaitUntilRead(writer);
      kill(pid, signal_number);
    }
    // The writer stays open until the run has ended, so that the run
    // meets no end of its input first.
    std::thread([writer, pid] {
      const int watch = ProcessHandle(pid);
      pollfd ended = {watch, POLLIN, 0};
      if (watch >= 0) {
        poll(&ended, 1, 20000);
        close(watch);
      }
      close(writer);
    }).detach();
  };
}

// The output as the run finds it: none; an old file longer than the new
// one, or shorter; or an old file with a second name, written in place.
enum class Before { Nothing, Longer, Shorter, SecondName };

struct EndCase {
  const char* name;
  // Writes the job and its inputs (data.txt is there already, and the old
  // output); sets `skip` when the case cannot run here.
  std::function<void(Folder&, Before, std::string* skip)> arrange;
  int status;
  // What the output would hold had the run gone on: what is written in
  // place is a prefix of it.
  std::string (*woven)();
};

// The third of four output lines would hold 30,001 + 60 + 5,000
// characters: row 1 adds only its blanks from then on, its start column
// being past the image, while rows 2 and 3 go on.
std::string LongLineWoven() {
  std::string out;
  for (int i = 0; i < 2; ++i) {
    out += std::string(60, static_cast<char>('a' + i % 26)) +
           std::string(5000, ' ') + "\r\n";
  }
  return out;
}

const EndCase kEndCases[] = {
    {"an input line past the text limit",
     [](Folder& f, Before, std::string*) {
       WriteFile(f.dir / "data.txt",
                 DataLines() + std::string(32767, 'L') + "\r\nlast\r\n");
     },
     1, WovenLines},
    {"an output line past 32,767 characters",
     [](Folder& f, Before, std::string*) {
       WriteFile(f.dir / "job.ctl",
                 ControlRow("data.txt", 1, 2, 600, 30600, 0, 'Y') +
                     ControlRow("data.txt", 1, 32767, 1, 60, 5000, 'Y'));
     },
     1, LongLineWoven},
    {"a read error in an input",
     [](Folder& f, Before, std::string*) {
       // The second row's reads fail: the process's own memory, unmapped
       // at its first byte.
       WriteFile(f.dir / "job.ctl",
                 ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y') +
                     ControlRow("/proc/self/mem", 1, 32767, 1, 5, 0, 'Y'));
     },
     1, WovenLines},
    {"Ctrl-C while an input FIFO is held",
     [](Folder& f, Before, std::string*) {
       ArrangeSignalWhileReading(f, SIGINT);
     },
     130, WovenLines},
    {"SIGTERM while an input FIFO is held",
     [](Folder& f, Before, std::string*) {
       ArrangeSignalWhileReading(f, SIGTERM);
     },
     128 + SIGTERM, WovenLines},
    {"SIGHUP while an input FIFO is held",
     [](Folder& f, Before, std::string*) {
       ArrangeSignalWhileReading(f, SIGHUP);
     },
     128 + SIGHUP, WovenLines},
    {"SIGQUIT while an input FIFO is held",
     [](Folder& f, Before, std::string*) {
       ArrangeSignalWhileReading(f, SIGQUIT);
     },
     128 + SIGQUIT, WovenLines},
};

struct BeforeCase {
  const char* name;
  Before before;
};
constexpr BeforeCase kBeforeCases[] = {
    {"no old output", Before::Nothing},
    {"an old output longer than the new one", Before::Longer},
    {"an old output shorter than the new one", Before::Shorter},
    {"an old output with a second name", Before::SecondName}};

// The disk fills: the run's folder is a small tmpfs, with room for the old
// output and less than the new one. Written in place, the old file is
// shorter than the new one, so that emptying it makes too little room.
const EndCase kDiskFull = {
    "the disk fills (a small tmpfs)",
    [](Folder& f, Before before, std::string* skip) {
      fs::create_directories(f.dir / "small");
      if (before == Before::SecondName) {
        WriteFile(f.dir / "out.txt", std::string(1000, '#'));
      }
      const uintmax_t old_size =
          fs::exists(f.dir / "out.txt") ? fs::file_size(f.dir / "out.txt") : 0;
      const std::string size = "size=" + std::to_string(old_size + 128 * 1024);
      if (geteuid() != 0 || mount("tmpfs", (f.dir / "small").c_str(), "tmpfs",
                                  0, size.c_str()) != 0) {
        *skip = "mounting a small tmpfs needs root";
        return;
      }
      f.cleanup = [dir = f.dir] { umount((dir / "small").c_str()); };
      if (fs::exists(f.dir / "out.txt")) {
        fs::copy(f.dir / "out.txt", f.dir / "small/out.txt");
      }
      if (before == Before::SecondName) {
        fs::create_hard_link(f.dir / "small/out.txt",
                             f.dir / "small/other name");
      }
      f.options.cwd = (f.dir / "small").string();
      f.args = {"../job.ctl", "out.txt"};
      WriteFile(f.dir / "job.ctl",
                ControlRow("../data.txt", 1, 32767, 1, 60, 0, 'Y'));
    },
    1, WovenLines};

// A byte the new output never holds.
constexpr char kOldByte = '#';

std::string OldOutput(Before before) {
  const size_t size =
      before == Before::Shorter ? 1000 : 2 * WovenLines().size();
  return std::string(size, kOldByte);
}

// One end over one kind of old output: the old file as it was, or in
// place a prefix of the new bytes, and no other file; false when the case
// cannot run here, with the reason in `skip`.
bool EndsLeavingTheFiles(const EndCase& end, Before before, std::string* skip,
                         const std::string& binary = BinaryPath()) {
  Folder f("ends");
  f.options.binary = binary;
  WriteFile(f.dir / "data.txt", DataLines());
  WriteFile(f.dir / "job.ctl", ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y'));
  if (before != Before::Nothing)
    WriteFile(f.dir / "out.txt", OldOutput(before));
  if (before == Before::SecondName) {
    fs::create_hard_link(f.dir / "out.txt", f.dir / "other name");
  }
  end.arrange(f, before, skip);
  if (!skip->empty()) return false;
  const fs::path folder = f.options.cwd;
  const std::string old = ReadFile(folder / "out.txt");
  const std::vector<std::string> names = NamesIn(folder);
  const ProcessResult result = RunColweave(f.args, f.options);
  EXPECT_EQ(end.status, result.status) << Escaped(result.out);
  EXPECT_EQ(std::string::npos, result.out.find("Done."));
  EXPECT_EQ(names, NamesIn(folder));
  const std::string now = ReadFile(folder / "out.txt");
  switch (before) {
    case Before::Nothing:
      EXPECT_FALSE(fs::exists(folder / "out.txt"));
      break;
    case Before::Longer:
    case Before::Shorter:
      EXPECT_TRUE(now == old) << now.size() << " bytes";
      break;
    case Before::SecondName:
      EXPECT_EQ(std::string::npos, now.find(kOldByte)) << now.size();
      EXPECT_TRUE(end.woven().starts_with(now)) << now.size() << " bytes";
      EXPECT_TRUE(now == ReadFile(folder / "other name"));
      break;
  }
  return true;
}

void EveryEndOverEveryOldOutput(const std::string& binary) {
  for (const EndCase& end : kEndCases) {
    for (const BeforeCase& before : kBeforeCases) {
      SCOPED_TRACE(std::string(end.name) + ", " + before.name);
      std::string skip;
      EXPECT_TRUE(EndsLeavingTheFiles(end, before.before, &skip, binary))
          << skip;
    }
  }
}

TEST(EveryOtherEnd, LeavesEveryFileAsItWasOrAPrefixInPlace) {
  EveryEndOverEveryOldOutput(BinaryPath());
}

// Where the file system has no unnamed files the new file has a hidden
// name for the whole run: every end, a signal's too, removes it.
TEST(EveryOtherEnd, RemovesTheNewFilesHiddenName) {
#ifndef COLWEAVE_NO_UNNAMED_FILES_BINARY
  GTEST_SKIP() << "built only without a sanitizer, which takes the open call";
#else
  EveryEndOverEveryOldOutput(COLWEAVE_NO_UNNAMED_FILES_BINARY);
#endif
}

TEST(EveryOtherEnd, TheDiskFillingLeavesEveryFileAsItWas) {
  for (const BeforeCase& before : kBeforeCases) {
    SCOPED_TRACE(before.name);
    std::string skip;
    if (!EndsLeavingTheFiles(kDiskFull, before.before, &skip)) {
      GTEST_SKIP() << skip;
    }
  }
}

// How a stress run is ended.
enum class Kill {
  Process,         // SIGKILL to the run's process
  TermTwice,       // SIGTERM twice back to back
  FileSize,        // SIGXFSZ
  ProcessGroup,    // SIGKILL to the run's process group (kill -9 -PGID)
  TimeoutCommand,  // timeout -s KILL, which signals its group
};
constexpr Kill kKills[] = {Kill::Process, Kill::TermTwice, Kill::FileSize,
                           Kill::ProcessGroup, Kill::TimeoutCommand};

// SIGKILL to the process group that `handle`'s process leads, as long as
// that process is there.
void KillGroup(int handle, pid_t pid) {
  constexpr unsigned kToItsGroup = 1u << 2;  // PIDFD_SIGNAL_PROCESS_GROUP
  if (::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, kToItsGroup) ==
      0) {
    return;
  }
  if (!EndsWithin(handle, 0)) kill(-pid, SIGKILL);
}

// Runs of a large job ended at a random moment by each kind of kill: each
// leaves the old output or the new one, whole, and no other file, even
// where the kill reaches every process of the run's group.
TEST(KillStress, EachRunLeavesTheOldOutputOrTheNewOneWhole) {
  Folder f("stress");
  std::string a, b, woven;
  for (int i = 0; i < 32767; ++i) {
    const std::string line(100, static_cast<char>('a' + i % 26));
    const std::string other(100, static_cast<char>('A' + i % 26));
    a += line + "\r\n";
    b += other + "\n";
    woven += line.substr(0, 60) + " " + other.substr(0, 60) + "\r\n";
  }
  WriteFile(f.dir / "a.txt", a);
  WriteFile(f.dir / "b.txt", b);
  WriteFile(f.dir / "job.ctl",
            ControlRow("a.txt", 1, 32767, 1, 60, 1, 'Y') +
                ControlRow("b.txt", 1, 32767, 1, 60, 0, 'Y'));
  const std::string old(5 * 1000 * 1000, kOldByte);

  // How long a whole run takes here: the kills fall within it and a
  // little past.
  WriteFile(f.dir / "out.txt", old);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, RunColweave(f.args, f.options).status);
  const auto whole = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(ReadFile(f.dir / "out.txt") == woven);
  const int64_t span_us =
      std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 3 /
      2;

  constexpr int kRuns = 600;
  constexpr int kWorkers = 4;
  std::map<std::string, int> counts;
  std::mutex counted;
  auto worker = [&](int id) {
    Folder mine("stress-" + std::to_string(id));
    for (const char* name : {"a.txt", "b.txt", "job.ctl"}) {
      fs::copy(f.dir / name, mine.dir / name);
    }
    std::mt19937 random(static_cast<unsigned>(id) * 7919u + 1u);
    for (int run = id; run < kRuns; run += kWorkers) {
      WriteFile(mine.dir / "out.txt", old);
      const Kill kind = kKills[run % std::size(kKills)];
      const auto delay = std::chrono::microseconds(
          std::uniform_int_distribution<int64_t>(0, span_us)(random));
      std::thread killer;
      RunOptions options = mine.options;
      std::vector<std::string> args = mine.args;
      options.own_process_group = kind == Kill::ProcessGroup;
      if (kind == Kill::TimeoutCommand) {
        options.binary = "/usr/bin/timeout";
        args = {"-s",         "KILL",    std::to_string(delay.count() / 1e6),
                BinaryPath(), "job.ctl", "out.txt"};
      } else {
        options.started = [&](pid_t pid) {
          const int target = ProcessHandle(pid);
          killer = std::thread([target, pid, kind, delay] {
            std::this_thread::sleep_for(delay);
            switch (kind) {
              case Kill::ProcessGroup:
                KillGroup(target, pid);
                break;
              case Kill::TermTwice:
                SignalProcess(target, SIGTERM);
                SignalProcess(target, SIGTERM);
                break;
              case Kill::FileSize:
                SignalProcess(target, SIGXFSZ);
                break;
              default:
                SignalProcess(target, SIGKILL);
            }
            close(target);
          });
        };
      }
      const ProcessResult result = RunColweave(args, options);
      if (killer.joinable()) killer.join();
      const std::string now = ReadFile(mine.dir / "out.txt");
      std::string outcome;
      if (now == old) {
        outcome = "old output";
      } else if (now == woven) {
        outcome = "new output";
      } else if (woven.starts_with(now)) {
        outcome = "cut file";
      } else {
        outcome = "mixture";
      }
      const std::vector<std::string> expected = {"a.txt", "b.txt", "job.ctl",
                                                 "out.txt"};
      const bool left_behind = NamesIn(mine.dir) != expected;
      std::lock_guard<std::mutex> lock(counted);
      ++counts[outcome];
      if (left_behind) ++counts["files left behind"];
      if (result.status == 0) ++counts["runs that ended with Done."];
    }
  };
  std::vector<std::thread> workers;
  for (int id = 0; id < kWorkers; ++id) workers.emplace_back(worker, id);
  for (std::thread& t : workers) t.join();

  for (const auto& [outcome, count] : counts) {
    std::printf("%s: %d\n", outcome.c_str(), count);
    RecordProperty(outcome, count);
  }
  EXPECT_EQ(0, counts["mixture"]);
  EXPECT_EQ(0, counts["cut file"]);
  EXPECT_EQ(0, counts["files left behind"]);
  EXPECT_EQ(kRuns, counts["old output"] + counts["new output"]);
}

// The pipe or the FIFO behind standard input may not be the output: the
// run would write into its own input.
TEST(StandardInputsPipe, IsNoOutput) {
  struct Case {
    const char* name;
    std::string shell_prefix;
    std::string output;
  };
  const Case kCases[] = {
      {"the pipe, through /dev/stdin", "", "/dev/stdin"},
      {"a FIFO standard input reads", "mkfifo fifo && exec 0<>fifo;", "fifo"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Folder f("pipe");
    WriteFile(f.dir / "job.ctl", ControlRow("KYBD:", 1, 9, 1, 5, 0, 'Y'));
    f.options.stdin_bytes = "a\r\n";
    f.options.hold_stdin_open = true;
    f.options.shell_prefix = c.shell_prefix;
    f.args = {"job.ctl", c.output};
    const ProcessResult result = RunColweave(f.args, f.options);
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos,
              result.out.find("\r\nFile already open in module COLWEAVE"))
        << Escaped(result.out);
  }
}

// Another user's link planted in a sticky folder that everyone may write,
// under any letter case of the output's name, is not followed, whatever
// the system is set to allow; its target keeps its bytes.
TEST(StickyFolder, AnotherUsersLinkIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  Folder f("sticky");
  WriteFile(f.dir / "data.txt", DataLines());
  WriteFile(f.dir / "job.ctl", ControlRow("data.txt", 1, 9, 1, 9, 0, 'Y'));
  WriteFile(f.dir / "target.txt", "keep\r\n");
  fs::create_directories(f.dir / "drop");
  fs::permissions(f.dir / "drop", fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(0, symlink((f.dir / "target.txt").c_str(),
                       (f.dir / "drop/OUT.TXT").c_str()));
  ASSERT_EQ(0, lchown((f.dir / "drop/OUT.TXT").c_str(), kNobody, kNobody));
  const ProcessResult result =
      RunColweave({"job.ctl", "drop/out.txt"}, f.options);
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos,
            result.out.find("\r\nPath/File access error in module COLWEAVE"))
      << Escaped(result.out);
  EXPECT_EQ("keep\r\n", ReadFile(f.dir / "target.txt"));
  EXPECT_EQ(std::vector<std::string>{"OUT.TXT"}, NamesIn(f.dir / "drop"));
  // Root's own link there is followed, as is the folder owner's.
  ASSERT_EQ(0, lchown((f.dir / "drop/OUT.TXT").c_str(), 0, 0));
  EXPECT_EQ(0, RunColweave({"job.ctl", "drop/out.txt"}, f.options).status);
  EXPECT_TRUE(fs::is_symlink(f.dir / "drop/OUT.TXT"));
  std::string nine;
  for (char c = 'a'; c <= 'i'; ++c) nine += std::string(9, c) + "\r\n";
  EXPECT_EQ(nine, ReadFile(f.dir / "target.txt"));
}

// The run as an ordinary user, with its own copy of the program, in a
// folder others can reach; false when there is none.
bool AsOrdinaryUser(Folder& f) {
  return AsOrdinaryUser(f.dir.string(), &f.options).empty();
}

// A run that ends with "Done.": the new file has the old one's name and
// looks like it, or was written in place where replacing it would change
// more than its bytes.
TEST(AfterDone, TheNewOutputHasTheOldOnesNameAndLooksLikeIt) {
  auto folder_with_job = [](const std::string& name, fs::path base = {}) {
    auto f = std::make_unique<Folder>(name, base);
    WriteFile(f->dir / "data.txt", DataLines());
    WriteFile(f->dir / "job.ctl",
              ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y'));
    fs::permissions(f->dir, fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    return f;
  };
  auto done = [](Folder& f) {
    const ProcessResult result = RunColweave(f.args, f.options);
    EXPECT_EQ(0, result.status) << Escaped(result.out);
    return result.status == 0;
  };
  {
    SCOPED_TRACE("the permission bits carried over");
    auto f = folder_with_job("mode");
    WriteFile(f->dir / "out.txt", "old\r\n");
    fs::permissions(f->dir / "out.txt", fs::perms::owner_read |
                                            fs::perms::owner_write |
                                            fs::perms::group_read);
    if (done(*f)) {
      EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write |
                    fs::perms::group_read,
                fs::status(f->dir / "out.txt").permissions());
      EXPECT_TRUE(ReadFile(f->dir / "out.txt") == WovenLines());
    }
  }
  if (geteuid() == 0) {
    SCOPED_TRACE("another user's owner and group carried over, by root");
    auto f = folder_with_job("owner");
    WriteFile(f->dir / "out.txt", "old\r\n");
    ASSERT_EQ(0, chown((f->dir / "out.txt").c_str(), kNobody, kNobody));
    if (done(*f)) {
      struct stat st;
      ASSERT_EQ(0, stat((f->dir / "out.txt").c_str(), &st));
      EXPECT_EQ(kNobody, st.st_uid);
      EXPECT_EQ(kNobody, st.st_gid);
    }
  }
  {
    // The run's own file in another of its groups: the owner is the new
    // file's already, the group is not.
    SCOPED_TRACE("the run's own file keeps its other group");
    gid_t other = kNobody;
    if (geteuid() != 0) {
      gid_t groups[64];
      const int n = getgroups(64, groups);
      other = getegid();
      for (int i = 0; i < n; ++i) {
        if (groups[i] != getegid()) other = groups[i];
      }
    }
    if (other != getegid()) {
      auto f = folder_with_job("group");
      WriteFile(f->dir / "out.txt", "old\r\n");
      ASSERT_EQ(0, chown((f->dir / "out.txt").c_str(), geteuid(), other));
      if (done(*f)) {
        struct stat st;
        ASSERT_EQ(0, stat((f->dir / "out.txt").c_str(), &st));
        EXPECT_EQ(geteuid(), st.st_uid);
        EXPECT_EQ(other, st.st_gid);
      }
    }
  }
  {
    SCOPED_TRACE("a reader of the old output reads it whole afterwards");
    auto f = folder_with_job("reader");
    const std::string old(300000, kOldByte);
    WriteFile(f->dir / "out.txt", old);
    const int reader = open((f->dir / "out.txt").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    if (done(*f)) {
      std::string seen(old.size() + 10, '\0');
      const ssize_t n = pread(reader, seen.data(), seen.size(), 0);
      EXPECT_EQ(static_cast<ssize_t>(old.size()), n);
      seen.resize(n > 0 ? static_cast<size_t>(n) : 0);
      EXPECT_TRUE(seen == old);
      EXPECT_TRUE(ReadFile(f->dir / "out.txt") == WovenLines());
    }
    close(reader);
  }
  {
    SCOPED_TRACE("an output through a symbolic link replaces its target");
    auto f = folder_with_job("link");
    fs::create_directories(f->dir / "sub");
    WriteFile(f->dir / "sub/target.txt", "old\r\n");
    fs::create_symlink("sub/target.txt", f->dir / "out.txt");
    if (done(*f)) {
      EXPECT_TRUE(fs::is_symlink(f->dir / "out.txt"));
      EXPECT_TRUE(ReadFile(f->dir / "sub/target.txt") == WovenLines());
      EXPECT_EQ(std::vector<std::string>{"target.txt"},
                NamesIn(f->dir / "sub"));
    }
  }
  {
    SCOPED_TRACE("a hard-linked output is written in place");
    auto f = folder_with_job("hard");
    WriteFile(f->dir / "out.txt", std::string(500000, kOldByte));
    fs::create_hard_link(f->dir / "out.txt", f->dir / "other name");
    if (done(*f)) {
      EXPECT_TRUE(ReadFile(f->dir / "out.txt") == WovenLines());
      EXPECT_TRUE(ReadFile(f->dir / "other name") == WovenLines());
      EXPECT_EQ(2u, fs::hard_link_count(f->dir / "out.txt"));
    }
  }
  if (geteuid() == 0) {
    SCOPED_TRACE("a file whose owner the user cannot give a new file");
    auto f = folder_with_job("foreign", "/tmp");
    fs::permissions(f->dir, fs::perms::all);
    WriteFile(f->dir / "out.txt", std::string(500000, kOldByte));
    fs::permissions(f->dir / "out.txt",
                    fs::perms::owner_read | fs::perms::owner_write |
                        fs::perms::others_read | fs::perms::others_write);
    if (AsOrdinaryUser(*f) && done(*f)) {
      struct stat st;
      ASSERT_EQ(0, stat((f->dir / "out.txt").c_str(), &st));
      EXPECT_EQ(0u, st.st_uid);
      EXPECT_TRUE(ReadFile(f->dir / "out.txt") == WovenLines());
    }
  }
  {
    SCOPED_TRACE("a user's own file in a folder the user may not write");
    auto f = folder_with_job("unwritable", "/tmp");
    WriteFile(f->dir / "out.txt", std::string(500000, kOldByte));
    if (!AsOrdinaryUser(*f)) {
      GTEST_SKIP() << "no folder here lets another user reach " << f->dir;
    }
    if (geteuid() == 0) {
      ASSERT_EQ(0, chown((f->dir / "out.txt").c_str(), kNobody, kNobody));
    } else {
      fs::permissions(f->dir, fs::perms::owner_read | fs::perms::owner_exec);
      f->cleanup = [dir = f->dir] {
        fs::permissions(dir, fs::perms::owner_all);
      };
    }
    if (done(*f)) {
      EXPECT_TRUE(ReadFile(f->dir / "out.txt") == WovenLines());
    }
  }
}

// What root's privileges would hide: a user whom file modes bind makes a
// new output, and replaces an old one, by the ways such a user has, and
// leaves no other file behind.
TEST(AsAnOrdinaryUser, TheOutputTakesItsNameWhenDone) {
  for (const char* old : {"", "old\r\n"}) {
    SCOPED_TRACE(*old != '\0' ? "over an old output" : "a new output");
    Folder f("user", SharedTemporaryFolder());
    WriteFile(f.dir / "data.txt", DataLines());
    WriteFile(f.dir / "job.ctl",
              ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y'));
    if (*old != '\0') WriteFile(f.dir / "out.txt", old);
    const std::string why_not = AsOrdinaryUser(f.dir.string(), &f.options);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    if (geteuid() == 0) {
      for (const char* name : {"", "data.txt", "job.ctl", "out.txt"}) {
        if (!fs::exists(f.dir / name)) continue;
        ASSERT_EQ(0, chown((f.dir / name).c_str(), kNobody, kNobody));
      }
    }
    const ProcessResult result = RunColweave(f.args, f.options);
    EXPECT_EQ(0, result.status) << Escaped(result.out) << result.err;
    EXPECT_TRUE(ReadFile(f.dir / "out.txt") == WovenLines());
    struct stat st;
    ASSERT_EQ(0, stat((f.dir / "out.txt").c_str(), &st));
    EXPECT_EQ(geteuid() == 0 ? kNobody : geteuid(), st.st_uid);
    std::vector<std::string> names = NamesIn(f.dir);
    std::erase(names, "bin");
    EXPECT_EQ((std::vector<std::string>{"data.txt", "job.ctl", "out.txt"}),
              names);
  }
}

// Where the file system has no unnamed files, the new output is made under
// a hidden name beside the old one: it takes the output's name when done,
// over an old file or where there was none, and goes at any other end.
TEST(WithoutUnnamedFiles, AHiddenNameTakesTheOutputsNameOrGoes) {
#ifndef COLWEAVE_NO_UNNAMED_FILES_BINARY
  GTEST_SKIP() << "built only without a sanitizer, which takes the open call";
#else
  for (const char* old : {"", "old\r\n"}) {
    SCOPED_TRACE(*old != '\0' ? "over an old output" : "a new output");
    Folder f("no-unnamed-files");
    WriteFile(f.dir / "data.txt", DataLines());
    WriteFile(f.dir / "job.ctl",
              ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y'));
    if (*old != '\0') WriteFile(f.dir / "out.txt", old);
    f.options.binary = COLWEAVE_NO_UNNAMED_FILES_BINARY;
    const ProcessResult done = RunColweave(f.args, f.options);
    EXPECT_EQ(0, done.status) << Escaped(done.out);
    EXPECT_NE(std::string::npos, done.out.find("Done."));
    EXPECT_TRUE(ReadFile(f.dir / "out.txt") == WovenLines());
    EXPECT_EQ((std::vector<std::string>{"data.txt", "job.ctl", "out.txt"}),
              NamesIn(f.dir));
    // A line too long for the weave ends the run once the output is open.
    WriteFile(f.dir / "out.txt", "old\r\n");
    WriteFile(f.dir / "data.txt", DataLines() + std::string(40000, 'x'));
    const ProcessResult failed = RunColweave(f.args, f.options);
    EXPECT_EQ(1, failed.status);
    EXPECT_EQ("old\r\n", ReadFile(f.dir / "out.txt"));
    EXPECT_EQ((std::vector<std::string>{"data.txt", "job.ctl", "out.txt"}),
              NamesIn(f.dir));
  }
#endif
}

// With no memory from the process's first allocation on, not even for the
// exception that carries the run's end, the run still ends with its
// report, a failure's status and every file as it was.
TEST(NoMemoryAtAll, TheRunEndsWithItsReportAndChangesNoFile) {
#ifndef COLWEAVE_NO_MEMORY_BINARY
  GTEST_SKIP() << "a sanitizer's allocator cannot be replaced";
#else
  Folder f("no-memory");
  WriteFile(f.dir / "data.txt", DataLines());
  WriteFile(f.dir / "job.ctl", ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y'));
  WriteFile(f.dir / "out.txt", "old\r\n");
  f.options.binary = COLWEAVE_NO_MEMORY_BINARY;
  f.options.env = {"COLWEAVE_NO_MEMORY=1"};
  const ProcessResult result = RunColweave(f.args, f.options);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("\r\nOut of memory\r\n", result.out) << Escaped(result.out);
  EXPECT_EQ("old\r\n", ReadFile(f.dir / "out.txt"));
  EXPECT_EQ((std::vector<std::string>{"data.txt", "job.ctl", "out.txt"}),
            NamesIn(f.dir));
  {
    SCOPED_TRACE("a report that no device takes");
    RunOptions full = f.options;
    full.stdout_file = "/dev/full";
    full.stderr_file = "/dev/full";
    EXPECT_EQ(1, RunColweave(f.args, full).status);
    EXPECT_EQ("old\r\n", ReadFile(f.dir / "out.txt"));
  }
  // The same program with memory runs the job.
  f.options.env = {};
  EXPECT_EQ(0, RunColweave(f.args, f.options).status);
  EXPECT_TRUE(ReadFile(f.dir / "out.txt") == WovenLines());
#endif
}

}  // namespace
}  // namespace colweave::e2e
