// Runs as scripts and pipelines run the program: the console's lines on
// standard output as they always were, one line on standard error for
// what went wrong and where, "-" for the standard streams, options as the
// GNU tools take them, and Ctrl-C wherever the console waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control_row.h"
#include "e2e/process.h"

namespace colweave::e2e {
namespace {

namespace fs = std::filesystem;

// Ten bytes in two lines of three letters. A row of columns 1-3 weaves exactly these bytes again,
// so the tests below compare a finished output with this constant itself.
constexpr const char* kData = "abc\r\ndef\r\n";

// The console's report that ends a stop or failure.
bool EndsWithReport(const std::string& out, const std::string& failure) {
  // The text after "address " is not compared, only its length: exactly 11 bytes must follow up to
  // the end of the output. Searching from the back takes the last report, so one followed by
  // further console text fails the check.
  const std::string tail = "\r\n" + failure + " in module COLWEAVE at address ";
  const size_t at = out.rfind(tail);
  return at != std::string::npos && out.size() == at + tail.size() + 11;
}

// One way for a run to end early. The test writes data.txt and a plain one-row job.ctl first, so
// `arrange` changes only what its case needs, by overwriting a file or replacing the arguments.
// `error_line` is all of standard error, its line feed included.
struct EndCase {
  const char* name;
  std::function<void(ScratchFolder&)> arrange;  // data.txt is there
  const char* report;                           // "STOP" for a stop
  const char* error_line;
};

// Two comment lines before the entry: the line numbers count them.
std::string AfterComments(const std::string& row) {
  return "* a job\r\n* with two comment lines\r\n" + row;
}

// Holds an exclusive lock on `path` for as long as the case's folder.
void LockedByThisProcess(ScratchFolder& f, const std::string& path) {
  // The file must exist already, since nothing here creates it. O_CLOEXEC keeps the descriptor out
  // of the program that is started, so the lock stays with this process alone.
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes a lock held elsewhere fail the case at once where it would otherwise wait.
  ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
  // Closing the only descriptor of this open file releases the lock. The folder calls this before
  // it removes its files.
  f.cleanup = [fd] { close(fd); };
}

const EndCase kEndCases[] = {
    {"a missing input",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl",
                 AfterComments(ControlRow("none.txt", 1, 9, 1, 3, 0, 'Y')));
     },
     "File not found", "colweave: job.ctl:3: none.txt: File not found\n"},
    {"a missing control file",
     [](ScratchFolder& f) {
       f.args = {"nothere.ctl", "out.txt"};
     },
     "File not found", "colweave: nothere.ctl: File not found\n"},
    {"Overflow in a field",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl",
                 AfterComments(ControlRow("data.txt", 40000, 9, 1, 3, 0, 'Y')));
     },
     "Overflow",
     "colweave: job.ctl:3: start line (columns 21-30) '40000': Overflow: a "
     "field holds -32768 to 32767, so line numbers end at 32767\n"},
    {"a control file separated by tabs",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl", "data.txt\t1\t9\t1\t3\r\n");
     },
     "Bad file name",
     "colweave: job.ctl:1: data.txt: Bad file name (a tab in column 9: the "
     "fields are fixed columns, filled with blanks)\n"},
    {"- as an input's name",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl", ControlRow("-", 1, 9, 1, 3, 0, 'Y'));
     },
     "File not found",
     "colweave: job.ctl:1: -: File not found (KYBD: reads standard input in a "
     "control file)\n"},
    {"a device without its stream, named once with its colon",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl", ControlRow("KYBD:", 1, 9, 1, 3, 0, 'Y'));
       f.options.shell_prefix = "exec 0<&-;";
     },
     "Device unavailable",
     "colweave: job.ctl:1: KYBD: Device unavailable: the run has no standard "
     "input\n"},
    {"Type mismatch in a field",
     [](ScratchFolder& f) {
       // The row is spelled out because one field holds text that is no whole number. Each number
       // ends at the right edge of its field: 1 in column 30, 9 in column 40 and "1.5%" in column
       // 50, which is why the message names columns 41-50.
       WriteFile(f.dir + "/job.ctl",
                 AfterComments("data.txt                     1         9"
                               "      1.5%\r\n"));
     },
     "Type mismatch",
     "colweave: job.ctl:3: start column (columns 41-50) '1.5%': Type "
     "mismatch\n"},
    {"the column check",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl",
                 AfterComments(ControlRow("data.txt", 1, 9, 5, 3, 0, 'Y')));
     },
     "STOP",
     "colweave: job.ctl:3: data.txt: end column 3 is below start column 5\n"},
    {"the blanks check",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl",
                 AfterComments(ControlRow("data.txt", 1, 9, 1, 3, -2, 'Y')));
     },
     "STOP", "colweave: job.ctl:3: data.txt: num spaces -2 is below 0\n"},
    {"the start lines of one file",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl",
                 AfterComments(ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y') +
                               "* between\r\n" +
                               ControlRow("data.txt", 2, 9, 1, 3, 0, 'Y')));
     },
     "STOP",
     "colweave: job.ctl:5: data.txt: start line 2 differs from 1, the start "
     "line of line 3 for the same file\n"},
    {"a start line past the end of the file",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl",
                 AfterComments(ControlRow("data.txt", 5, 9, 1, 3, 0, 'Y')));
     },
     "STOP",
     "colweave: job.ctl:3: data.txt: start line 5 is past the end of the "
     "file, which has 2 lines\n"},
    {"an input locked by another program",
     [](ScratchFolder& f) { LockedByThisProcess(f, f.dir + "/data.txt"); },
     "Permission denied",
     "colweave: job.ctl:1: data.txt: Permission denied: locked by another "
     "program\n"},
    {"an output locked by another program",
     [](ScratchFolder& f) {
       // The old output has to be there before it can be locked, as the helper opens it without
       // creating it.
       WriteFile(f.dir + "/out.txt", "old\r\n");
       LockedByThisProcess(f, f.dir + "/out.txt");
     },
     "Permission denied",
     "colweave: out.txt: Permission denied: locked by another program\n"},
    {"an output without write permission",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/out.txt", "old\r\n");
       // The refusal is expected under root as well, whom the kernel would let write in spite of
       // these bits, so the outcome may not rest on the open call failing.
       fs::permissions(f.dir + "/out.txt", fs::perms::owner_read);
     },
     "Path/File access error",
     "colweave: out.txt: Path/File access error: the file has no write "
     "permission\n"},
    {"the disk full on /dev/full",
     [](ScratchFolder& f) {
       // Linux answers each write to this device with "no space left", which gives a full disk
       // without filling one.
       f.args = {"job.ctl", "/dev/full"};
     },
     "Disk full", "colweave: /dev/full: Disk full\n"},
    {"an input line past the limit",
     [](ScratchFolder& f) {
       // The first line is within the limit and the second, of 40,000 characters, is not. The
       // message names the control row that reads the file, not the line within the file.
       WriteFile(f.dir + "/data.txt", "abc\r\n" + std::string(40000, 'x'));
     },
     "Illegal function call",
     "colweave: job.ctl:1: data.txt: Illegal function call: a line of 32,767 "
     "characters or more\n"},
    {"a control line past the limit, named as the line being read",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl",
                 AfterComments(ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y') +
                               std::string(40000, '*')));
     },
     "Illegal function call",
     "colweave: job.ctl:4: Illegal function call: a line of 32,767 "
     "characters or more\n"},
    {"a check on a second row of one file, named by its own line",
     [](ScratchFolder& f) {
       WriteFile(f.dir + "/job.ctl",
                 AfterComments(ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y') +
                               ControlRow("data.txt", 1, 9, 5, 3, 0, 'Y')));
     },
     "STOP",
     "colweave: job.ctl:4: data.txt: end column 3 is below start column 5\n"},
    {"an eleventh entry",
     [](ScratchFolder& f) {
       std::string rows;
       for (int i = 0; i < 11; ++i) {
         rows += ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y');
       }
       WriteFile(f.dir + "/job.ctl", AfterComments(rows));
     },
     "STOP", "colweave: job.ctl:13: more than 10 input entries\n"},
    {"an output line past the limit",
     [](ScratchFolder& f) {
       // Past its end line the first row keeps the place of its 30,001
       // columns, the second goes on.
       WriteFile(f.dir + "/job.ctl",
                 ControlRow("data.txt", 1, 1, 600, 30600, 0, 'Y') +
                     ControlRow("data.txt", 1, 9, 1, 3, 5000, 'Y'));
     },
     "Illegal function call",
     "colweave: out.txt: Illegal function call: an output line of more than "
     "32,767 characters\n"},
};

