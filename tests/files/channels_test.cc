#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "files/channel_table.h"
#include "test_support.h"

namespace colweave {
namespace {

TypedName Name(const std::string& name) { return TypedName::AsWritten(name); }

class ChannelsTest : public ::testing::Test {
 protected:
  // Every line of `bytes` as ReadLine gives them.
  std::vector<std::string> LinesOf(const std::string& bytes) {
    return LinesOf(bytes, channels);
  }
  // The ways a line is taken: as a whole, into a field as wide as any
  // line may be, or every other line skipped.
  enum class Way { Line, Field, SkipEveryOther };
  static constexpr const char* kSkipped = "(skipped)";

  std::vector<std::string> LinesOf(const std::string& bytes,
                                   ChannelTable& channels,
                                   Way way = Way::Line) {
    dir.Write("in.txt", bytes);
    channels.OpenForReading(Name(dir.Path("in.txt")), 1, kTestSite);
    std::vector<std::string> lines;
    std::string line;
    while (channels.AtEnd(1, kTestSite) == 0) {
      if (way == Way::Field) {
        EXPECT_TRUE(ReadNextLine(channels, 1, kTextLimit));
        lines.emplace_back(CurrentLine(channels, 1));
      } else if (way == Way::SkipEveryOther && lines.size() % 2 == 0) {
        channels.SkipLine(1, kTestSite);
        lines.emplace_back(kSkipped);
      } else {
        channels.ReadLine(1, &line, kTestSite);
        lines.push_back(line);
      }
    }
    channels.CloseChannel(1, kTestSite);
    return lines;
  }

  FakeProcess process;

  FakeFileSystem files{process};
  FakeTerminal terminal{process, files};
  FakeFolder dir{files};
  ChannelTable channels{files, process};
};

using Lines = std::vector<std::string>;

struct Case {
  std::string bytes;
  Lines lines;
};

// Lines of 998 characters and then one whose line end, CR LF or LF, has
// its first byte at `offset` - 1, the last byte of a block there (a CR LF
// is then split across two blocks); then the line "next".
Case LineEndAt(size_t offset, const std::string& line_end) {
  Case c;
  const std::string full(1000 - line_end.size(), 'x');
  while (c.bytes.size() + 1000 < offset) {
    c.bytes += full + line_end;
    c.lines.push_back(full);
  }
  std::string last(offset - 1 - c.bytes.size(), 'y');
  c.bytes += last + line_end + "next";
  c.lines.push_back(last);
  c.lines.push_back("next");
  return c;
}

// Every rule, whichever way the lines are taken.
TEST_F(ChannelsTest, LineRules) {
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
      // Bytes 16 and 29 differ from NUL and CR in one bit: ordinary bytes,
      // first, last and between others.
      {"\x10\x1d line \x1d\x10\x1d\n\x1d\x10\r\n",
       {"\x10\x1d line \x1d\x10\x1d", "\x1d\x10"}},
      {std::string("a\x10\0\x1d", 4) + std::string(600, 'w') + "\x10",
       {"a\x10\x1d" + std::string(600, 'w') + "\x10"}},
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
      LineEndAt(kBlockSize, "\r\n"),
      LineEndAt(512, "\r\n"),
      LineEndAt(1024, "\r\n"),
      LineEndAt(2 * kBlockSize, "\r\n"),
      LineEndAt(kBlockSize, "\n"),
      LineEndAt(512, "\n"),
      {std::string(5000, 'q'), {std::string(5000, 'q')}},
  };
  // The smallest block the layer allows puts every boundary in play.
  ChannelTable small_blocks(files, process, kMinBlockSize);
  for (ChannelTable* table : {&channels, &small_blocks}) {
    for (Way way : {Way::Line, Way::Field, Way::SkipEveryOther}) {
      for (const Case& c : kCases) {
        SCOPED_TRACE(Escaped(c.bytes.substr(0, 40)));
        SCOPED_TRACE(static_cast<int>(way));
        Lines expected = c.lines;
        if (way == Way::SkipEveryOther) {
          for (size_t i = 0; i < expected.size(); i += 2) {
            expected[i] = kSkipped;
          }
        }
        try {
          EXPECT_EQ(expected, LinesOf(c.bytes, *table, way));
        } catch (const RunEnd& end) {
          ADD_FAILURE() << "ended with " << FailureTexts(end.code);
          (void)table->CloseAllChannels(kTestSite);
        }
      }
    }
  }
}

// On the keyboard byte 26 is a byte like any other, and so are the
// control bytes that the index marks with the line bytes.
TEST_F(ChannelsTest, TheKeyboardsLinesHoldByte26) {
  process.in = std::string("a\x1a\x10\x1d b\r\n\x1a\0x\n", 12);
  channels.OpenForReading(Name("KYBD:"), 1, kTestSite);
  std::string line;
  channels.ReadLine(1, &line, kTestSite);
  EXPECT_EQ("a\x1a\x10\x1d b", line);
  ASSERT_TRUE(ReadNextLine(channels, 1, 512));
  EXPECT_EQ("\x1ax", CurrentLine(channels, 1));
  EXPECT_NE(0, channels.AtEnd(1, kTestSite));
}

TEST_F(ChannelsTest, AnEmptyFileIsAtItsEndAndCannotBeRead) {
  dir.Write("empty", "");
  channels.OpenForReading(Name(dir.Path("empty")), 3, kTestSite);
  EXPECT_EQ(-1, channels.AtEnd(3, kTestSite));
  std::string line;
  ExpectFailure(FailureCode::InputPastEndOfFile,
                [&] { channels.ReadLine(3, &line, kTestSite); });
}

// A read that comes back short at the length the file had at its open ends
// the file without another read; every other file is read until a read
// gives nothing, and none loses a line.
TEST_F(ChannelsTest, AFileIsReadToItsEndHoweverItsReadsComeBack) {
  struct Case {
    const char* what;
    size_t read_piece;
    bool unsized;
    bool grows;  // a line is added once the first block has been read
  };
  const Case kCases[] = {
      {"whole blocks", 0, false, false},
      {"short pieces before its length", 100, false, false},
      {"no length shown, in short pieces", 100, true, false},
      {"no length shown", 0, true, false},
      {"a line added after a full first block", 0, false, true},
  };
  const std::string first = std::string(510, 'x') + "\r\n";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeProcess fake_process;
    FakeFileSystem fake{fake_process};
    FakeTerminal fake_terminal{fake_process, fake};
    FakeFolder folder{fake};
    ChannelTable table{fake, fake_process, kMinBlockSize};
    fake.read_piece = c.read_piece;
    fake.files_unsized = c.unsized;
    std::string bytes = first;
    Lines expected = {first.substr(0, 510)};
    int reads = 0;
    if (c.grows) {
      fake.before_read = [&](const std::string&) {
        if (++reads == 2) folder.Write("in.txt", first + "more\r\n");
      };
      expected.push_back("more");
    } else {
      for (int i = 0; i < 30; ++i) {
        bytes += "line " + std::to_string(i) + "\r\n";
        expected.push_back("line " + std::to_string(i));
      }
    }
    folder.Write("in.txt", bytes);
    table.OpenForReading(Name(folder.Path("in.txt")), 1, kTestSite);
    Lines lines;
    std::string line;
    while (table.AtEnd(1, kTestSite) == 0) {
      table.ReadLine(1, &line, kTestSite);
      lines.push_back(line);
    }
    EXPECT_EQ(expected, lines);
  }
}

