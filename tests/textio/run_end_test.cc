/*
 * Checks how a run ends: the text for each failure, the report line, and the closing sequence that
 * shows the report, closes the channels and returns the exit status. The closing tests use a
 * FakePlatform, whose `out` collects the console's bytes and whose files are read back through
 * FakeFolder. Failures met while closing are reported too, and they change the status.
 */
#include "textio/run_end.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "textio/channels.h"
#include "textio/closing_sequence.h"
#include "textio/console.h"

namespace colweave {
namespace {

TEST(FailureTexts, NamesEveryReachableCode) {
  struct Case {
    int code;
    const char* text;
  };
  // The numbers are written out so that a changed enumerator value shows up here. 1 and 200 have
  // no text of their own and get the general one.
  const Case kCases[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {1, "Unprintable error"},
      {200, "Unprintable error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.text, FailureTexts(static_cast<FailureCode>(c.code)));
  }
}

TEST(ReportLine, NamesUnitAndLocationInFixedForm) {
  EXPECT_EQ("File not found in module COLWEAVE at address 1F3A:01D6",
            ReportLine({EndKind::Failure,
                        FailureCode::FileNotFound,
                        kMainUnit,
                        {0x1F3A, 0x01D6}})
                .text());
  EXPECT_EQ("STOP in module COLWEAVE at address 1F3A:06FF",
            ReportLine(
                {EndKind::Stop, FailureCode::None, kMainUnit, {0x1F3A, 0x06FF}})
                .text());
  // The unit name is filled to eight characters, so GETARG gets two blanks before the usual one.
  // Both address parts are four uppercase hex digits with leading zeros.
  EXPECT_EQ("Overflow in module GETARG   at address 000A:00B0",
            ReportLine({EndKind::Failure,
                        FailureCode::Overflow,
                        kGetargUnit,
                        {0x000A, 0x00B0}})
                .text());
}

class ClosingSequenceTest : public ::testing::Test {
 protected:
  // Location reported for failures that happen during the closing itself.
  static constexpr FailureLocation kCloseSite{0x1F3A, 0x0C5E};
  // The members below refer to this one, and `closing` also to `console` and `channels`, so the
  // declaration order must stay.
  FakePlatform platform;
  FakeFolder dir{platform};
  Console console{platform};
  ChannelTable channels{platform, kMinBlockSize};
  ClosingSequence closing{platform, console, channels, kCloseSite};
};

TEST_F(ClosingSequenceTest, StopFollowsTwoEmptyLines) {
  console.PrintString("usage", Ending::LineEnd);
  EXPECT_EQ(
      1, closing.Run(
             {EndKind::Stop, FailureCode::None, kMainUnit, {0x1F3A, 0x0136}}));
  EXPECT_EQ("usage\r\n\r\n\r\nSTOP in module COLWEAVE at address 1F3A:0136\r\n",
            platform.out);
}

TEST_F(ClosingSequenceTest, PendingTextIsShownBeforeTheReport) {
  console.PrintString("Done. ", Ending::None);
  // Unit and location are left out and come out as COLWEAVE and 0000:0000. The unfinished line is
  // ended first, and unlike a stop, no empty lines are added.
  EXPECT_EQ(1, closing.Run({EndKind::Failure, FailureCode::DiskFull}));
  EXPECT_EQ("Done. \r\nDisk full in module COLWEAVE at address 0000:0000\r\n",
            platform.out);
}

TEST_F(ClosingSequenceTest, ClosesEveryChannelAndWritesWhatWaits) {
  channels.OpenForWriting(TypedName::AsWritten(dir.Path("a.txt")), 3,
                          kTestSite);
  // The line may still wait in the channel; Run has to write it out, as nothing else here closes
  // channel 3.
  channels.WriteLine(3, "last line", kTestSite);
  EXPECT_EQ(130, closing.Run({EndKind::Break}));
  EXPECT_FALSE(channels.IsOpen(3));
  EXPECT_EQ("last line\r\n", dir.Read("a.txt"));
  EXPECT_EQ("*Break*", platform.out);
}

TEST_F(ClosingSequenceTest, EachFailureWhileClosingIsReportedAndClosingGoesOn) {
  for (int channel : {1, 2, 3}) {
    channels.OpenForWriting(
        TypedName::AsWritten(dir.Path("out" + std::to_string(channel))),
        channel, kTestSite);
    channels.WriteLine(channel, "abc", kTestSite);
  }
  // The disk takes the first channel's last block and refuses the others.
  platform.write_budget = 5;
  // The run itself ended normally, which alone would give 0; the failed closes turn the status
  // into 1.
  EXPECT_EQ(1, closing.Run(RunEnd{}));
  for (int channel : {1, 2, 3}) EXPECT_FALSE(channels.IsOpen(channel));
  EXPECT_EQ("abc\r\n", dir.Read("out1"));
  const std::string report =
      "\r\nDisk full in module COLWEAVE at address 1F3A:0C5E\r\n";
  EXPECT_EQ(report + report, platform.out);
}

TEST_F(ClosingSequenceTest, NormalEndIsSilent) {
  EXPECT_EQ(0, closing.Run(RunEnd{}));
  EXPECT_EQ("", platform.out);
}

}  // namespace
}  // namespace colweave
