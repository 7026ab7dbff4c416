/*
 * Drives a ChannelTable through real files in a temporary directory and checks the lines, bytes
 * and failures that come out. Tests prepare a file, open it under a channel number, then read or
 * write lines; written bytes may wait in the channel until it is closed. Failures arrive as a
 * thrown RunEnd, which ExpectFailure catches and compares. The platform's write_budget and
 * write_error make writes fail on demand. The last test leaves files aside and checks the mapping
 * from system error numbers to failures.
 */
#include "textio/channels.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "test_support.h"

namespace colweave {
namespace {

// GoogleTest builds a new fixture for each test, so open channels, files and write budgets do not
// carry over from one test to the next.
class ChannelsTest : public ::testing::Test {
 protected:
  // Every line of `bytes` as ReadLine gives them.
  std::vector<std::string> LinesOf(const std::string& bytes) {
    return LinesOf(bytes, channels);
  }
  // Channel 1 must be closed in `channels` beforehand and is closed again on return. A RunEnd
  // thrown on the way skips that close, so the caller has to release the channel before the next
  // call.
  std::vector<std::string> LinesOf(const std::string& bytes,
                                   ChannelTable& channels) {
    dir.Write("in.txt", bytes);
    channels.OpenForReading(dir.Path("in.txt"), 1, kTestSite);
    std::vector<std::string> lines;
    std::string line;
    // The end is asked for before each read because ReadLine at the end fails instead of giving an
    // empty line. For "abc\r\n" the answer is 0 once and then -1, so the last line end adds no
    // line of its own.
    while (channels.AtEnd(1, kTestSite) == 0) {
      channels.ReadLine(1, &line, kTestSite);
      lines.push_back(line);
    }
    channels.CloseChannel(1, kTestSite);
    return lines;
  }