TEST(StandardError, EachStopAndFailureSaysWhereAndWhat) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder f("stderr");
    WriteFile(f.dir + "/data.txt", kData);
    WriteFile(f.dir + "/job.ctl", ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y'));
    // This comes after the two default files, because several cases overwrite them; the other way
    // round their changes would be lost.
    c.arrange(f);
    const ProcessResult result = RunColweave(f.args, f.options);
    // A stop and a failure share the status 1; only the report on the console tells them apart.
    EXPECT_EQ(1, result.status);
    // The console ends with the end's report; standard error adds a line.
    EXPECT_TRUE(EndsWithReport(result.out, c.report)) << Escaped(result.out);
    // Comparing the whole stream also catches a second message or a stray warning.
    EXPECT_EQ(c.error_line, result.err);
  }
}

// Standard output and standard error sent to one place (2>&1) keep their
// order: a warning comes after the echo of its control line, and the line
// for a stop after the console's report, though the console writes a
// pipe a few kilobytes at a time.
TEST(StandardError, OneStreamForBothKeepsTheirOrder) {
  ScratchFolder f("one-stream");
  WriteFile(f.dir + "/data.txt", kData);
  const std::string warned =
      "data.txt            1         9         1         12abc";
  const std::string stopped = ControlRow("data.txt", 1, 9, 5, 3, 0, 'Y');
  WriteFile(f.dir + "/job.ctl", warned + "\r\n" + stopped);
  f.options.shell_prefix = "exec 2>&1;";
  const ProcessResult run = RunColweave(f.args, f.options);
  EXPECT_EQ(1, run.status);
  const std::string warning =
      "colweave: job.ctl:1: end column (columns 51-60) '12abc': warning: the "
      "number ends at 'a': the field gives 12\n";
  const size_t at = run.out.find(warned + "\r\n" + warning + stopped);
  EXPECT_NE(std::string::npos, at) << Escaped(run.out);
  const std::string end_line =
      "colweave: job.ctl:2: data.txt: end column 3 is below start column 5\n";
  ASSERT_GE(run.out.size(), end_line.size());
  EXPECT_EQ(end_line, run.out.substr(run.out.size() - end_line.size()));
  EXPECT_TRUE(EndsWithReport(
      run.out.substr(0, run.out.size() - end_line.size()), "STOP"))
      << Escaped(run.out);
}