TEST_F(ChannelsTest, TheCurrentLineIsTheFirstCharactersAndTheLineIsConsumed) {
  for (size_t length : {0, 10, 511, 512, 513, 600}) {
    SCOPED_TRACE(length);
    std::string first(length, 'a');
    for (size_t i = 0; i < length; ++i)
      first[i] = static_cast<char>('a' + i % 26);
    dir.Write("f", first + "\r\nsecond\r\n");
    channels.OpenForReading(Name(dir.Path("f")), 1, kTestSite);
    ASSERT_TRUE(ReadNextLine(channels, 1, 512));
    EXPECT_EQ(first.substr(0, 512), CurrentLine(channels, 1));
    ASSERT_TRUE(ReadNextLine(channels, 1, 512));
    EXPECT_EQ("second", CurrentLine(channels, 1));
    channels.CloseChannel(1, kTestSite);
  }
}

// The end test and the read in one call: each line, then "no line" for
// as long as it is asked, with an empty current line.
TEST_F(ChannelsTest, ReadingTheNextLineReadsEachLineThenSaysThereIsNone) {
  dir.Write("f", "one\ntwo\r\n\x1athree");
  channels.OpenForReading(Name(dir.Path("f")), 1, kTestSite);
  std::vector<std::string> lines;
  while (ReadNextLine(channels, 1, 512)) {
    lines.emplace_back(CurrentLine(channels, 1));
  }
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), lines);
  EXPECT_FALSE(ReadNextLine(channels, 1, 512));
  EXPECT_EQ("", CurrentLine(channels, 1));
  EXPECT_EQ(-1, channels.AtEnd(1, kTestSite));
}

// The current line views the channel's block; reading the next block, for
// the end test after it, for the rest of a longer line or for another
// channel, leaves the channel its line until its own next read. Lines end
// before, at and after the end of a 512-byte block.
TEST_F(ChannelsTest, TheCurrentLineLastsUntilTheChannelsNextRead) {
  ChannelTable small_blocks(files, process, kMinBlockSize);
  dir.Write("other", std::string(2000, 'o') + "\r\n");
  for (size_t length : {100, 509, 510, 511, 512, 513, 700}) {
    SCOPED_TRACE(length);
    std::string line(length, 'x');
    for (size_t i = 0; i < length; ++i) {
      line[i] = static_cast<char>('a' + i % 26);
    }
    dir.Write("f", line + "\r\nnext\r\n");
    small_blocks.OpenForReading(Name(dir.Path("f")), 1, kTestSite);
    small_blocks.OpenForReading(Name(dir.Path("other")), 2, kTestSite);
    ASSERT_TRUE(ReadNextLine(small_blocks, 1, 512));
    const std::string expected = line.substr(0, 512);
    EXPECT_EQ(expected, CurrentLine(small_blocks, 1));
    EXPECT_EQ(0, small_blocks.AtEnd(1, kTestSite));
    EXPECT_TRUE(ReadNextLine(small_blocks, 2, 512));
    EXPECT_EQ(expected, CurrentLine(small_blocks, 1));
    EXPECT_EQ(std::string(512, 'o'), CurrentLine(small_blocks, 2));
    std::string next;
    small_blocks.ReadLine(1, &next, kTestSite);
    EXPECT_EQ("next", next);
    EXPECT_EQ(-1, small_blocks.AtEnd(1, kTestSite));
    EXPECT_FALSE(small_blocks.CloseAllChannels(kTestSite).has_value());
  }
}

