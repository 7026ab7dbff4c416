#include "driver/run_program.h"

#include <gtest/gtest.h>

#include <string>

#include "control_row.h"
#include "test_support.h"

namespace colweave {
namespace {

std::string Lines(int count, size_t width) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += std::string(width, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  return bytes;
}

// Whole runs in process, on files held in memory.
class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("job.ctl", ControlRow("data.txt", 1, 32767, 1, 3, 0, 'Y'));
  }

  // Runs the job, calling `change` once, just before the second read of
  // data.txt: the run has then taken its first block.
  int RunChangingTheInput(const std::function<void()>& change) {
    int reads = 0;
    files.before_read = [&](const std::string& name) {
      if (name == dir.Path("data.txt") && ++reads == 2) change();
    };
    return RunProgram(process, files, terminal,
                      CommandTailFrom({"job.ctl", "out.txt"}), kMinBlockSize);
  }

  FakeProcess process;
  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  FakeFolder dir{files};
};

TEST_F(RunProgramTest, AnInputTruncatedWhileReadEndsWhereTheReadsStopped) {
  dir.Write("data.txt", Lines(100, 8));  // 10 bytes a line
  EXPECT_EQ(0, RunChangingTheInput([&] { dir.Write("data.txt", ""); }));
  // The first 512-byte block held 51 whole lines and 2 bytes of the next,
  // which the end of the file ends.
  std::string expected;
  for (int i = 0; i < 51; ++i) {
    expected += std::string(3, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  expected += "zz \r\n";
  EXPECT_EQ(expected, dir.Read("out.txt"));
  EXPECT_NE(std::string::npos, terminal.out.find("Done.  52  lines"));
}

TEST_F(RunProgramTest, AnInputGrowingWhileReadIsReadToItsNewEnd) {
  dir.Write("data.txt", Lines(100, 8));
  EXPECT_EQ(0,
            RunChangingTheInput([&] { dir.Write("data.txt", Lines(300, 8)); }));
  EXPECT_NE(std::string::npos, terminal.out.find("Done.  300  lines"));
}

TEST_F(RunProgramTest, AStoppedRunLeavesTheOutputUntouched) {
  dir.Write("job.ctl",
            "data.txt                     5         9         3         1\r\n");
  dir.Write("data.txt", Lines(10, 8));
  dir.Write("out.txt", "old");
  EXPECT_EQ(1, RunProgram(process, files, terminal,
                          CommandTailFrom({"job.ctl", "out.txt"})));
  EXPECT_EQ("old", dir.Read("out.txt"));
}

TEST_F(RunProgramTest, ABlankNo87IsNotShown) {
  struct Case {
    const char* no87;
    const char* first_line;
  };
  const Case kCases[] = {
      {"   ", "COLWEAVE  "},  // blank: the banner comes first
      {"", "COLWEAVE  "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.no87);
    process.environment["NO87"] = c.no87;
    terminal.out.clear();
    EXPECT_EQ(1, RunProgram(process, files, terminal, CommandTailFrom({})));
    EXPECT_EQ(0u, terminal.out.find(c.first_line));
  }
}

// Started without standard output, the screen is no device to write the
// woven lines to; a file output is written whole (the end-to-end faults).
TEST_F(RunProgramTest, TheScreenIsUnavailableWithoutStandardOutput) {
  dir.Write("data.txt", Lines(3, 8));
  process.output_missing = true;
  for (const char* device : {"SCRN:", "cons:"}) {
    SCOPED_TRACE(device);
    terminal.out.clear();
    EXPECT_EQ(1, RunProgram(process, files, terminal,
                            CommandTailFrom({"job.ctl", device})));
    EXPECT_NE(std::string::npos,
              terminal.out.find("Building output file\r\n\r\n"
                                "Device unavailable in module COLWEAVE"))
        << Escaped(terminal.out);
  }
}

}  // namespace
}  // namespace colweave