// A warning changes nothing of the run: the same output and status as the
// same job written plainly, and one line on standard error. Under
// --strict it stops the run after the control file, before any file
// changes.
TEST(StandardError, AWarningChangesNothingButSaysWhatItSaw) {
  struct Case {
    const char* name;
    std::string row;    // with the warning
    std::string plain;  // the same numbers, plainly
    const char* warning;
  };
  const std::string name = "data.txt            ";
  const Case kCases[] = {
      {"a letter typed for a digit", name + "l20       9         1         3",
       name + "0         9         1         3",
       "colweave: job.ctl:1: start line (columns 21-30) 'l20': warning: the "
       "number ends at 'l': the field gives 0\n"},
      {"letters after the digits", name + "1         9         1         12abc",
       name + "1         9         1         12",
       "colweave: job.ctl:1: end column (columns 51-60) '12abc': warning: the "
       "number ends at 'a': the field gives 12\n"},
      {"a thousands comma", name + "1         1,000     1         3",
       name + "1         1         1         3",
       "colweave: job.ctl:1: end line (columns 31-40) '1,000': warning: the "
       "number ends at ',': the field gives 1\n"},
      {"a blank after &H",
       name + "1         9         1         3         &H 1F",
       name + "1         9         1         3         0",
       "colweave: job.ctl:1: num spaces (columns 61-70) '&H 1F': warning: the "
       "number ends at '1': the field gives 0\n"},
      {"an end line below the start line",
       name + "2         1         1         3",
       name + "2         1         1         3",
       "colweave: job.ctl:1: data.txt: warning: end line 1 is below start "
       "line 2: the row gives no line\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchFolder f("warning");
    WriteFile(f.dir + "/data.txt", kData);
    WriteFile(f.dir + "/job.ctl", c.row + "\r\n");
    WriteFile(f.dir + "/plain.ctl", c.plain + "\r\n");
    const ProcessResult warned = RunColweave(f.args, f.options);
    const ProcessResult plain =
        RunColweave({"plain.ctl", "plain.txt"}, f.options);
    EXPECT_EQ(0, warned.status) << Escaped(warned.out);
    EXPECT_EQ(plain.status, warned.status);
    EXPECT_EQ(ReadFile(f.dir + "/plain.txt"), ReadFile(f.dir + "/out.txt"));
    EXPECT_EQ(c.warning, warned.err);

    WriteFile(f.dir + "/out.txt", "old\r\n");
    const std::vector<std::string> names = NamesIn(f.dir);
    const ProcessResult strict =
        RunColweave({"job.ctl", "--strict", "out.txt"}, f.options);
    EXPECT_EQ(1, strict.status);
    EXPECT_TRUE(EndsWithReport(strict.out, "STOP")) << Escaped(strict.out);
    EXPECT_NE(std::string::npos,
              strict.out.find("\r\nWarnings given: --strict stops the run."
                              "\r\n\r\n\r\nSTOP in module COLWEAVE"))
        << Escaped(strict.out);
    EXPECT_EQ(std::string::npos, strict.out.find("Building output file"));
    EXPECT_EQ(std::string(c.warning) +
                  "colweave: job.ctl: stopped: 1 warning(s) under --strict\n",
              strict.err);
    EXPECT_EQ("old\r\n", ReadFile(f.dir + "/out.txt"));
    EXPECT_EQ(names, NamesIn(f.dir));
  }
  {
    SCOPED_TRACE("two warnings under --strict");
    ScratchFolder f("warnings");
    WriteFile(f.dir + "/data.txt", kData);
    WriteFile(f.dir + "/job.ctl",
              kCases[1].row + "\r\n" + kCases[2].row + "\r\n");
    const ProcessResult strict =
        RunColweave({"--strict", "--strict", "job.ctl", "out.txt"}, f.options);
    EXPECT_EQ(1, strict.status);
    EXPECT_NE(std::string::npos,
              strict.err.find(
                  "colweave: job.ctl: stopped: 2 warning(s) under --strict\n"))
        << strict.err;
    EXPECT_FALSE(fs::exists(f.dir + "/out.txt"));
  }
  // A clean job says nothing there, and --strict changes nothing of it.
  ScratchFolder f("clean");
  WriteFile(f.dir + "/data.txt", kData);
  WriteFile(f.dir + "/job.ctl", ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y'));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"job.ctl", "out.txt"},
        std::vector<std::string>{"--strict", "job.ctl", "out.txt"}}) {
    const ProcessResult clean = RunColweave(args, f.options);
    EXPECT_EQ(0, clean.status);
    EXPECT_EQ("", clean.err);
    EXPECT_EQ(kData, ReadFile(f.dir + "/out.txt"));
  }
}