// Blocks larger than the program's own, as the benchmarks' block-size
// sweep reads with, are each a channel's alone: reading one channel's
// block leaves another's bytes as they were.
TEST_F(ChannelsTest, BlocksLargerThanTheProgramsAreEachChannelsOwn) {
  ChannelTable large_blocks(files, process, 4 * kBlockSize);
  const std::string a(100, 'a');
  const std::string b(100, 'b');
  std::string bytes_a;
  std::string bytes_b;
  size_t count = 0;
  for (; bytes_a.size() < 3 * kBlockSize; ++count) {
    bytes_a += a + "\r\n";
    bytes_b += b + "\r\n";
  }
  dir.Write("a", bytes_a);
  dir.Write("b", bytes_b);
  large_blocks.OpenForReading(Name(dir.Path("a")), 1, kTestSite);
  large_blocks.OpenForReading(Name(dir.Path("b")), 2, kTestSite);
  std::string line;
  for (size_t n = 0; n < count; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(0, large_blocks.AtEnd(2, kTestSite));
    large_blocks.ReadLine(2, &line, kTestSite);
    ASSERT_EQ(b, line);
    ASSERT_EQ(0, large_blocks.AtEnd(1, kTestSite));
    large_blocks.ReadLine(1, &line, kTestSite);
    ASSERT_EQ(a, line);
  }
  EXPECT_EQ(-1, large_blocks.AtEnd(1, kTestSite));
  EXPECT_EQ(-1, large_blocks.AtEnd(2, kTestSite));
  EXPECT_FALSE(large_blocks.CloseAllChannels(kTestSite).has_value());
}

TEST_F(ChannelsTest, ALineOf32767CharactersIsIllegal) {
  dir.Write("ok", std::string(32766, 'o') + "\r\n" + std::string(32766, 'p'));
  channels.OpenForReading(Name(dir.Path("ok")), 1, kTestSite);
  std::string line;
  channels.ReadLine(1, &line, kTestSite);
  EXPECT_EQ(32766u, line.size());
  // The longest line there may be, taken whole in its block the quick way.
  ASSERT_TRUE(ReadNextLine(channels, 1, kTextLimit));
  EXPECT_EQ(32766u, CurrentLine(channels, 1).size());

  // A line one character longer, first in its file, and after a short
  // line, where the quick way that a block's later lines take meets it.
  for (const char* before : {"", "short\r\n"}) {
    SCOPED_TRACE(*before == '\0' ? "first in its file" : "after a short line");
    dir.Write("long", before + std::string(32767, 'l') + "\r\n");
    channels.CloseChannel(2, kTestSite);
    channels.CloseChannel(3, kTestSite);
    channels.OpenForReading(Name(dir.Path("long")), 2, kTestSite);
    channels.OpenForReading(Name(dir.Path("long")), 3, kTestSite);
    if (*before != '\0') {
      ASSERT_TRUE(ReadNextLine(channels, 2, 512));
      EXPECT_EQ("short", CurrentLine(channels, 2));
      channels.SkipLine(3, kTestSite);
    }
    ExpectFailure(FailureCode::IllegalFunctionCall,
                  [&] { (void)ReadNextLine(channels, 2, 512); });
    ExpectFailure(FailureCode::IllegalFunctionCall,
                  [&] { channels.SkipLine(3, kTestSite); });
  }
}

TEST_F(ChannelsTest, MisuseFails) {
  dir.Write("r", "x\r\n");
  channels.OpenForReading(Name(dir.Path("r")), 1, kTestSite);
  channels.OpenForWriting(Name(dir.Path("w")), 2, kTestSite);
  std::string line;
  struct Misuse {
    const char* what;
    FailureCode code;
    std::function<void()> call;
  };
  const Misuse kMisuses[] = {
      {"the end of a channel never opened", FailureCode::BadFileNameOrNumber,
       [&] { (void)channels.AtEnd(9, kTestSite); }},
      {"reading a channel never opened", FailureCode::BadFileNameOrNumber,
       [&] { channels.ReadLine(9, &line, kTestSite); }},
      {"writing a channel never opened", FailureCode::BadFileNameOrNumber,
       [&] { WriteLine(channels, 9, "x"); }},
      {"the end of an output", FailureCode::BadFileMode,
       [&] { (void)channels.AtEnd(2, kTestSite); }},
      {"reading the next line of a channel never opened",
       FailureCode::BadFileNameOrNumber,
       [&] { (void)ReadNextLine(channels, 9, 10); }},
      {"reading the next line of an output", FailureCode::BadFileMode,
       [&] { (void)ReadNextLine(channels, 2, 10); }},
      {"reading an output", FailureCode::InputPastEndOfFile,
       [&] { channels.ReadLine(2, &line, kTestSite); }},
      {"writing an input", FailureCode::BadFileMode,
       [&] { WriteLine(channels, 1, "x"); }},
      {"opening a channel in use", FailureCode::FileAlreadyOpen,
       [&] { channels.OpenForReading(Name(dir.Path("r")), 1, kTestSite); }},
      {"channel 0", FailureCode::BadFileNameOrNumber,
       [&] { channels.OpenForReading(Name(dir.Path("r")), 0, kTestSite); }},
      {"channel 256", FailureCode::BadFileNameOrNumber,
       [&] { channels.OpenForReading(Name(dir.Path("r")), 256, kTestSite); }},
      {"an empty name", FailureCode::BadFileNameOrNumber,
       [&] { channels.OpenForReading(Name(""), 5, kTestSite); }},
  };
  for (const Misuse& m : kMisuses) {
    SCOPED_TRACE(m.what);
    ExpectFailure(m.code, m.call);
  }
  channels.CloseChannel(77, kTestSite);  // never opened: nothing happens
  EXPECT_FALSE(channels.CloseAllChannels(kTestSite).has_value());
  EXPECT_FALSE(channels.CloseAllChannels(kTestSite).has_value());
  EXPECT_FALSE(channels.IsOpen(1));
}

