// Runs that meet a fault, one table: what the run must print (its exit
// status and the report that ends its output) and what the files must hold
// afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "control_row.h"
#include "e2e/process.h"

namespace colweave::e2e {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one row under `base`, removed with everything in it
// afterwards.
struct Fixture {
  Fixture(const fs::path& base, const std::string& name) {
    dir = base / ("colweave-fault-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    options.cwd = dir.string();
  }
  ~Fixture() {
    if (cleanup) cleanup();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  fs::path dir;
  RunOptions options;
  std::vector<std::string> args = {"job.ctl", "out.txt"};
  std::string skip;  // why the case cannot run here
  std::function<void()> cleanup;
};

struct FaultCase {
  const char* name;
  // Whether the program must run as a user whom file modes bind.
  bool bound_by_modes;
  // Prepares the folder (data.txt and job.ctl are there already).
  std::function<void(Fixture&)> setup;
  int status;
  // The report ending standard output: a failure text, or nullopt when
  // the run ends normally with the closing line.
  std::optional<std::string> report;
  // Checks the files afterwards.
  std::function<void(const Fixture&)> check;
};

bool EndsWithReport(const std::string& out, const std::string& failure) {
  std::string tail = "\r\n" + failure + " in module COLWEAVE at address ";
  size_t at = out.rfind(tail);
  return at != std::string::npos && out.size() == at + tail.size() + 11;
}

// Where a row's folder goes: the temporary folder, or for a row run as
// another user one that every user can reach.
fs::path BaseFor(bool bound_by_modes) {
  return bound_by_modes ? fs::path(SharedTemporaryFolder())
                        : fs::temp_directory_path();
}

// The run as a user whom file modes bind.
void BindByFileModes(Fixture& f) {
  f.skip = AsOrdinaryUser(f.dir.string(), &f.options);
}

// Standard input comes from typed.txt, which nothing of the job reads,
// and the output is `output`.
void TypedOnStandardInput(Fixture& f, const std::string& output) {
  WriteFile(f.dir / "typed.txt", "typed\r\n");
  f.options.stdin_file = (f.dir / "typed.txt").string();
  f.args = {"job.ctl", output};
}

void TypedIsKept(const Fixture& f) {
  EXPECT_EQ("typed\r\n", ReadFile(f.dir / "typed.txt"));
}

// The third line of the input is 32,767 characters long, one too many.
void FailOnTheThirdLine(Fixture& f) {
  WriteFile(f.dir / "data.txt",
            "one\r\ntwo\r\n" + std::string(32767, 'L') + "\r\nfour\r\n");
  WriteFile(f.dir / "job.ctl", ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y'));
}

// A run that fails makes no output.
void NoOutput(const Fixture& f) { EXPECT_FALSE(fs::exists(f.dir / "out.txt")); }

const FaultCase kFaultCases[] = {
    {"output disk fills during a write (tmpfs of 64 KiB)", false,
     [](Fixture& f) {
       fs::create_directories(f.dir / "small");
       if (geteuid() != 0 || mount("tmpfs", (f.dir / "small").c_str(), "tmpfs",
                                   0, "size=64k") != 0) {
         f.skip = "mounting a small tmpfs needs root";
         return;
       }
       f.args = {"job.ctl", "small/out.txt"};
       f.cleanup = [dir = f.dir] { umount((dir / "small").c_str()); };
     },
     1, "Disk full",
     [](const Fixture& f) {
       // The new file went with the run.
       EXPECT_TRUE(fs::is_empty(f.dir / "small"));
     }},
    {"output to /dev/full", false,
     [](Fixture& f) {
       f.args = {"job.ctl", "/dev/full"};
     },
     1, "Disk full", nullptr},
    {"standard output a closed pipe", false,
     [](Fixture& f) {
       int ends[2];
       if (pipe(ends) != 0) return;
       close(ends[0]);
       f.options.stdout_fd = ends[1];
       f.cleanup = [fd = ends[1]] { close(fd); };
     },
     0, std::nullopt,
     [](const Fixture& f) {
       EXPECT_EQ(WovenLines(), ReadFile(f.dir / "out.txt"));
     }},
    {"started without standard output", false,
     [](Fixture& f) { f.options.close_stdout = true; }, 0, std::nullopt,
     [](const Fixture& f) {
       // The console's text must not land in the output file.
       EXPECT_EQ(WovenLines(), ReadFile(f.dir / "out.txt"));
     }},
    {"started without standard output, the only input the keyboard", false,
     [](Fixture& f) {
       // No file but the output is open when it is made: were number 1
       // still free, the output would take it, and the console's text
       // would land in it.
       WriteFile(f.dir / "job.ctl", ControlRow("KYBD:", 1, 9, 1, 5, 0, 'Y'));
       f.options.close_stdout = true;
       f.options.stdin_bytes = "one\r\ntwo\r\n";
     },
     0, std::nullopt,
     [](const Fixture& f) {
       EXPECT_EQ("one  \r\ntwo  \r\n", ReadFile(f.dir / "out.txt"));
     }},
    {"the screen as the output, started without standard output", false,
     [](Fixture& f) {
       f.options.close_stdout = true;
       f.args = {"job.ctl", "SCRN:"};
     },
     // The report has nowhere to go; the status tells the run failed.
     1, std::nullopt, nullptr},
    {"standard output /dev/full", false,
     [](Fixture& f) { f.options.stdout_file = "/dev/full"; }, 0, std::nullopt,
     [](const Fixture& f) {
       EXPECT_EQ(WovenLines(), ReadFile(f.dir / "out.txt"));
     }},
    {"the output a FIFO whose reader leaves", false,
     [](Fixture& f) {
       // The reader takes ten bytes and goes; the next write finds it gone.
       f.options.shell_prefix =
           "mkfifo fifo && { head -c 10 fifo >/dev/null & } &&";
       f.args = {"job.ctl", "fifo"};
       // Standard output no pipe, so that only the output is one.
       WriteFile(f.dir / "console.txt", "");
       f.options.stdout_file = (f.dir / "console.txt").string();
     },
     // As a filter that SIGPIPE kills: no report, no pause.
     128 + SIGPIPE, std::nullopt,
     [](const Fixture& f) {
       const std::string console = ReadFile(f.dir / "console.txt");
       EXPECT_NE(std::string::npos, console.find("Building output file"));
       EXPECT_EQ(std::string::npos, console.find(" in module "));
       EXPECT_EQ(std::string::npos, console.find("Done."));
     }},
    {"started without standard input and standard error", false,
     [](Fixture& f) {
       // The inputs are opened before KYBD: is: a file that took number 0
       // would be read in its place.
       WriteFile(f.dir / "job.ctl",
                 ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y') +
                     ControlRow("KYBD:", 1, 9, 1, 5, 0, 'Y'));
       f.options.shell_prefix = "exec 0<&- 2>&-;";
     },
     1, "Device unavailable",
     [](const Fixture& f) { EXPECT_FALSE(fs::exists(f.dir / "out.txt")); }},
    {"started without standard error", false,
     [](Fixture& f) {
       WriteFile(f.dir / "job.ctl",
                 ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y') +
                     ControlRow("KYBD:", 1, 9, 1, 5, 0, 'Y'));
       f.options.shell_prefix = "exec 2>&-;";
     },
     0, std::nullopt,
     [](const Fixture& f) {
       EXPECT_EQ(WovenLines().size() + 3000 * 5,
                 ReadFile(f.dir / "out.txt").size());
     }},
    {"a KYBD: row on a standard input open only for writing", false,
     [](Fixture& f) {
       // No read lock can be taken on such a descriptor: the read that
       // follows tells the failure.
       WriteFile(f.dir / "job.ctl",
                 ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y') +
                     ControlRow("KYBD:", 1, 9, 1, 5, 0, 'Y'));
       WriteFile(f.dir / "typed.txt", "typed\r\n");
       f.options.shell_prefix = "exec 0>>typed.txt;";
     },
     1, "Device I/O error", TypedIsKept},
    {"output on a read-only file system", false,
     [](Fixture& f) {
       fs::create_directories(f.dir / "ro");
       if (geteuid() != 0 || mount("tmpfs", (f.dir / "ro").c_str(), "tmpfs",
                                   MS_RDONLY, "size=64k") != 0) {
         f.skip = "mounting a read-only tmpfs needs root";
         return;
       }
       f.args = {"job.ctl", "ro/out.txt"};
       f.cleanup = [dir = f.dir] { umount((dir / "ro").c_str()); };
     },
     1, "Permission denied", nullptr},
    {"an unreadable input", true,
     [](Fixture& f) { fs::permissions(f.dir / "data.txt", fs::perms::none); },
     1, "Path/File access error",
     [](const Fixture& f) { EXPECT_FALSE(fs::exists(f.dir / "out.txt")); }},
    {"an unwritable output directory", true,
     [](Fixture& f) {
       // Searchable and readable by all, writable by none.
       fs::create_directories(f.dir / "locked");
       fs::permissions(f.dir / "locked",
                       fs::perms::owner_read | fs::perms::owner_exec |
                           fs::perms::others_read | fs::perms::others_exec);
       f.args = {"job.ctl", "locked/out.txt"};
       f.options.stderr_file = (f.dir / "err.txt").string();
     },
     1, "Path/File access error",
     [](const Fixture& f) {
       EXPECT_EQ(
           "colweave: locked/out.txt: Path/File access error: the folder "
           "'locked' lets no new file be made in it\n",
           ReadFile(f.dir / "err.txt"));
     }},
    {"a read-only output file, whoever runs", false,
     [](Fixture& f) {
       WriteFile(f.dir / "out.txt", "old\r\n");
       fs::permissions(f.dir / "out.txt",
                       fs::perms::owner_read | fs::perms::others_read);
     },
     1, "Path/File access error",
     [](const Fixture& f) {
       EXPECT_EQ("old\r\n", ReadFile(f.dir / "out.txt"));
     }},
    {"an input behind a folder that may not be searched", true,
     [](Fixture& f) {
       fs::create_directories(f.dir / "locked");
       fs::copy_file(f.dir / "data.txt", f.dir / "locked/data.txt");
       // Readable by all, searchable by none.
       fs::permissions(f.dir / "locked",
                       fs::perms::owner_read | fs::perms::others_read);
       f.cleanup = [locked = f.dir / "locked"] {
         fs::permissions(locked, fs::perms::owner_all);
       };
       WriteFile(f.dir / "job.ctl",
                 ControlRow("locked/data.txt", 1, 9, 1, 9, 0, 'Y'));
     },
     1, "Path/File access error", nullptr},
    {"the file behind KYBD: as the output", false,
     [](Fixture& f) {
       WriteFile(f.dir / "job.ctl",
                 ControlRow("KYBD:", 1, 32767, 1, 60, 0, 'Y'));
       f.options.stdin_file = (f.dir / "data.txt").string();
       f.args = {"job.ctl", "data.txt"};
     },
     1, "File already open",
     [](const Fixture& f) {
       EXPECT_EQ(DataLines(), ReadFile(f.dir / "data.txt"));
     }},
    {"a relative output in a removed working directory", false,
     [](Fixture& f) {
       // The control file comes in on descriptor 3, opened before the
       // working directory goes.
       f.options.shell_prefix =
           "exec 3<job.ctl && mkdir gone && cd gone && rmdir ../gone &&";
       f.args = {"/dev/fd/3", "out.txt"};
       // Nothing may appear where a guess at the folder would put it.
       if (fs::exists("/out.txt")) f.skip = "/out.txt exists on this machine";
     },
     1, "Path not found",
     [](const Fixture& f) {
       EXPECT_FALSE(fs::exists("/out.txt"));
       EXPECT_FALSE(fs::exists(f.dir / "out.txt"));
     }},
    {"an output in a missing directory", false,
     [](Fixture& f) {
       f.args = {"job.ctl", "nodir/out.txt"};
     },
     1, "Path not found", nullptr},
    {"too many open files (ulimit -n 8, eight inputs)", false,
     [](Fixture& f) {
       std::string control;
       for (int i = 1; i <= 8; ++i) {
         std::string name = "in" + std::to_string(i) + ".txt";
         WriteFile(f.dir / name, "x\r\n");
         control += ControlRow(name, 1, 9, 1, 1, 0, 'Y');
       }
       WriteFile(f.dir / "job.ctl", control);
       f.options.shell_prefix = "ulimit -n 8;";
     },
     1, "File not found",
     [](const Fixture& f) { EXPECT_FALSE(fs::exists(f.dir / "out.txt")); }},
    {"an output that is a symlink to the input", false,
     [](Fixture& f) {
       fs::create_symlink(f.dir / "data.txt", f.dir / "link.txt");
       f.args = {"job.ctl", "link.txt"};
     },
     1, "File already open",
     [](const Fixture& f) {
       EXPECT_EQ(DataLines(), ReadFile(f.dir / "data.txt"));
     }},
    {"an output that is a hard link to the input, in other letters", false,
     [](Fixture& f) {
       fs::create_hard_link(f.dir / "data.txt", f.dir / "Other.txt");
       f.args = {"job.ctl", "OTHER.TXT"};
     },
     1, "File already open",
     [](const Fixture& f) {
       EXPECT_EQ(DataLines(), ReadFile(f.dir / "data.txt"));
     }},
    {"an output that is a dangling symlink is made through it", false,
     [](Fixture& f) {
       fs::create_symlink("made.txt", f.dir / "link.txt");
       f.args = {"job.ctl", "link.txt"};
     },
     0, std::nullopt,
     [](const Fixture& f) {
       EXPECT_TRUE(fs::is_symlink(f.dir / "link.txt"));
       EXPECT_EQ(WovenLines(), ReadFile(f.dir / "made.txt"));
     }},
    {"an output whose link climbs past the working directory", false,
     [](Fixture& f) {
       // From a/b/c, three steps up lead to the fixture's folder; each
       // step above the working directory is one more "..".
       fs::create_directories(f.dir / "a/b/c");
       fs::create_directories(f.dir / "real");
       WriteFile(f.dir / "a/b/c/job.ctl",
                 ControlRow("../../../data.txt", 1, 32767, 1, 60, 0, 'Y'));
       fs::create_symlink("../../../real/out.txt", f.dir / "a/b/c/link.txt");
       f.options.cwd = (f.dir / "a/b/c").string();
       f.args = {"job.ctl", "link.txt"};
     },
     0, std::nullopt,
     [](const Fixture& f) {
       EXPECT_TRUE(fs::is_symlink(f.dir / "a/b/c/link.txt"));
       EXPECT_EQ(WovenLines(), ReadFile(f.dir / "real/out.txt"));
       EXPECT_FALSE(fs::exists(f.dir / "a/real"));
     }},
    // Every file a run could lose, under any name it can reach.
    {"a blank inside the control name is part of it", false,
     [](Fixture& f) {
       // A split at the blank would read "my" and replace job2.ctl.
       fs::copy_file(f.dir / "job.ctl", f.dir / "my");
       WriteFile(f.dir / "job2.ctl", "keep\r\n");
       f.args = {"my job2.ctl"};
     },
     // The output name is asked for, and standard input is empty.
     1, "Input past end of file",
     [](const Fixture& f) {
       EXPECT_EQ("keep\r\n", ReadFile(f.dir / "job2.ctl"));
     }},
    {"both names in one argument are one name", false,
     [](Fixture& f) {
       f.args = {"job.ctl out.txt", "other.txt"};
     },
     1, "File not found",
     [](const Fixture& f) {
       EXPECT_FALSE(fs::exists(f.dir / "out.txt"));
       EXPECT_FALSE(fs::exists(f.dir / "other.txt"));
     }},
    {"standard input's file as the output", false,
     [](Fixture& f) { TypedOnStandardInput(f, "TYPED.TXT"); }, 1,
     "File already open", TypedIsKept},
    {"/dev/stdin as the output", false,
     [](Fixture& f) { TypedOnStandardInput(f, "/dev/stdin"); }, 1,
     "File already open", TypedIsKept},
    {"a reply read from a file that names that file", false,
     [](Fixture& f) {
       WriteFile(f.dir / "answer.txt", "answer.txt\r\nmore\r\n");
       f.options.stdin_file = (f.dir / "answer.txt").string();
       f.args = {"job.ctl"};
     },
     1, "File already open",
     [](const Fixture& f) {
       EXPECT_EQ("answer.txt\r\nmore\r\n", ReadFile(f.dir / "answer.txt"));
     }},
    {"the question on a standard input that cannot be read (a folder)", false,
     [](Fixture& f) {
       // Each read fails (EISDIR): the reply ends as at the end of input,
       // and is not waited for again and again.
       f.options.stdin_file = f.dir.string();
       f.args = {"job.ctl"};
     },
     1, "Input past end of file",
     [](const Fixture& f) { EXPECT_FALSE(fs::exists(f.dir / "out.txt")); }},
    {"an input that is standard output's file", false,
     [](Fixture& f) {
       // colweave job.ctl SCRN: >>data.txt would read its own output.
       f.options.stdout_file = (f.dir / "data.txt").string();
       f.args = {"job.ctl", "SCRN:"};
     },
     1, "File already open",
     [](const Fixture& f) {
       const std::string data = ReadFile(f.dir / "data.txt");
       EXPECT_EQ(DataLines(), data.substr(0, DataLines().size()));
       EXPECT_LT(data.size(), DataLines().size() + 1000);  // the console only
     }},
    {"the output that is standard output's file", false,
     [](Fixture& f) {
       WriteFile(f.dir / "out.txt", "old\r\n");
       f.options.stdout_file = (f.dir / "out.txt").string();
     },
     1, "File already open",
     [](const Fixture& f) {
       const std::string out = ReadFile(f.dir / "out.txt");
       EXPECT_EQ(0u, out.find("old\r\nCOLWEAVE  ")) << Escaped(out);
       EXPECT_EQ(std::string::npos, out.find(std::string(60, 'a')));
     }},
    {"a KYBD: row on standard input that is standard output's file", false,
     [](Fixture& f) {
       WriteFile(f.dir / "job.ctl",
                 ControlRow("KYBD:", 1, 32767, 1, 60, 0, 'Y'));
       f.options.stdin_file = (f.dir / "data.txt").string();
       f.options.stdout_file = (f.dir / "data.txt").string();
     },
     1, "File already open",
     [](const Fixture& f) {
       const std::string data = ReadFile(f.dir / "data.txt");
       EXPECT_EQ(DataLines(), data.substr(0, DataLines().size()));
       EXPECT_FALSE(fs::exists(f.dir / "out.txt"));
     }},
    {"the control file that is standard output's file", false,
     [](Fixture& f) { f.options.stdout_file = (f.dir / "job.ctl").string(); },
     1, "File already open",
     [](const Fixture& f) {
       const std::string row = ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y');
       EXPECT_EQ(row, ReadFile(f.dir / "job.ctl").substr(0, row.size()));
       EXPECT_FALSE(fs::exists(f.dir / "out.txt"));
     }},

    {"a control file with NUL bytes and a byte 26", false,
     [](Fixture& f) {
       std::string row = ControlRow("data.txt", 1, 2, 1, 3, 0, 'Y');
       row.insert(3, 1, '\0');
       WriteFile(f.dir / "job.ctl", std::string("*\0c\r\n", 5) + row + "\x1a" +
                                        ControlRow("gone", 1, 1, 1, 1, 0, 'Y'));
     },
     0, std::nullopt,
     [](const Fixture& f) {
       EXPECT_EQ("aaa\r\nbbb\r\n", ReadFile(f.dir / "out.txt"));
     }},
    {"a control file of 100,000 comment lines", false,
     [](Fixture& f) {
       std::string control;
       for (int i = 0; i < 100000; ++i) control += "* comment line\r\n";
       WriteFile(f.dir / "job.ctl", control);
     },
     0, std::nullopt,
     [](const Fixture& f) { EXPECT_EQ("\r\n", ReadFile(f.dir / "out.txt")); }},
    {"an input line of 32,767 characters", false, FailOnTheThirdLine, 1,
     "Illegal function call", NoOutput},
    {"an output line past 32,767 characters", false,
     [](Fixture& f) {
       WriteFile(f.dir / "job.ctl",
                 ControlRow("data.txt", 1, 1, 1, 30000, 0, 'Y') +
                     ControlRow("data.txt", 1, 9, 1, 2, 5000, 'Y'));
     },
     1, "Illegal function call", NoOutput},
    {"random binary inputs", false,
     [](Fixture& f) {
       std::mt19937 random(7);
       std::string control;
       for (int i = 1; i <= 3; ++i) {
         std::string bytes(20000, '\0');
         for (char& c : bytes) c = static_cast<char>(random());
         std::string name = "bin" + std::to_string(i);
         WriteFile(f.dir / name, bytes);
         control +=
             ControlRow(name, 1, 32767, 1 + i * 50, 400 + i * 30, i, 'Y');
       }
       WriteFile(f.dir / "job.ctl", control);
     },
     0, std::nullopt,
     [](const Fixture& f) {
       // Every output line is the rows' full width, whatever bytes the
       // inputs held: their line ends never reach the output's lines.
       const size_t width =
           (400 + 30 - 51 + 1 + 1) + (460 - 101 + 1 + 2) + (490 - 151 + 1 + 3);
       std::string out = ReadFile(f.dir / "out.txt");
       ASSERT_GT(out.size(), 0u);
       ASSERT_EQ(0u, out.size() % (width + 2));
       for (size_t at = 0; at < out.size(); at += width + 2) {
         std::string line = out.substr(at, width);
         EXPECT_EQ(std::string::npos, line.find_first_of("\r\n")) << at;
         EXPECT_EQ("\r\n", out.substr(at + width, 2));
       }
     }},
};

// A row prints as its name, in test lists and in failures.
void PrintTo(const FaultCase* c, std::ostream* out) { *out << c->name; }

class FaultTable : public ::testing::TestWithParam<const FaultCase*> {};

TEST_P(FaultTable, EndsInItsReportWithTheFilesAsTheySay) {
  const FaultCase& c = *GetParam();
  Fixture f(BaseFor(c.bound_by_modes), std::to_string(&c - kFaultCases));
  WriteFile(f.dir / "data.txt", DataLines());
  WriteFile(f.dir / "job.ctl", ControlRow("data.txt", 1, 32767, 1, 60, 0, 'Y'));
  if (c.bound_by_modes) BindByFileModes(f);
  c.setup(f);
  if (!f.skip.empty()) GTEST_SKIP() << f.skip;
  ProcessResult result = RunColweave(f.args, f.options);
  ASSERT_NE(125, result.status) << "could not run as an unprivileged user";
  EXPECT_EQ(c.status, result.status) << Escaped(result.out);
  if (c.report) {
    // The console's lines go where standard output does.
    const std::string console = f.options.stdout_file.empty()
                                    ? result.out
                                    : ReadFile(f.options.stdout_file);
    EXPECT_TRUE(EndsWithReport(console, *c.report)) << Escaped(
        console.substr(console.size() > 200 ? console.size() - 200 : 0));
  } else if (f.options.stdout_fd < 0 && f.options.stdout_file.empty() &&
             !f.options.close_stdout) {
    EXPECT_NE(std::string::npos, result.out.find(" lines in output file.\r\n"));
  }
  if (c.check) c.check(f);
}

std::vector<const FaultCase*> AllFaultCases() {
  std::vector<const FaultCase*> cases;
  for (const FaultCase& c : kFaultCases) cases.push_back(&c);
  return cases;
}

// "output to /dev/full" becomes output_to__dev_full.
std::string TestName(const char* name) {
  std::string text;
  for (const char* p = name; *p != '\0'; ++p) {
    const bool word = std::isalnum(static_cast<unsigned char>(*p)) != 0;
    text += word ? *p : '_';
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, ::testing::ValuesIn(AllFaultCases()),
                         [](const auto& info) {
                           return TestName(info.param->name);
                         });

// Two runs that write one output at once: the second finds the first one's
// lock and fails before it changes a byte; the first completes its output.
TEST(OutputLock, ASecondRunOnTheSameOutputFailsAndTheFirstCompletes) {
  Fixture f(fs::temp_directory_path(), "lock");
  ASSERT_EQ(0, mkfifo((f.dir / "fifo").c_str(), 0600));
  // The output the first run replaces, locked until its new file takes
  // the name.
  WriteFile(f.dir / "out.txt", "old\r\n");
  WriteFile(f.dir / "job.ctl", ControlRow("fifo", 1, 32767, 1, 60, 0, 'Y'));
  ProcessResult first;
  std::thread run([&] { first = RunColweave(f.args, f.options); });
  // The first run reads the FIFO with its output open.
  int writer = open((f.dir / "fifo").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string lines = DataLines();
  const size_t half = lines.size() / 2;
  ASSERT_EQ(static_cast<ssize_t>(half), write(writer, lines.data(), half));
  // Wait for the first run's lock, never for time; /proc/locks shows it
  // without taking a lock that could race the first run's own.
  bool locked = false;
  for (int tries = 0; tries < 200000 && !locked; ++tries) {
    struct stat st;
    if (stat((f.dir / "out.txt").c_str(), &st) == 0) {
      std::istringstream table(ReadFile("/proc/locks"));
      const std::string inode = ":" + std::to_string(st.st_ino) + " ";
      for (std::string line; std::getline(table, line);) {
        if (line.find("FLOCK") != std::string::npos &&
            line.find(inode) != std::string::npos) {
          locked = true;
        }
      }
    }
    if (!locked) std::this_thread::yield();
  }
  if (!locked) {
    close(writer);
    run.join();
    FAIL() << "the first run never locked its output";
  }

  WriteFile(f.dir / "job2.ctl", ControlRow("data.txt", 1, 9, 1, 9, 0, 'Y'));
  WriteFile(f.dir / "data.txt", "second\r\n");
  ProcessResult second = RunColweave({"job2.ctl", "out.txt"}, f.options);
  EXPECT_EQ(1, second.status);
  EXPECT_TRUE(EndsWithReport(second.out, "Permission denied"))
      << Escaped(second.out);

  ASSERT_EQ(static_cast<ssize_t>(lines.size() - half),
            write(writer, lines.data() + half, lines.size() - half));
  close(writer);
  run.join();
  EXPECT_EQ(0, first.status) << Escaped(first.out);
  EXPECT_EQ(WovenLines(), ReadFile(f.dir / "out.txt"));
}

// Another program's lock of any kind on any file the run would read or
// write: flock, a POSIX record lock and an open-file-description lock, as
// databases and mail programs take them. This process holds the lock, so
// the run is "another program"; every file keeps its bytes.
TEST(OtherProgramsLocks, EveryKindOnEveryFileEndsInPermissionDenied) {
  enum class Kind { Flock, Record, OpenFileRecord };
  struct LockKind {
    const char* name;
    Kind kind;
  };
  const LockKind kKinds[] = {{"flock", Kind::Flock},
                             {"fcntl F_SETLK", Kind::Record},
                             {"fcntl F_OFD_SETLK", Kind::OpenFileRecord}};
  struct Role {
    const char* name;
    const char* locked;  // the file this process locks
    bool keyboard;       // job.ctl reads KYBD:, standard input is data.txt
    bool asked;          // the output name is asked, the reply read from
                         // reply.txt
  };
  const Role kRoles[] = {
      {"an input", "data.txt", false, false},
      {"the control file", "job.ctl", false, false},
      {"the output", "out.txt", false, false},
      {"the file behind KYBD:", "data.txt", true, false},
      {"the file the reply comes from", "reply.txt", false, true}};
  for (const LockKind& kind : kKinds) {
    for (const Role& role : kRoles) {
      SCOPED_TRACE(std::string(kind.name) + " on " + role.name);
      Fixture f(fs::temp_directory_path(), "locked");
      const std::string control = ControlRow(
          role.keyboard ? "KYBD:" : "data.txt", 1, 32767, 1, 60, 0, 'Y');
      WriteFile(f.dir / "data.txt", DataLines());
      WriteFile(f.dir / "job.ctl", control);
      WriteFile(f.dir / "out.txt", "old\r\n");
      if (role.keyboard) f.options.stdin_file = (f.dir / "data.txt").string();
      if (role.asked) {
        WriteFile(f.dir / "reply.txt", "out.txt\n");
        f.options.stdin_file = (f.dir / "reply.txt").string();
        f.args = {"job.ctl"};
      }

      int fd = open((f.dir / role.locked).c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      struct flock record {};
      record.l_type = F_WRLCK;
      record.l_whence = SEEK_SET;
      int taken = -1;
      switch (kind.kind) {
        case Kind::Flock:
          taken = flock(fd, LOCK_EX | LOCK_NB);
          break;
        case Kind::Record:
          taken = fcntl(fd, F_SETLK, &record);
          break;
        case Kind::OpenFileRecord:
          taken = fcntl(fd, F_OFD_SETLK, &record);
          break;
      }
      if (taken != 0) {
        close(fd);
        GTEST_SKIP() << kind.name << " is not offered here";
      }
      ProcessResult result = RunColweave(f.args, f.options);
      close(fd);  // a record lock would go with any later close of the file
      EXPECT_EQ(1, result.status) << Escaped(result.out);
      EXPECT_TRUE(EndsWithReport(result.out, "Permission denied"))
          << Escaped(result.out);
      EXPECT_EQ(DataLines(), ReadFile(f.dir / "data.txt"));
      EXPECT_EQ(control, ReadFile(f.dir / "job.ctl"));
      EXPECT_EQ("old\r\n", ReadFile(f.dir / "out.txt"));
    }
  }
}

// A read-only file linked in under the output's name, and out again,
// while runs write that name: whatever the lookup saw, the file keeps its
// bytes, even for root, for whom the system lets any file be written.
TEST(ReadOnlyRace, ALinkToAReadOnlyFileIsNeverEmptied) {
  Fixture f(fs::temp_directory_path(), "race");
  WriteFile(f.dir / "data.txt", "a\r\nb\r\n");
  WriteFile(f.dir / "job.ctl", ControlRow("data.txt", 1, 9, 1, 1, 0, 'Y'));
  WriteFile(f.dir / "ro.txt", "keep\r\n");
  fs::permissions(f.dir / "ro.txt",
                  fs::perms::owner_read | fs::perms::others_read);
  const std::string ro = (f.dir / "ro.txt").string();
  const std::string out = (f.dir / "out.txt").string();
  std::atomic<bool> done{false};
  std::thread linker([&] {
    for (unsigned turn = 0; !done; ++turn) {
      if (turn % 2 == 0) {
        (void)symlink(ro.c_str(), out.c_str());
      } else {
        (void)link(ro.c_str(), out.c_str());
      }
      std::this_thread::yield();
      (void)unlink(out.c_str());
    }
  });
  int refused = 0;
  for (int run = 0; run < 1000; ++run) {
    ProcessResult result = RunColweave(f.args, f.options);
    ASSERT_TRUE(result.status == 0 || result.status == 1) << result.status;
    if (result.status == 1) ++refused;
    ASSERT_EQ("keep\r\n", ReadFile(ro)) << "run " << run;
  }
  done = true;
  linker.join();
  RecordProperty("refused", refused);
}

}  // namespace
}  // namespace colweave::e2e