  // The order matters: `channels` is built on `platform`, so it must come after it, and members
  // are destroyed in reverse, which removes the directory last.
  TempDir dir;
  CapturePlatform platform;
  ChannelTable channels{platform};
};

using Lines = std::vector<std::string>;

// The raw bytes of one file and the lines they must give, in order.
struct Case {
  std::string bytes;
  Lines lines;
};

// Lines whose CR is the last byte at `offset` - 1 and whose LF comes
// right after, then the line "next".
Case CrLfSplitAt(size_t offset) {
  Case c;
  const std::string full(998, 'x');
  // Full lines take 1000 bytes each with their CR LF. The strict comparison keeps the size below
  // `offset`, so the length of `last` cannot wrap below zero. For 1024, one full line leaves 23
  // y's, the CR at index 1023 and the LF at 1024.
  while (c.bytes.size() + 1000 < offset) {
    c.bytes += full + "\r\n";
    c.lines.push_back(full);
  }
  std::string last(offset - 1 - c.bytes.size(), 'y');
  c.bytes += last + "\r\nnext";
  c.lines.push_back(last);
  c.lines.push_back("next");
  return c;
}

// Lines whose last LF is the byte at `offset` - 1, the last of a block
// there, then the line "next".
Case LfAt(size_t offset) {
  Case c;
  const std::string full(999, 'z');
  // Full lines are again 1000 bytes, here 999 characters and an LF. For 512 no full line fits, so
  // 511 w's put the LF at index 511.
  while (c.bytes.size() + 1000 < offset) {
    c.bytes += full + "\n";
    c.lines.push_back(full);
  }
  std::string last(offset - 1 - c.bytes.size(), 'w');
  c.bytes += last + "\nnext";
  c.lines.push_back(last);
  c.lines.push_back("next");
  return c;
}

TEST_F(ChannelsTest, LineRules) {
  // CR LF, a lone CR and a lone LF each end one line, so "\n\r" ends two. NUL bytes are dropped,
  // though a file of nothing else still gives one empty line. Byte 0x1A ends the text and hides
  // what follows. Strings holding NUL pass their length, since a plain literal would stop there,
  // and the literals are split after \x1a because a following c, d or a would be read as more hex
  // digits.
  const Case kCases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"abc\r\n", {"abc"}},
      {"abc\r", {"abc"}},
      {"a\r\rb", {"a", "", "b"}},
      {"one\ntwo\n", {"one", "two"}},
      {"abc\r\n\n", {"abc", ""}},
      {"a\n\rb\r\n", {"a", "", "b"}},
      {"abc\n", {"abc"}},
      {"a\n\n\rb", {"a", "", "", "b"}},
      // A tab is a control byte but no line byte, in the vector scan too.
      {"a tab\tinside a line of text\n", {"a tab\tinside a line of text"}},
      {std::string("a\0b\r\n", 5), {"ab"}},
      {std::string("\0\0", 2), {""}},
      {"ab\x1a"
       "cd\r\n",
       {"ab"}},
      {"abc\r\n\x1a", {"abc"}},
      {"\x1a"
       "abc",
       {}},
      {"\r\n\r\n", {"", ""}},
      CrLfSplitAt(kBlockSize),
      CrLfSplitAt(512),
      CrLfSplitAt(1024),
      CrLfSplitAt(2 * kBlockSize),
      LfAt(kBlockSize),
      LfAt(512),
      {std::string(5000, 'q'), {std::string(5000, 'q')}},
  };
  // The smallest block the layer allows puts every boundary in play.
  ChannelTable small_blocks(platform, kMinBlockSize);
  // Both tables must give the same lines: where a block ends may not show in the result.
  for (ChannelTable* table : {&channels, &small_blocks}) {
    for (const Case& c : kCases) {
      // Some cases run to thousands of bytes, so the trace shows the first 40 only.
      SCOPED_TRACE(Escaped(c.bytes.substr(0, 40)));
      try {
        EXPECT_EQ(c.lines, LinesOf(c.bytes, *table));
      } catch (const RunEnd& end) {
        ADD_FAILURE() << "ended with " << FailureTexts(end.code);
        // Channel 1 may still be open after the throw, and the next case would then fail with
        // FileAlreadyOpen instead of showing its own result.
        table->CloseAllChannels(kTestSite);
      }
    }
  }
}

// AtEnd answers -1 for true, and asking is harmless; only the read that follows ends the run.
TEST_F(ChannelsTest, AnEmptyFileIsAtItsEndAndCannotBeRead) {
  dir.Write("empty", "");
  channels.OpenForReading(dir.Path("empty"), 3, kTestSite);
  EXPECT_EQ(-1, channels.AtEnd(3, kTestSite));
  std::string line;
  ExpectFailure(FailureCode::InputPastEndOfFile,
                [&] { channels.ReadLine(3, &line, kTestSite); });
}

TEST_F(ChannelsTest, FieldTakesTheFirstCharactersAndConsumesTheLine) {
  // The lengths stand on both sides of the field's 512 characters, with 0 for an empty line.
  for (size_t length : {0, 10, 511, 512, 513, 600}) {
    SCOPED_TRACE(length);
    std::string first(length, 'a');
    // The running alphabet makes a shifted or repeated piece visible, which a row of equal letters
    // would hide.
    for (size_t i = 0; i < length; ++i)
      first[i] = static_cast<char>('a' + i % 26);
    dir.Write("f", first + "\r\nsecond\r\n");
    channels.OpenForReading(dir.Path("f"), 1, kTestSite);
    LineField field(512);
    channels.ReadLineIntoField(1, &field, kTestSite);
    // Too long is cut and too short is filled: 600 characters lose their last 88, and 10
    // characters get 502 blanks.
    std::string expected = first.substr(0, 512);
    expected.resize(512, ' ');
    EXPECT_EQ(expected, field.Value());
    channels.ReadLineIntoField(1, &field, kTestSite);
    // Getting "second" shows that the cut part of the first line was consumed too. `text` holds
    // the line without the blanks that Value() adds.
    EXPECT_EQ("second", field.text);
    channels.CloseChannel(1, kTestSite);
  }
}