TEST_F(ChannelsTest, OneFileOnTwoChannelsIsReadTwice) {
  dir.Write("r", "1\r\n2\r\n");
  channels.OpenForReading(Name(dir.Path("r")), 1, kTestSite);
  channels.OpenForReading(Name(dir.Path("r")), 2, kTestSite);
  std::string a, b;
  channels.ReadLine(1, &a, kTestSite);
  channels.ReadLine(1, &a, kTestSite);
  channels.ReadLine(2, &b, kTestSite);
  EXPECT_EQ("2", a);
  EXPECT_EQ("1", b);
}

TEST_F(ChannelsTest, WritingReplacesTheFileAndEndsEveryLineWithCrLf) {
  dir.Write("out", std::string(10000, 'z'));
  channels.OpenForWriting(Name(dir.Path("out")), 12, kTestSite);
  WriteLine(channels, 12, "0123456789");
  WriteLine(channels, 12, "");
  WriteLine(channels, 12, std::string(1000, 'k'));
  channels.CloseChannel(12, kTestSite);
  EXPECT_EQ("0123456789\r\n\r\n" + std::string(1000, 'k') + "\r\n",
            dir.Read("out"));
}

TEST_F(ChannelsTest, TheOpenInputCannotBeWrittenUnderAnyName) {
  dir.Write("data.txt", "keep\r\n");
  files.SymbolicLink(dir.Path("data.txt"), dir.Path("link"));
  files.HardLink(dir.Path("data.txt"), dir.Path("hard"));
  channels.OpenForReading(Name(dir.Path("data.txt")), 1, kTestSite);
  // A read-only input is refused as open, before the open for writing
  // could be refused as read-only.
  dir.Write("ro.txt", "keep too\r\n");
  files.SetReadOnly(dir.Path("ro.txt"));
  channels.OpenForReading(Name(dir.Path("ro.txt")), 2, kTestSite);
  for (const char* name : {"data.txt", "DATA.TXT", "Data.Txt   ", "link",
                           "hard", "./data.txt", "ro.txt", "RO.TXT"}) {
    SCOPED_TRACE(name);
    ExpectFailure(FailureCode::FileAlreadyOpen, [&] {
      channels.OpenForWriting(Name(dir.Path(name)), 12, kTestSite);
    });
  }
  EXPECT_EQ("keep\r\n", dir.Read("data.txt"));
  EXPECT_EQ("keep too\r\n", dir.Read("ro.txt"));
}

// An output open on one channel is no output of another, by any name,
// until its channel is closed.
TEST_F(ChannelsTest, AnOpenOutputIsNoOtherChannelsOutput) {
  dir.Write("out.txt", "old\r\n");
  files.HardLink(dir.Path("out.txt"), dir.Path("hard"));
  channels.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
  for (const char* name : {"out.txt", "OUT.TXT", "hard"}) {
    SCOPED_TRACE(name);
    ExpectFailure(FailureCode::FileAlreadyOpen, [&] {
      channels.OpenForWriting(Name(dir.Path(name)), 13, kTestSite);
    });
  }
  channels.CloseChannel(12, kTestSite);
  channels.OpenForWriting(Name(dir.Path("out.txt")), 13, kTestSite);
  EXPECT_TRUE(channels.IsOpen(13));
}

