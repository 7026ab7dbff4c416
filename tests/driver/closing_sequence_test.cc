#include "driver/closing_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_end.h"
#include "console/console.h"
#include "console/diagnostics.h"
#include "files/channel_table.h"
#include "test_support.h"

namespace colweave {
namespace {

TEST(ReportLine, NamesTheFailureUnitAndLocationInFixedForm) {
  struct Case {
    RunEnd end;
    const char* line;
  };
  const Case kCases[] = {
      {{EndKind::Failure, FailureCode::FileNotFound, {0x1F3A, 0x01D6}},
       "File not found in module COLWEAVE at address 1F3A:01D6"},
      {{EndKind::Stop, FailureCode::None, {0x1F3A, 0x06FF}},
       "STOP in module COLWEAVE at address 1F3A:06FF"},
      // Leading zeros stay, and the hexadecimal digits are upper-case.
      {{EndKind::Failure, FailureCode::Overflow, {0x000A, 0x00B0}},
       "Overflow in module COLWEAVE at address 000A:00B0"},
      // A code without a text of its own.
      {{EndKind::Failure, static_cast<FailureCode>(200), {0xFFFF, 0}},
       "Unprintable error in module COLWEAVE at address FFFF:0000"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.line, ReportLine(c.end).text());
  }
}

class ClosingSequenceTest : public ::testing::Test {
 protected:
  static constexpr FailureLocation kCloseSite{0x1F3A, 0x0C5E};
  FakeProcess process;
  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  FakeFolder dir{files};
  Console console{terminal};
  ChannelTable channels{files, process, kMinBlockSize};
  ClosingSequence closing{process, terminal, console, channels, kCloseSite};
};

TEST_F(ClosingSequenceTest, StopFollowsTwoEmptyLines) {
  console.PrintString("usage", Ending::LineEnd);
  EXPECT_EQ(1,
            closing.Run({EndKind::Stop, FailureCode::None, {0x1F3A, 0x0136}}));
  EXPECT_EQ("usage\r\n\r\n\r\nSTOP in module COLWEAVE at address 1F3A:0136\r\n",
            terminal.out);
}

TEST_F(ClosingSequenceTest, PendingTextIsShownBeforeTheReport) {
  console.PrintString("Done. ", Ending::None);
  EXPECT_EQ(1, closing.Run({EndKind::Failure, FailureCode::DiskFull}));
  EXPECT_EQ("Done. \r\nDisk full in module COLWEAVE at address 0000:0000\r\n",
            terminal.out);
}

// Every end but the normal one leaves the file an output was to replace,
// and makes no file where there was none; an output that is written in
// place, having another name, gets the bytes that waited for it.
TEST_F(ClosingSequenceTest, EveryOtherEndLeavesTheFilesAsTheyWere) {
  const RunEnd kEnds[] = {{EndKind::Break},
                          {EndKind::Stop, FailureCode::None, {0x1F3A, 0x06FF}},
                          {EndKind::Failure, FailureCode::OutOfMemory}};
  for (const RunEnd& end : kEnds) {
    SCOPED_TRACE(static_cast<int>(end.kind));
    ChannelTable table(files, process, kMinBlockSize);
    ClosingSequence ending(process, terminal, console, table, kCloseSite);
    dir.Write("old.txt", "old\r\n");
    dir.Write("linked.txt", "old\r\n");
    files.HardLink(dir.Path("linked.txt"), dir.Path("second name"));
    const char* const kOutputs[] = {"new.txt", "old.txt", "linked.txt"};
    for (int channel = 1; channel <= 3; ++channel) {
      table.OpenForWriting(
          TypedName::AsWritten(dir.Path(kOutputs[channel - 1])), channel,
          kTestSite);
      WriteLine(table, channel, "last line");
    }
    EXPECT_EQ(ExitStatus(end.kind), ending.Run(end));
    for (int channel = 1; channel <= 3; ++channel) {
      EXPECT_FALSE(table.IsOpen(channel));
    }
    EXPECT_FALSE(dir.Exists("new.txt"));
    EXPECT_EQ("old\r\n", dir.Read("old.txt"));
    EXPECT_EQ("last line\r\n", dir.Read("second name"));
    EXPECT_EQ(
        (std::vector<std::string>{"linked.txt", "old.txt", "second name"}),
        files.NamesIn("/work"));
    files.Remove(dir.Path("second name"));
  }
}

TEST_F(ClosingSequenceTest, EachFailureWhileClosingIsReportedAndClosingGoesOn) {
  // Outputs written in place, each with a second name, so that every one
  // is closed whatever became of the others.
  for (int channel : {1, 2, 3}) {
    const std::string name = "out" + std::to_string(channel);
    dir.Write(name, "");
    files.HardLink(dir.Path(name), dir.Path(name + ".link"));
    channels.OpenForWriting(TypedName::AsWritten(dir.Path(name)), channel,
                            kTestSite, {name});
    WriteLine(channels, channel, "abc");
  }
  // The disk takes the first channel's last block and refuses the others.
  files.write_budget = 5;
  Diagnostics diagnostics(terminal);
  ClosingSequence saying(process, terminal, console, channels, kCloseSite,
                         &diagnostics);
  EXPECT_EQ(1, saying.Run(RunEnd{}));
  for (int channel : {1, 2, 3}) EXPECT_FALSE(channels.IsOpen(channel));
  EXPECT_EQ("abc\r\n", dir.Read("out1"));
  const std::string report =
      "\r\nDisk full in module COLWEAVE at address 1F3A:0C5E\r\n";
  EXPECT_EQ(report + report, terminal.out);
  // Standard error says it once, for the first.
  EXPECT_EQ("colweave: out2: Disk full\n", terminal.err);
}

// In a run that a Ctrl-C ends, a close that the same Ctrl-C cuts short
// says nothing more, and one that fails otherwise is reported and makes
// the run's end a failure.
TEST_F(ClosingSequenceTest, AfterABreakOnlyAnotherFailureIsReported) {
  struct Case {
    const char* name;
    bool interrupted;  // the close's write is cut short by the Ctrl-C
    int status;
    std::string shown;
  };
  const Case kCases[] = {
      {"cut short by the Ctrl-C", true, 130, "*Break*"},
      {"the disk full", false, 1,
       "*Break*\r\nDisk full in module COLWEAVE at address 1F3A:0C5E\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    terminal.out.clear();
    ChannelTable table(files, process, kMinBlockSize);
    ClosingSequence ending(process, terminal, console, table, kCloseSite);
    // Written in place, having a second name: its close writes its last
    // block.
    dir.Write("out", "");
    files.HardLink(dir.Path("out"), dir.Path("out.link"));
    table.OpenForWriting(TypedName::AsWritten(dir.Path("out")), 1, kTestSite);
    WriteLine(table, 1, "abc");
    process.interrupted = c.interrupted;
    files.write_budget = c.interrupted ? -1 : 0;
    EXPECT_EQ(c.status, ending.Run({EndKind::Break}));
    EXPECT_FALSE(table.IsOpen(1));
    EXPECT_EQ(c.shown, terminal.out);
    process.interrupted = false;
    files.write_budget = -1;
    files.Remove(dir.Path("out.link"));
  }
}

// Standard error has a line for the stop and failure ends only, a break
// and the normal end none.
TEST_F(ClosingSequenceTest, OnlyAStopOrAFailureIsSaidOnStandardError) {
  RunEnd stop{EndKind::Stop, FailureCode::None, {0x1F3A, 0x0136}};
  stop.context.finding.Assign("no control file named");
  struct Case {
    RunEnd end;
    const char* line;
  };
  const Case kCases[] = {
      {RunEnd{}, ""},
      {{EndKind::Break}, ""},
      {stop, "colweave: no control file named\n"},
      {{EndKind::Failure,
        FailureCode::PermissionDenied,
        {0x1F3A, 0x0954},
        FileCause::Locked},
       "colweave: Permission denied: locked by another program\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.end.kind));
    FakeProcess quiet_process;
    FakeFileSystem quiet_files{quiet_process};
    FakeTerminal quiet{quiet_process, quiet_files};
    Console shown(quiet);
    ChannelTable none(quiet_files, quiet_process);
    Diagnostics diagnostics(quiet);
    ClosingSequence ending(quiet_process, quiet, shown, none, kCloseSite,
                           &diagnostics);
    (void)ending.Run(c.end);
    EXPECT_EQ(c.line, quiet.err);
  }
}

// The exit pause comes after every end but the normal one, and only where
// both standard input and the console are a terminal.
TEST_F(ClosingSequenceTest, TheExitPauseWaitsOnlyOnATerminal) {
  struct Case {
    bool input_terminal;
    bool output_terminal;
    EndKind kind;
    bool pauses;
  };
  const Case kCases[] = {
      {true, true, EndKind::Stop, true},   {true, true, EndKind::Failure, true},
      {true, true, EndKind::Break, true},  {true, true, EndKind::Normal, false},
      {false, true, EndKind::Stop, false}, {true, false, EndKind::Stop, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 4 + c.input_terminal * 2 +
                 c.output_terminal);
    FakeProcess own_process;
    FakeFileSystem own_files{own_process};
    FakeTerminal own{own_process, own_files};
    own.input_is_terminal = c.input_terminal;
    own.output_is_terminal = c.output_terminal;
    Console shown(own);
    ChannelTable none(own_files, own_process);
    ClosingSequence ending(own_process, own, shown, none, kCloseSite);
    (void)ending.Run(RunEnd{c.kind});
    EXPECT_EQ(c.pauses ? 1 : 0, own.pauses);
    EXPECT_EQ(c.pauses, own.out.find("Hit any key to return to system") !=
                            std::string::npos);
  }
}

TEST_F(ClosingSequenceTest, NormalEndIsSilent) {
  EXPECT_EQ(0, closing.Run(RunEnd{}));
  EXPECT_EQ("", terminal.out);
}

}  // namespace
}  // namespace colweave