// 32766 characters is the longest line allowed. The limit counts the whole line, not what is kept:
// the long line fails even though the field would take only 512 characters of it.
TEST_F(ChannelsTest, ALineOf32767CharactersIsIllegal) {
  dir.Write("ok", std::string(32766, 'o') + "\r\n");
  channels.OpenForReading(dir.Path("ok"), 1, kTestSite);
  std::string line;
  channels.ReadLine(1, &line, kTestSite);
  EXPECT_EQ(32766u, line.size());

  dir.Write("long", std::string(32767, 'l') + "\r\n");
  channels.OpenForReading(dir.Path("long"), 2, kTestSite);
  LineField field(512);
  ExpectFailure(FailureCode::IllegalFunctionCall,
                [&] { channels.ReadLineIntoField(2, &field, kTestSite); });
}

// Channel 1 is open for reading, channel 2 for writing and channel 9 not at all, so each call
// below breaks one rule.
TEST_F(ChannelsTest, MisuseFails) {
  dir.Write("r", "x\r\n");
  channels.OpenForReading(dir.Path("r"), 1, kTestSite);
  channels.OpenForWriting(dir.Path("w"), 2, kTestSite);
  std::string line;
  ExpectFailure(FailureCode::BadFileNameOrNumber,
                [&] { (void)channels.AtEnd(9, kTestSite); });
  ExpectFailure(FailureCode::BadFileNameOrNumber,
                [&] { channels.ReadLine(9, &line, kTestSite); });
  ExpectFailure(FailureCode::BadFileNameOrNumber,
                [&] { channels.WriteLine(9, "x", kTestSite); });
  ExpectFailure(FailureCode::BadFileMode,
                [&] { (void)channels.AtEnd(2, kTestSite); });
  // Reading from an output channel counts as running past the end, while AtEnd on the same channel
  // is a mode failure.
  ExpectFailure(FailureCode::InputPastEndOfFile,
                [&] { channels.ReadLine(2, &line, kTestSite); });
  ExpectFailure(FailureCode::BadFileMode,
                [&] { channels.WriteLine(1, "x", kTestSite); });
  // The channel number is what is taken here, not the file: one file may be open for reading on
  // two channels.
  ExpectFailure(FailureCode::FileAlreadyOpen,
                [&] { channels.OpenForReading(dir.Path("r"), 1, kTestSite); });
  // 0 and 256 lie outside the channel numbers that can be opened.
  ExpectFailure(FailureCode::BadFileNameOrNumber,
                [&] { channels.OpenForReading(dir.Path("r"), 0, kTestSite); });
  ExpectFailure(FailureCode::BadFileNameOrNumber, [&] {
    channels.OpenForReading(dir.Path("r"), 256, kTestSite);
  });
  ExpectFailure(FailureCode::BadFileNameOrNumber,
                [&] { channels.OpenForReading("", 5, kTestSite); });
  channels.CloseChannel(77, kTestSite);  // never opened: nothing happens
  channels.CloseAllChannels(kTestSite);
  // With no channel left open, closing all of them again does nothing.
  channels.CloseAllChannels(kTestSite);
  EXPECT_FALSE(channels.IsOpen(1));
}

// Each channel keeps its own place in the file: two reads on channel 1 leave channel 2 at the
// first line.
TEST_F(ChannelsTest, OneFileOnTwoChannelsIsReadTwice) {
  dir.Write("r", "1\r\n2\r\n");
  channels.OpenForReading(dir.Path("r"), 1, kTestSite);
  channels.OpenForReading(dir.Path("r"), 2, kTestSite);
  std::string a, b;
  channels.ReadLine(1, &a, kTestSite);
  channels.ReadLine(1, &a, kTestSite);
  channels.ReadLine(2, &b, kTestSite);
  EXPECT_EQ("2", a);
  EXPECT_EQ("1", b);
}