TEST_F(ChannelsTest,
       ANameIsLookedUpAsTypedThenUpperThenLowerCasedThenInAnyCase) {
  struct Case {
    std::vector<std::string> files;  // each holds its own name
    std::string upper;
    std::string typed;
    std::string opened;
  };
  const Case kCases[] = {
      {{"job.ctl", "JOB.CTL"}, "JOB.CTL", "job.ctl", "job.ctl"},
      {{"JOB.CTL"}, "JOB.CTL", "job.ctl", "JOB.CTL"},
      // Upper-cased exactly before the walk finds the typed letters.
      {{"SUB/X.TXT", "sub/X.txt"}, "SUB\\X.TXT", "sub\\x.txt", "SUB/X.TXT"},
      {{"job.ctl"}, "JOB.CTL", "JoB.ctl", "job.ctl"},
      // Lower-cased exactly before the walk, which would take 'Data.txt'.
      {{"Data.txt", "data.txt"}, "DATA.TXT", "DATA.TXT", "data.txt"},
      {{"SUB/Data.txt", "sub/data.txt"},
       "SUB\\DATA.TXT",
       "Sub\\Data.TXT",
       "sub/data.txt"},
      // The walk takes the first match in byte order: 'D' before 'd'.
      {{"Sub/data.txt", "Sub/Data.txt"},
       "SUB/DATA.TXT",
       "sub/data.TXT",
       "Sub/Data.txt"},
      // A name that goes on past its last part ("/") is not the walk's
      // last part again: the file of that name is found as it stands.
      {{"data.txt", "DATA.TXT"}, "DATA.TXT/", "data.txt/", "data.txt"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    const std::string root = "case" + std::to_string(++n) + "/";
    for (const std::string& file : c.files) dir.Write(root + file, file);
    channels.OpenForReading(
        {dir.Path(root + c.typed), dir.Path(root + c.upper)}, 1, kTestSite);
    std::string line;
    channels.ReadLine(1, &line, kTestSite);
    EXPECT_EQ(c.opened, line);
    channels.CloseChannel(1, kTestSite);
  }
}

TEST_F(ChannelsTest, ANewOutputFileGetsTheNameAsTyped) {
  channels.OpenForWriting({dir.Path("Out.txt"), dir.Path("OUT.TXT")}, 12,
                          kTestSite);
  EXPECT_FALSE(channels.CloseAllChannels(kTestSite).has_value());
  EXPECT_TRUE(dir.Exists("Out.txt"));
  EXPECT_FALSE(dir.Exists("OUT.TXT"));
  // An existing file in another case is replaced, not joined by a new one.
  channels.OpenForWriting({dir.Path("out.TXT"), dir.Path("OUT.TXT")}, 12,
                          kTestSite);
  WriteLine(channels, 12, "x");
  EXPECT_FALSE(channels.CloseAllChannels(kTestSite).has_value());
  EXPECT_EQ("x\r\n", dir.Read("Out.txt"));
  EXPECT_FALSE(dir.Exists("out.TXT"));
}

TEST_F(ChannelsTest, OpenFailuresNameTheirCause) {
  dir.Write("plain", "x");
  dir.Write("data.txt", "x");
  files.MakeDirectory(dir.Path("sub"));
  files.MakeDirectory(dir.Path("locked"));
  // kPath: every call given the path (a lookup, an open) fails alike;
  // kNewFile: the new file an output is written into cannot be made.
  enum Fault { kNone, kPath, kOpen, kLock, kNewFile };
  struct Case {
    std::string name;
    bool write;
    FailureCode code;
    Fault fault = kNone;  // where the cause below is injected
    FileCause cause = FileCause::None;
  };
  const std::string locked = dir.Path("locked/x.txt");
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
      // A directory on the way that may not be searched.
      {locked, false, FailureCode::PathFileAccessError, kPath,
       FileCause::Refused},
      {locked, true, FailureCode::PathFileAccessError, kPath,
       FileCause::Refused},
      {locked, false, FailureCode::OutOfMemory, kPath, FileCause::OutOfMemory},
      {dir.Path("data.txt"), false, FailureCode::FileNotFound, kOpen,
       FileCause::NoHandle},
      {dir.Path("data.txt"), true, FailureCode::TooManyFiles, kOpen,
       FileCause::NoHandle},
      {dir.Path("data.txt"), true, FailureCode::PermissionDenied, kOpen,
       FileCause::ReadOnlyMedium},
      {dir.Path("out.txt"), true, FailureCode::TooManyFiles, kNewFile,
       FileCause::NoHandle},
      {dir.Path("out.txt"), true, FailureCode::TooManyFiles, kNewFile,
       FileCause::NoRoom},
      {dir.Path("out.txt"), true, FailureCode::PermissionDenied, kNewFile,
       FileCause::ReadOnlyMedium},
      // A directory the run may not add a file to, and one that went.
      {dir.Path("out.txt"), true, FailureCode::PathFileAccessError, kNewFile,
       FileCause::Refused},
      {dir.Path("out.txt"), true, FailureCode::PathNotFound, kNewFile,
       FileCause::MissingFile},
      // An old output beside which no new file can be made for a cause
      // that writing it in place would meet too.
      {dir.Path("data.txt"), true, FailureCode::TooManyFiles, kNewFile,
       FileCause::NoRoom},
      {dir.Path("data.txt"), false, FailureCode::DeviceIoError, kOpen,
       FileCause::DeviceError},
      {dir.Path("data.txt"), false, FailureCode::PermissionDenied, kLock,
       FileCause::Locked},
      {dir.Path("data.txt"), true, FailureCode::PermissionDenied, kLock,
       FileCause::Locked},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name + (c.write ? " (write)" : " (read)"));
    files.stat_faults.clear();
    files.open_faults.clear();
    files.lock_answer = FileCause::None;
    files.new_file_fault = c.fault == kNewFile ? c.cause : FileCause::None;
    if (c.fault == kPath) files.stat_faults[c.name] = c.cause;
    if (c.fault == kPath || c.fault == kOpen) {
      files.open_faults[c.name] = c.cause;
    }
    if (c.fault == kLock) files.lock_answer = c.cause;
    // Descriptor 0 is a file's like any other where standard input was
    // not open at the start.
    files.next_fd = 0;
    const int closes = files.log.closes;
    ExpectFailure(c.code, [&] {
      if (c.write) {
        channels.OpenForWriting(Name(c.name), 12, kTestSite);
      } else {
        channels.OpenForReading(Name(c.name), 1, kTestSite);
      }
    });
    EXPECT_FALSE(channels.IsOpen(1));
    EXPECT_FALSE(channels.IsOpen(12));
    // The failure names the file whose open is in progress.
    const int channel = c.write ? 12 : 1;
    EXPECT_EQ(channel, channels.opening());
    EXPECT_EQ(WithoutTrailingBlanks(c.name), channels.PlaceOf(channel).name);
    // A descriptor opened before the failure is closed again.
    if (c.fault == kLock) {
      EXPECT_EQ(closes + 1, files.log.closes);
    }
  }
  EXPECT_EQ("x", dir.Read("data.txt"));
  EXPECT_FALSE(dir.Exists("out.txt"));
  EXPECT_EQ((std::vector<std::string>{"data.txt", "locked", "plain", "sub"}),
            files.NamesIn("/work"));
}

