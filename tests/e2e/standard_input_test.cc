// Standard input as a run's input, through KYBD:, as a shell gives it,
// and beside standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "control_row.h"
#include "e2e/process.h"

namespace colweave::e2e {
namespace {

// A row past its end line makes no end test: on a keyboard or a FIFO that
// test would wait for a line that the job does not need. Row 1 is past
// its end line in the second pass, which the file of row 2 asks for.
TEST(EndLines, NothingIsReadAheadOnStandardInputPastARowsEndLine) {
  ScratchFolder f("ahead");
  WriteFile(f.dir + "/two.txt", "one\r\ntwo\r\n");
  WriteFile(f.dir + "/job.ctl", ControlRow("KYBD:", 1, 1, 1, 5, 1, 'N') +
                                    ControlRow("two.txt", 1, 9, 1, 3, 0, 'Y'));
  f.options.stdin_bytes = "first\nsecond\n";
  f.options.hold_stdin_open = true;
  const auto started = std::chrono::steady_clock::now();
  ProcessResult result = RunColweave(f.args, f.options);
  EXPECT_EQ(0, result.status) << Escaped(result.out);
  EXPECT_EQ("first one\r\ntwo\r\n", ReadFile(f.dir + "/out.txt"));
  // The run ended by itself, not when its standard input was closed at
  // the deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(10));
}

// "-" as the output writes standard output: where that is the very file
// behind standard input, which nothing of the job reads, the run is
// refused before a byte of it is written.
TEST(StandardStreams, TheFileBehindStandardInputIsNoOutput) {
  ScratchFolder f("stdin-out");
  WriteFile(f.dir + "/data.txt", "abc\r\n");
  WriteFile(f.dir + "/job.ctl", ControlRow("data.txt", 1, 9, 1, 3, 0, 'Y'));
  WriteFile(f.dir + "/typed.txt", "typed\r\n");
  f.options.stdin_file = f.dir + "/typed.txt";
  f.options.stdout_file = f.dir + "/typed.txt";
  f.args = {"job.ctl", "-"};
  const ProcessResult result = RunColweave(f.args, f.options);
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos, result.err.find("File already open"))
      << result.err;
  EXPECT_EQ("typed\r\n", ReadFile(f.dir + "/typed.txt"));
}

}  // namespace
}  // namespace colweave::e2e