TEST_F(ChannelsTest, WritingReplacesTheFileAndEndsEveryLineWithCrLf) {
  // The old content is longer than the 1016 bytes written below (12, 2 and 1002), so a file that
  // was not cut at the open would show leftover z's.
  dir.Write("out", std::string(10000, 'z'));
  channels.OpenForWriting(dir.Path("out"), 12, kTestSite);
  channels.WriteLine(12, "0123456789", kTestSite);
  channels.WriteLine(12, "", kTestSite);
  channels.WriteLine(12, std::string(1000, 'k'), kTestSite);
  channels.CloseChannel(12, kTestSite);
  EXPECT_EQ("0123456789\r\n\r\n" + std::string(1000, 'k') + "\r\n",
            dir.Read("out"));
}

// The check has to recognise the file itself, because a symbolic link and a hard link share no
// spelling with the opened name. Other letter cases, trailing blanks and "./" must not get round
// it either.
TEST_F(ChannelsTest, TheOpenInputCannotBeWrittenUnderAnyName) {
  dir.Write("data.txt", "keep\r\n");
  ASSERT_EQ(0, symlink(dir.Path("data.txt").c_str(), dir.Path("link").c_str()));
  ASSERT_EQ(0, link(dir.Path("data.txt").c_str(), dir.Path("hard").c_str()));
  channels.OpenForReading(dir.Path("data.txt"), 1, kTestSite);
  for (const char* name :
       {"data.txt", "DATA.TXT", "Data.Txt   ", "link", "hard", "./data.txt"}) {
    SCOPED_TRACE(name);
    ExpectFailure(FailureCode::FileAlreadyOpen, [&] {
      channels.OpenForWriting(dir.Path(name), 12, kTestSite);
    });
  }
  // The refusal must come before the file is emptied for writing, or the input would already be
  // lost.
  EXPECT_EQ("keep\r\n", dir.Read("data.txt"));
}

TEST_F(ChannelsTest, NamesFindFilesInAnyLetterCase) {
  dir.Write("job.ctl", "line\r\n");
  channels.OpenForReading(dir.Path("JOB.CTL"), 1, kTestSite);
  std::string line;
  channels.ReadLine(1, &line, kTestSite);
  EXPECT_EQ("line", line);
}

// The last argument is the name as typed. It decides the spelling of a file that does not exist
// yet; an existing file keeps its own.
TEST_F(ChannelsTest, ANewOutputFileGetsTheNameAsTyped) {
  channels.OpenForWriting(dir.Path("OUT.TXT"), 12, kTestSite,
                          dir.Path("Out.txt"));
  channels.CloseAllChannels(kTestSite);
  EXPECT_TRUE(dir.Exists("Out.txt"));
  EXPECT_FALSE(dir.Exists("OUT.TXT"));
  // An existing file in another case is replaced, not joined by a new one.
  channels.OpenForWriting(dir.Path("OUT.TXT"), 12, kTestSite,
                          dir.Path("out.TXT"));
  channels.WriteLine(12, "x", kTestSite);
  channels.CloseAllChannels(kTestSite);
  EXPECT_EQ("x\r\n", dir.Read("Out.txt"));
  EXPECT_FALSE(dir.Exists("out.TXT"));
}