// The console's lines of a run of job.ctl (one row of data.txt) to
// out.txt, as they go to standard output.
std::string ConsoleOfTheJob(const std::string& output_reply = "") {
  // The echo repeats the control row as it stands in the job, and the count of 2 comes from the
  // lines of kData, so this text fits only that job over that data. `output_reply` goes between
  // the banner and the echo, and is empty when both names are arguments.
  return "COLWEAVE  Weaves column slices of up to 10 text files into one "
         "file\r\n" +
         output_reply + "Input Echo\r\n" +
         ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y') +
         "Building output file\r\nDone.  2  lines in output file.\r\n";
}

TEST(StandardStreams, DashIsStandardOutputAndStandardInput) {
  ScratchFolder f("dash");
  WriteFile(f.dir + "/data.txt", kData);
  WriteFile(f.dir + "/job.ctl", ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y'));
  {
    SCOPED_TRACE("- as the output: the woven lines on standard output");
    const ProcessResult result = RunColweave({"job.ctl", "-"}, f.options);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(kData, result.out);
    EXPECT_EQ(ConsoleOfTheJob(), result.err);
    EXPECT_FALSE(fs::exists(f.dir + "/-"));
  }
  {
    SCOPED_TRACE(
        "- as the control file: read from standard input, the console on "
        "standard output");
    RunOptions options = f.options;
    options.stdin_file = f.dir + "/job.ctl";
    const ProcessResult result = RunColweave({"-", "out.txt"}, options);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(ConsoleOfTheJob(), result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(kData, ReadFile(f.dir + "/out.txt"));
    EXPECT_FALSE(fs::exists(f.dir + "/-"));
  }
  {
    SCOPED_TRACE("- as the reply: the console moves after the reply");
    RunOptions options = f.options;
    options.stdin_bytes = "-\n";
    const ProcessResult result = RunColweave({"job.ctl"}, options);
    EXPECT_EQ(0, result.status);
    const std::string console = ConsoleOfTheJob();
    const std::string banner = console.substr(0, console.find("Input Echo"));
    EXPECT_EQ(banner + "Enter output file name: \r\n" + kData, result.out);
    EXPECT_EQ(console.substr(banner.size()), result.err);
  }
  {
    SCOPED_TRACE("a pipeline: colweave job.ctl - | cmp - expected");
    RunOptions options = f.options;
    options.shell_prefix = "printf 'abc\\r\\ndef\\r\\n' >expected &&";
    options.binary = "/bin/sh";
    const ProcessResult result = RunColweave(
        {"-c", "\"$0\" job.ctl - 2>/dev/null | cmp - expected", BinaryPath()},
        options);
    EXPECT_EQ(0, result.status) << Escaped(result.out + result.err);
  }
  {
    SCOPED_TRACE("a failure with -: the console's report on standard error");
    RunOptions options = f.options;
    options.stdout_file = "/dev/full";
    const ProcessResult result = RunColweave({"job.ctl", "-"}, options);
    EXPECT_EQ(1, result.status);
    const std::string line = "colweave: standard output: Disk full\n";
    ASSERT_GE(result.err.size(), line.size());
    EXPECT_EQ(line, result.err.substr(result.err.size() - line.size()));
    EXPECT_TRUE(EndsWithReport(
        result.err.substr(0, result.err.size() - line.size()), "Disk full"))
        << Escaped(result.err);
  }
  {
    SCOPED_TRACE("- as the output, started without standard output");
    RunOptions options = f.options;
    options.close_stdout = true;
    const ProcessResult result = RunColweave({"job.ctl", "-"}, options);
    EXPECT_EQ(1, result.status);
    const std::string line =
        "colweave: standard output: Device unavailable: the run has no "
        "standard output\n";
    ASSERT_GE(result.err.size(), line.size());
    EXPECT_EQ(line, result.err.substr(result.err.size() - line.size()));
    EXPECT_TRUE(
        EndsWithReport(result.err.substr(0, result.err.size() - line.size()),
                       "Device unavailable"))
        << Escaped(result.err);
  }
  for (bool same : {false, true}) {
    SCOPED_TRACE(same ? "- as the output is the console's file: refused"
                      : "- as the output, the console in a file of its own");
    RunOptions options = f.options;
    WriteFile(f.dir + "/woven.txt", "");
    options.stdout_file = f.dir + "/woven.txt";
    options.stderr_file = f.dir + (same ? "/woven.txt" : "/console.txt");
    const ProcessResult result = RunColweave({"job.ctl", "-"}, options);
    EXPECT_EQ(same ? 1 : 0, result.status);
    if (!same) {
      EXPECT_EQ(kData, ReadFile(f.dir + "/woven.txt"));
      EXPECT_EQ(ConsoleOfTheJob(), ReadFile(f.dir + "/console.txt"));
    } else {
      EXPECT_EQ(std::string::npos, ReadFile(f.dir + "/woven.txt").find(kData));
    }
  }
  {
    SCOPED_TRACE("- as the output is an input's file: refused");
    RunOptions options = f.options;
    WriteFile(f.dir + "/console.txt", "");
    options.stdout_file = f.dir + "/data.txt";
    const ProcessResult result = RunColweave({"job.ctl", "-"}, options);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(kData, ReadFile(f.dir + "/data.txt"));
  }
}

struct OptionCase {
  std::vector<std::string> args;
  int status;
  const char* out_begins;  // "" for nothing at all
  const char* err;
  bool writes_out = false;  // the run makes out.txt
  // Standard input, which ends; without it, a blank that stays open, so
  // that a question would wait for ever.
  const char* input = nullptr;
};

// Command lines as typed at a prompt, slips among them: each row's
// standard output, standard error and status, and the files it leaves as
// they were. A refusal writes its line and the way to the help, nothing
// else, and opens no file.
TEST(Options, AreTakenAsTheGnuToolsTakeThem) {
  const std::string unknown = "Try 'colweave --help' for more information.\n";
  const OptionCase kCases[] = {
      // More than two name words: a glob of two control files, a slip.
      {{"a.ctl", "b.ctl", "out.txt"},
       1,
       "",
       "colweave: extra operand 'out.txt'\n"},
      {{"a.ctl", "b.ctl", "out.txt", "more.txt"},
       1,
       "",
       "colweave: extra operand 'out.txt'\n"},
      {{"--", "a.ctl", "out.txt", "-x"},
       1,
       "",
       "colweave: extra operand '-x'\n"},
      {{"a.ctl", "--", "b.ctl", "out.txt"},
       1,
       "",
       "colweave: extra operand 'out.txt'\n"},
      {{"a.ctl", "b.ctl", " my out.txt "},
       1,
       "",
       "colweave: extra operand 'my out.txt'\n"},
      {{"a.ctl", "b.ctl", "out.txt", "-h"}, 0, "Usage: colweave", ""},
      {{"-V", "a.ctl", "b.ctl", "out.txt"}, 0, "colweave 1", ""},
      {{"a.ctl", "b.ctl", "out.txt", "-x"},
       1,
       "",
       "colweave: unknown option '-x'\n"},
      // "-" as the control file needs the output named: the question
      // would take its answer from the control file's stream.
      {{"-"},
       1,
       "",
       "colweave: no output name: with '-' as the control file, name the "
       "output too\n"},
      {{"-", "-", "out.txt"}, 1, "", "colweave: extra operand 'out.txt'\n"},
      {{"-", "out.txt"},
       0,
       "COLWEAVE",
       "",
       true,
       "data.txt                     1         9         1         3"},
      {{"-x"}, 1, "", "colweave: unknown option '-x'\n"},
      {{"job.ctl", "-q"}, 1, "", "colweave: unknown option '-q'\n"},
      {{"-hV"}, 1, "", "colweave: unknown option '-hV'\n"},
      {{"--hel"}, 1, "", "colweave: unknown option '--hel'\n"},
      {{"--help=x"}, 1, "", "colweave: unknown option '--help=x'\n"},
      {{"-x", "--help"}, 1, "", "colweave: unknown option '-x'\n"},
      {{"job.ctl", "--help", "out.txt"}, 0, "Usage: colweave", ""},
      {{"--help", "-x"}, 0, "Usage: colweave", ""},
      {{"job.ctl", "out.txt", "-V"}, 0, "colweave 1", ""},
      {{"--version", "--help"}, 0, "colweave 1", ""},
      {{"-h", "--version"}, 0, "Usage: colweave", ""},
      // A tab size is 1 to 100 after "=", or none; any other is refused
      // where it stands among the answers, before the name words count.
      {{"--tabs=0", "a.ctl"}, 1, "", "colweave: invalid tab size '0'\n"},
      {{"--tabs=101", "a.ctl"}, 1, "", "colweave: invalid tab size '101'\n"},
      {{"--tabs=", "a.ctl"}, 1, "", "colweave: invalid tab size ''\n"},
      {{"a.ctl", "--tabs=+4"}, 1, "", "colweave: invalid tab size '+4'\n"},
      {{"--tabs=x", "--help"}, 1, "", "colweave: invalid tab size 'x'\n"},
      {{"--help", "--tabs=x"}, 0, "Usage: colweave", ""},
      {{"-q", "--tabs=x"}, 1, "", "colweave: unknown option '-q'\n"},
      {{"--tabs=x", "a.ctl", "b.ctl", "out.txt"},
       1,
       "",
       "colweave: invalid tab size 'x'\n"},
      {{"--tabsx"}, 1, "", "colweave: unknown option '--tabsx'\n"},
      {{"--tabs=0", "--tabs=8", "a.ctl", "out.txt"},
       1,
       "",
       "colweave: invalid tab size '0'\n"},
      {{"--tabs=100", "--utf8", "--lf", "--lf", "a.ctl", "out.txt"},
       0,
       "COLWEAVE",
       "",
       true},
      // After "--" a word that begins with "-" is a name.
      {{"--", "-q", "out.txt"},
       1,
       "COLWEAVE",
       "colweave: -q: File not found\n"},
      {{"--", "--help", "out.txt"},
       1,
       "COLWEAVE",
       "colweave: --help: File not found\n"},
  };
  ScratchFolder f("options");
  WriteFile(f.dir + "/data.txt", kData);
  WriteFile(f.dir + "/a.ctl", ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y'));
  WriteFile(f.dir + "/b.ctl", ControlRow("data.txt", 1, 9, 2, 3, 0, 'Y'));
  const std::vector<std::string> names = NamesIn(f.dir);
  for (const OptionCase& c : kCases) {
    std::string words;
    for (const std::string& arg : c.args) words += arg + " ";
    SCOPED_TRACE(words);
    RunOptions options = f.options;
    options.hold_stdin_open = c.input == nullptr;
    options.stdin_bytes = c.input == nullptr ? " " : c.input;
    const ProcessResult result = RunColweave(c.args, options);
    EXPECT_EQ(c.status, result.status);
    if (std::string(c.out_begins).empty()) {
      EXPECT_EQ("", result.out);
    } else {
      EXPECT_EQ(0u, result.out.find(c.out_begins)) << Escaped(result.out);
    }
    const bool refused = c.status == 1 && result.out.empty();
    EXPECT_EQ(std::string(c.err) + (refused ? unknown : ""), result.err);
    EXPECT_EQ(c.writes_out, fs::exists(f.dir + "/out.txt"));
    fs::remove(f.dir + "/out.txt");
    EXPECT_EQ(names, NamesIn(f.dir));
    EXPECT_EQ(ControlRow("data.txt", 1, 9, 2, 3, 0, 'Y'),
              ReadFile(f.dir + "/b.ctl"));
  }
}

// A job of several megabytes, which no pipe holds whole.
void WriteABigJob(const std::string& dir) {
  std::string data;
  for (int i = 0; i < 32767; ++i) {
    data += std::string(200, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  WriteFile(dir + "/data.txt", data);
  WriteFile(dir + "/job.ctl", ControlRow("data.txt", 1, 32767, 1, 150, 0, 'Y'));
}

// A write to an output whose reader has gone ends the run as a filter
// that SIGPIPE kills ends: by that signal (141 to the shell), with no
// report, no line on standard error, and every file as it was.
TEST(ClosedPipe, EndsTheRunAsSigpipeEndsAFilter) {
  {
    SCOPED_TRACE("colweave job.ctl - | head -c 1");
    ScratchFolder f("closed-pipe");
    WriteABigJob(f.dir);
    const std::vector<std::string> names = NamesIn(f.dir);
    const std::string data = ReadFile(f.dir + "/data.txt");
    RunOptions options = f.options;
    options.binary = "/bin/bash";
    const ProcessResult result =
        RunColweave({"-c",
                     "\"$0\" job.ctl - 2>err.txt | head -c 1 >/dev/null; "
                     "echo \"${PIPESTATUS[0]}\"",
                     BinaryPath()},
                    options);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("141\n", result.out);
    // Standard error holds the console, which "-" moved there, and no
    // line of the program's own on what went wrong.
    const std::string err = ReadFile(f.dir + "/err.txt");
    EXPECT_EQ(0u, err.find("COLWEAVE  Weaves")) << Escaped(err);
    EXPECT_EQ(std::string::npos, err.find("colweave: ")) << Escaped(err);
    EXPECT_EQ(std::string::npos, err.find(" in module ")) << Escaped(err);
    fs::remove(f.dir + "/err.txt");
    EXPECT_EQ(names, NamesIn(f.dir));
    EXPECT_TRUE(data == ReadFile(f.dir + "/data.txt"));
  }
  {
    SCOPED_TRACE("a FIFO output whose reader closes early");
    ScratchFolder f("closed-fifo");
    WriteABigJob(f.dir);
    const std::string fifo = f.dir + "/out.fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::thread reader;
    f.options.started = [&](pid_t) {
      reader = std::thread([fifo] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char byte;
        if (fd >= 0 && read(fd, &byte, 1) == 1) close(fd);
      });
    };
    const ProcessResult result =
        RunColweave({"job.ctl", "out.fifo"}, f.options);
    reader.join();
    EXPECT_EQ(128 + SIGPIPE, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(std::string::npos, result.out.find(" in module "))
        << Escaped(result.out);
    EXPECT_NE(std::string::npos, result.out.find("Building output file"));
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

// A pipe of one page behind standard output, already holding `filled`
// bytes that nobody reads.
struct FullPipe {
  explicit FullPipe(size_t filled) {
    if (pipe(ends) != 0) return;
    // A Linux pipe usually takes far more than a page; at 4,096 bytes a few console lines are
    // enough to fill it.
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const std::string bytes(filled, '.');
    // `filled` may not be above the pipe's size: nobody reads, so a larger write would wait for
    // ever.
    if (write(ends[1], bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size())) {
      return;
    }
    ok = true;
  }
  ~FullPipe() {
    close(ends[0]);
    close(ends[1]);
  }
  // Counts the unread bytes without taking them, so that looking makes no room for the program.
  int queued() {
    int n = 0;
    ioctl(ends[0], FIONREAD, &n);
    return n;
  }
  // The reading end stays open for the object's life though nothing reads from it: without any
  // reader a write would fail at once, and the console would not wait.
  int ends[2] = {-1, -1};
  bool ok = false;
};

// Ctrl-C while the console waits for its reader ends the run at once: as
// a break from the first line on; with only the closing line left, the
// output has its name, and the run is done.
TEST(CtrlC, EndsTheRunWhileTheConsoleWaitsForItsReader) {
  ScratchFolder f("ctrl-c");
  WriteFile(f.dir + "/data.txt", kData);
  WriteFile(f.dir + "/job.ctl", ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y'));
  const std::string console = ConsoleOfTheJob();
  const size_t before_done = console.find("Done.");
  struct Case {
    const char* name;
    size_t room;  // bytes the pipe takes before the console waits
  };
  for (const Case& c : {Case{"a full pipe from the start", 0},
                        Case{"the closing line waits", before_done}}) {
    SCOPED_TRACE(c.name);
    FullPipe pipe(4096 - c.room);
    ASSERT_TRUE(pipe.ok);
    f.options.stdout_fd = pipe.ends[1];
    std::thread signaller;
    f.options.started = [&](pid_t pid) {
      signaller = std::thread([&, pid] {
        // Once the pipe is full and the run sleeps in the console's wait,
        // only the Ctrl-C can end it: nobody reads the pipe.
        for (int tries = 0; tries < 100000 && pipe.queued() < 4096; ++tries) {
          usleep(100);
        }
        EXPECT_TRUE(WaitUntilSleepingIn(
            pid, {SYS_ppoll, SYS_poll, SYS_write, SYS_writev, SYS_pwritev2}))
            << "the run never waited for its reader";
        kill(pid, SIGINT);
      });
    };
    const ProcessResult result = RunColweave(f.args, f.options);
    signaller.join();
    // The output takes its name just before the closing line: once that
    // line waits, the output is complete.
    if (c.room == 0) {
      EXPECT_EQ(130, result.status);
      EXPECT_FALSE(fs::exists(f.dir + "/out.txt"));
    } else {
      EXPECT_EQ(0, result.status);
      EXPECT_EQ(kData, ReadFile(f.dir + "/out.txt"));
    }
    EXPECT_EQ("", result.err);
  }
}

}  // namespace
}  // namespace colweave::e2e