// A channel's place is the note given at its open, kept after its close:
// the hint only while the open is in progress, and for the control file
// the line it is reading.
TEST_F(ChannelsTest, AChannelsPlaceIsTheNoteOfItsOpen) {
  dir.Write("job.ctl", "one\r\ntwo\r\n");
  const ChannelNote input{"in.txt", 3, "a hint"};
  ExpectFailure(FailureCode::FileNotFound, [&] {
    channels.OpenForReading(Name(dir.Path("in.txt")), 1, kTestSite, input);
  });
  EXPECT_EQ("a hint", channels.PlaceOf(1).hint);
  dir.Write("in.txt", "x\r\n");
  channels.OpenForReading(Name(dir.Path("in.txt")), 1, kTestSite, input);
  EXPECT_EQ(0, channels.opening());
  const ChannelPlace opened = channels.PlaceOf(1);
  EXPECT_EQ("in.txt", opened.name);
  EXPECT_EQ(3, opened.control_line);
  EXPECT_EQ("", opened.hint);

  channels.OpenForReading(Name(dir.Path("job.ctl")), 11, kTestSite,
                          {"job.ctl", ChannelNote::kLineInHand});
  std::string line;
  for (int64_t in_hand : {1, 2, 3}) {
    EXPECT_EQ(in_hand, channels.PlaceOf(11).control_line);
    if (channels.AtEnd(11, kTestSite) == 0) {
      channels.ReadLine(11, &line, kTestSite);
    }
  }
  channels.CloseChannel(11, kTestSite);
  EXPECT_EQ(0, channels.PlaceOf(11).control_line);
  EXPECT_EQ("job.ctl", channels.PlaceOf(11).name);
  EXPECT_EQ("", channels.PlaceOf(2).name);
}

TEST_F(ChannelsTest, TrailingBlanksDoNotCount) {
  dir.Write("DATA", "d\r\n");
  channels.OpenForReading(Name(dir.Path("DATA") + std::string(16, ' ')), 1,
                          kTestSite);
  EXPECT_EQ(0, channels.AtEnd(1, kTestSite));
}

// Every way the output could turn out to be a file the run reads: each
// fails before a byte of that file changes, with "File already open"
// where the output's name leads to it.
TEST_F(ChannelsTest, TheOutputIsNeverAFileTheRunReads) {
  struct Case {
    const char* name;
    std::function<void()> arrange;  // with data.txt open on channel 1
    std::string output;
    FailureCode code = FailureCode::FileAlreadyOpen;
  };
  const Case kCases[] = {
      {"the control file, closed by now",
       [&] {
         dir.Write("job.ctl", "job\r\n");
         channels.OpenForReading(Name(dir.Path("job.ctl")), 11, kTestSite);
         channels.CloseChannel(11, kTestSite);
       },
       "job.ctl"},
      {"a name that becomes a hard link to the input between lookup and open",
       [&] {
         dir.Write("out.txt", "old\r\n");
         files.before_open = [&](const std::string& path) {
           if (path != dir.Path("out.txt")) return;
           files.Remove(path);
           files.HardLink(dir.Path("data.txt"), path);
         };
       },
       "out.txt"},
      // The open follows no link the lookup did not see.
      {"a name that becomes a symbolic link to the input meanwhile",
       [&] {
         dir.Write("out.txt", "old\r\n");
         files.before_open = [&](const std::string& path) {
           if (path != dir.Path("out.txt")) return;
           files.Remove(path);
           files.SymbolicLink(dir.Path("data.txt"), path);
         };
       },
       "out.txt", FailureCode::PathNotFound},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    dir.Write("data.txt", "keep\r\n");
    channels.OpenForReading(Name(dir.Path("data.txt")), 1, kTestSite);
    c.arrange();
    ExpectFailure(c.code, [&] {
      channels.OpenForWriting(Name(dir.Path(c.output)), 12, kTestSite);
    });
    files.before_open = nullptr;
    EXPECT_FALSE(channels.IsOpen(12));
    EXPECT_FALSE(channels.CloseAllChannels(kTestSite).has_value());
    EXPECT_EQ("keep\r\n", dir.Read("data.txt"));
    if (std::string(c.output) == "job.ctl") {
      EXPECT_EQ("job\r\n", dir.Read("job.ctl"));
    }
    files.Remove(dir.Path("out.txt"));
  }
}