// When both spellings exist, the typed one is taken and the other stays untouched. The test needs
// a file system that tells letter cases apart, as the second write would otherwise replace the
// first file.
TEST_F(ChannelsTest, TheNameAsTypedWinsOverItsUpperCase) {
  dir.Write("job.ctl", "typed\r\n");
  dir.Write("JOB.CTL", "upper\r\n");
  dir.Write("out.txt", "old\r\n");
  dir.Write("OUT.TXT", "keep\r\n");
  channels.OpenForReading(dir.Path("JOB.CTL"), 1, kTestSite,
                          dir.Path("job.ctl"));
  std::string line;
  channels.ReadLine(1, &line, kTestSite);
  EXPECT_EQ("typed", line);
  channels.OpenForWriting(dir.Path("OUT.TXT"), 12, kTestSite,
                          dir.Path("out.txt"));
  channels.WriteLine(12, "new", kTestSite);
  channels.CloseAllChannels(kTestSite);
  EXPECT_EQ("new\r\n", dir.Read("out.txt"));
  EXPECT_EQ("keep\r\n", dir.Read("OUT.TXT"));
}

TEST_F(ChannelsTest, OpenFailuresNameTheirCause) {
  dir.Write("plain", "x");
  ASSERT_EQ(0, mkdir(dir.Path("sub").c_str(), 0755));
  // This local Case hides the one above that holds bytes and lines.
  struct Case {
    std::string name;
    bool write;
    FailureCode code;
  };
  // A missing file differs from a missing directory, and a regular file used as a directory counts
  // as a missing path. KYBD: cannot be written and scrn: cannot be read, so both give a mode
  // failure, while other devices and drives are unavailable.
  const Case kCases[] = {
      {dir.Path("missing.txt"), false, FailureCode::FileNotFound},
      {dir.Path("nodir/x.txt"), false, FailureCode::PathNotFound},
      {dir.Path("nodir/x.txt"), true, FailureCode::PathNotFound},
      {dir.Path("plain/x.txt"), false, FailureCode::PathNotFound},
      {dir.Path("sub"), false, FailureCode::PathFileAccessError},
      {dir.Path("sub"), true, FailureCode::PathFileAccessError},
      {"A+B.TXT", false, FailureCode::BadFileName},
      {"DATA*.TXT", true, FailureCode::BadFileName},
      {"C:DATA.TXT", false, FailureCode::DeviceUnavailable},
      {"                    ", false, FailureCode::FileNotFound},
      {"COM1:", true, FailureCode::DeviceUnavailable},
      {"PIPE:x", false, FailureCode::DeviceUnavailable},
      {"KYBD:", true, FailureCode::BadFileMode},
      {"scrn:", false, FailureCode::BadFileMode},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(c.code, [&] {
      if (c.write) {
        channels.OpenForWriting(c.name, 12, kTestSite);
      } else {
        channels.OpenForReading(c.name, 1, kTestSite);
      }
    });
    // A failed open must leave its channel free, which also lets the next case use the same
    // number.
    EXPECT_FALSE(channels.IsOpen(1));
    EXPECT_FALSE(channels.IsOpen(12));
  }
}

// An answer of 0 shows that the file with content was found despite the 16 blanks after its name.
TEST_F(ChannelsTest, TrailingBlanksDoNotCount) {
  dir.Write("DATA", "d\r\n");
  channels.OpenForReading(dir.Path("DATA") + std::string(16, ' '), 1,
                          kTestSite);
  EXPECT_EQ(0, channels.AtEnd(1, kTestSite));
}

TEST_F(ChannelsTest, DiskFullKeepsWhatTheSystemAcceptedAndClosesTheChannel) {
  // The extra 100 bytes let at least one full block through before the disk refuses more.
  const size_t accepted = kBlockSize + 100;
  platform.write_budget = static_cast<int64_t>(accepted);
  channels.OpenForWriting(dir.Path("full"), 12, kTestSite);
  const std::string line(998, 'd');  // 1000 bytes with CR LF
  ExpectFailure(FailureCode::DiskFull, [&] {
    // The loop offers 1,000,000 bytes, which has to stay above the budget for the failure to come.
    // No close is called: the failing write itself must release the channel.
    for (int i = 0; i < 1000; ++i) channels.WriteLine(12, line, kTestSite);
  });
  EXPECT_FALSE(channels.IsOpen(12));
  std::string expected;
  while (expected.size() < accepted) expected += line + "\r\n";
  // The budget need not end at a line end, so the expected text is built from whole lines and then
  // cut to the accepted bytes.
  expected.resize(accepted);
  EXPECT_EQ(expected, dir.Read("full"));
}