// A file without a write bit is not written, even by root, whom the
// system lets write it: whether the lookup saw it, or it was linked in
// under the new output's name during the run, when the name is not taken.
TEST_F(ChannelsTest, AReadOnlyOutputIsRefusedWhoeverRuns) {
  for (bool root : {false, true}) {
    for (bool linked_in : {false, true}) {
      SCOPED_TRACE(std::string(root ? "root" : "a user") +
                   (linked_in ? ", linked in meanwhile" : ""));
      files.as_root = root;
      dir.Write("ro.txt", "old\r\n");
      files.SetReadOnly(dir.Path("ro.txt"));
      if (linked_in) {
        channels.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
        WriteLine(channels, 12, "new");
        files.HardLink(dir.Path("ro.txt"), dir.Path("out.txt"));
        ExpectFailure(FailureCode::PermissionDenied,
                      [&] { channels.CloseChannel(12, kTestSite); });
      } else {
        files.HardLink(dir.Path("ro.txt"), dir.Path("out.txt"));
        ExpectFailure(FailureCode::PathFileAccessError, [&] {
          channels.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
        });
      }
      EXPECT_FALSE(channels.IsOpen(12));
      EXPECT_EQ("old\r\n", dir.Read("ro.txt"));
      files.Remove(dir.Path("out.txt"));
    }
  }
}

TEST_F(ChannelsTest, ALockedOutputIsLeftWhole) {
  dir.Write("out.txt", "old\r\n");
  files.lock_answer = FileCause::Locked;
  ExpectFailure(FailureCode::PermissionDenied, [&] {
    channels.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
  });
  EXPECT_EQ("old\r\n", dir.Read("out.txt"));
}

// How an output stands before the run: no file, an old file the run
// replaces, or an old file with a second name, which is written in place.
enum class Before { Nothing, OldFile, LinkedFile };
struct OutputCase {
  const char* name;
  Before before;
};
constexpr OutputCase kOutputCases[] = {
    {"a new output", Before::Nothing},
    {"a replaced output", Before::OldFile},
    {"an output written in place", Before::LinkedFile}};
const std::string kOld(3000, 'o');

void Arrange(FakeFileSystem& files, FakeFolder& dir, Before before) {
  files.Remove(dir.Path("out"));
  files.Remove(dir.Path("other name"));
  if (before == Before::Nothing) return;
  dir.Write("out", kOld);
  if (before == Before::LinkedFile) {
    files.HardLink(dir.Path("out"), dir.Path("other name"));
  }
}

// What the output's names hold after a run that ended otherwise than
// normally, having handed `written` to the system: the old file as it was,
// or, written in place, exactly the bytes the system took.
void ExpectUntouchedOrPrefix(FakeFolder& dir, Before before,
                             const std::string& written) {
  switch (before) {
    case Before::Nothing:
      EXPECT_FALSE(dir.Exists("out"));
      break;
    case Before::OldFile:
      EXPECT_EQ(kOld, dir.Read("out"));
      break;
    case Before::LinkedFile:
      EXPECT_EQ(written, dir.Read("out"));
      EXPECT_EQ(written, dir.Read("other name"));
      break;
  }
}

TEST_F(ChannelsTest, DiskFullClosesTheChannelAndChangesNoFileButOneInPlace) {
  for (const OutputCase& c : kOutputCases) {
    SCOPED_TRACE(c.name);
    Arrange(files, dir, c.before);
    const size_t accepted = kBlockSize + 100;
    files.write_budget = static_cast<int64_t>(accepted);
    channels.OpenForWriting(Name(dir.Path("out")), 12, kTestSite);
    const std::string line(998, 'd');  // 1000 bytes with CR LF
    ExpectFailure(FailureCode::DiskFull, [&] {
      for (int i = 0; i < 1000; ++i) WriteLine(channels, 12, line);
    });
    EXPECT_FALSE(channels.IsOpen(12));
    std::string expected;
    while (expected.size() < accepted) expected += line + "\r\n";
    expected.resize(accepted);
    ExpectUntouchedOrPrefix(dir, c.before, expected);
    files.write_budget = -1;
    // Closing the channels then releases it: the file may be opened again,
    // on another channel too.
    EXPECT_FALSE(channels.CloseAllChannels(kTestSite).has_value());
    channels.OpenForWriting(Name(dir.Path("out")), 11, kTestSite);
    WriteLine(channels, 11, "again");
    EXPECT_FALSE(channels.CloseAllChannels(kTestSite).has_value());
    EXPECT_EQ("again\r\n", dir.Read("out"));
  }
}

// A block goes to the system with the line that fills it exactly, and not
// before: a disk with no room shows at that line.
TEST_F(ChannelsTest, AFullBlockGoesOutWithTheLineThatFillsIt) {
  ChannelTable small_blocks(files, process, kMinBlockSize);
  files.write_budget = 0;
  small_blocks.OpenForWriting(Name(dir.Path("out")), 12, kTestSite);
  // Two bytes short of the block, and then its last two.
  WriteLine(small_blocks, 12, std::string(kMinBlockSize - 4, 'w'));
  ASSERT_TRUE(small_blocks.IsOpen(12));
  ExpectFailure(FailureCode::DiskFull,
                [&] { WriteLine(small_blocks, 12, ""); });
  EXPECT_FALSE(small_blocks.IsOpen(12));
}

TEST_F(ChannelsTest, DiskFullAtTheCloseReleasesTheChannelFirst) {
  for (const OutputCase& c : kOutputCases) {
    SCOPED_TRACE(c.name);
    Arrange(files, dir, c.before);
    files.write_budget = 5;
    channels.OpenForWriting(Name(dir.Path("out")), 12, kTestSite);
    WriteLine(channels, 12, "0123456789");
    const std::optional<RunEnd> failed = channels.CloseAllChannels(kTestSite);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(FailureCode::DiskFull, failed->code);
    EXPECT_FALSE(channels.IsOpen(12));
    ExpectUntouchedOrPrefix(dir, c.before, "01234");
    files.write_budget = -1;
  }
}

// At the normal end the output is closed first; the files read are then
// left to the exit, unless the output's close failed, when an exit pause
// may follow and they are closed as at every other end.
TEST_F(ChannelsTest, AtTheNormalEndTheFilesReadAreLeftToTheExitAfterTheOutput) {
  struct Case {
    const char* name;
    int64_t write_budget;
    bool fails;
  };
  for (const Case& c :
       {Case{"the output closes", -1, false},
        Case{"the disk fills at the output's close", 3, true}}) {
    SCOPED_TRACE(c.name);
    dir.Write("in.txt", "line\r\n");
    files.write_budget = c.write_budget;
    channels.OpenForReading(Name(dir.Path("in.txt")), 1, kTestSite);
    channels.OpenForWriting(Name(dir.Path("out.txt")), 12, kTestSite);
    WriteLine(channels, 12, "woven");
    const int closes = files.log.closes;
    const int left = files.log.left_to_exit;
    const std::optional<RunEnd> failed = channels.CloseAllBeforeExit(kTestSite);
    EXPECT_EQ(c.fails, failed.has_value());
    EXPECT_FALSE(channels.IsOpen(12));
    EXPECT_EQ(closes + 1, files.log.closes);  // the output's
    EXPECT_EQ(c.fails, channels.IsOpen(1));
    // The input's, and the output's folder once the output has its name.
    EXPECT_EQ(c.fails ? left : left + 2, files.log.left_to_exit);
    EXPECT_FALSE(channels.CloseAllChannels(kTestSite).has_value());
    files.Remove(dir.Path("out.txt"));
  }
}

TEST_F(ChannelsTest, AnIoErrorLosesTheBlockButKeepsTheChannel) {
  files.write_budget = 0;
  files.write_cause = FileCause::DeviceError;
  channels.OpenForWriting(Name(dir.Path("eio")), 12, kTestSite);
  const std::string line(998, 'e');  // 1000 bytes with CR LF
  ExpectFailure(FailureCode::DeviceIoError, [&] {
    for (size_t n = 0; n <= kBlockSize / 1000; ++n) {
      WriteLine(channels, 12, line);
    }
  });
  ASSERT_TRUE(channels.IsOpen(12));
  files.write_budget = -1;
  WriteLine(channels, 12, "after");
  channels.CloseChannel(12, kTestSite);
  // The failed block is gone, and so is the rest of the line that met it:
  // only the lines after it are written at the close.
  EXPECT_EQ("after\r\n", dir.Read("eio"));
}

TEST_F(ChannelsTest, ADeviceTakesEveryLineAtOnce) {
  channels.OpenForReading(Name("/dev/null"), 1, kTestSite);
  EXPECT_EQ(-1, channels.AtEnd(1, kTestSite));
  channels.CloseChannel(1, kTestSite);
  channels.OpenForWriting(Name("/dev/full"), 12, kTestSite);
  ExpectFailure(FailureCode::DiskFull,
                [&] { WriteLine(channels, 12, "first"); });
  EXPECT_FALSE(channels.IsOpen(12));
  channels.OpenForWriting(Name("scrn:"), 12, kTestSite);
  WriteLine(channels, 12, "on the screen");
  EXPECT_EQ("on the screen\r\n", terminal.out);
  files.write_budget = 0;
  files.write_cause = FileCause::Other;
  ExpectFailure(FailureCode::DeviceIoError,
                [&] { WriteLine(channels, 12, "lost"); });
}

TEST_F(ChannelsTest, CtrlCEndsAReadAtTheNextBlock) {
  std::string lines;
  while (lines.size() < 3 * kBlockSize) lines += "line\r\n";
  dir.Write("in.txt", lines);
  channels.OpenForReading(Name(dir.Path("in.txt")), 1, kTestSite);
  std::string line;
  channels.ReadLine(1, &line, kTestSite);
  process.interrupted = true;
  int read = 0;
  ExpectEnd(EndKind::Break, FailureCode::None, [&] {
    while (channels.AtEnd(1, kTestSite) == 0) {
      channels.ReadLine(1, &line, kTestSite);
      ++read;
    }
  });
  // The lines left in the first block, and not one more.
  EXPECT_EQ(static_cast<int>(kBlockSize / 6) - 1, read);
}

TEST_F(ChannelsTest, TheKeyboardWithoutStandardInputIsUnavailable) {
  process.input_missing = true;
  ExpectFailure(FailureCode::DeviceUnavailable,
                [&] { channels.OpenForReading(Name("KYBD:"), 1, kTestSite); });
}

}  // namespace
}  // namespace colweave