// The 12 bytes of the line wait in the channel, so WriteLine succeeds and the close meets the full
// disk. Five bytes are accepted, and the channel is free although the close failed.
TEST_F(ChannelsTest, DiskFullAtTheCloseReleasesTheChannelFirst) {
  platform.write_budget = 5;
  channels.OpenForWriting(dir.Path("full"), 12, kTestSite);
  channels.WriteLine(12, "0123456789", kTestSite);
  ExpectFailure(FailureCode::DiskFull,
                [&] { channels.CloseAllChannels(kTestSite); });
  EXPECT_FALSE(channels.IsOpen(12));
  EXPECT_EQ("01234", dir.Read("full"));
}

TEST_F(ChannelsTest, AnIoErrorLosesTheBlockButKeepsTheChannel) {
  platform.write_budget = 0;
  // With EIO as its error, a refused write is reported as DeviceIoError instead of DiskFull.
  platform.write_error = EIO;
  channels.OpenForWriting(dir.Path("eio"), 12, kTestSite);
  channels.WriteLine(12, "lost", kTestSite);
  ExpectFailure(FailureCode::DeviceIoError,
                [&] { channels.CloseChannel(12, kTestSite); });
  EXPECT_FALSE(channels.IsOpen(12));
}

// /dev/null reads as an empty file and accepts whatever is written, so neither direction may fail.
TEST_F(ChannelsTest, CharacterDevicesOpenUnderTheFileRules) {
  channels.OpenForReading("/dev/null", 1, kTestSite);
  EXPECT_EQ(-1, channels.AtEnd(1, kTestSite));
  channels.CloseChannel(1, kTestSite);
  channels.OpenForWriting("/dev/null", 12, kTestSite);
  channels.WriteLine(12, "gone", kTestSite);
  channels.CloseAllChannels(kTestSite);
}

TEST(FailureForError, MapsSystemAnswersToFailures) {
  struct Case {
    FileCall call;
    int error;
    FailureCode code;
  };
  // The call matters as much as the error: EMFILE is FileNotFound when opening to read but
  // TooManyFiles when opening to write, and ENOSPC is TooManyFiles at creation but DiskFull during
  // a transfer or close.
  const Case kCases[] = {
      {FileCall::OpenRead, ENOENT, FailureCode::FileNotFound},
      {FileCall::OpenRead, ENOTDIR, FailureCode::PathNotFound},
      {FileCall::OpenRead, EACCES, FailureCode::PathFileAccessError},
      {FileCall::OpenRead, EMFILE, FailureCode::FileNotFound},
      {FileCall::OpenRead, EIO, FailureCode::DeviceIoError},
      {FileCall::OpenWrite, EACCES, FailureCode::PathFileAccessError},
      {FileCall::OpenWrite, EROFS, FailureCode::PermissionDenied},
      {FileCall::OpenWrite, EMFILE, FailureCode::TooManyFiles},
      {FileCall::Create, ENOSPC, FailureCode::TooManyFiles},
      {FileCall::Create, ENOENT, FailureCode::FileNotFound},
      {FileCall::Create, EINVAL, FailureCode::TooManyFiles},
      {FileCall::Transfer, ENOSPC, FailureCode::DiskFull},
      {FileCall::Transfer, EDQUOT, FailureCode::DiskFull},
      {FileCall::Transfer, EIO, FailureCode::DeviceIoError},
      {FileCall::Transfer, EISDIR, FailureCode::PathFileAccessError},
      {FileCall::Close, ENOSPC, FailureCode::DiskFull},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(c.code, FailureForError(c.call, c.error));
  }
}

}  // namespace
}  // namespace colweave
