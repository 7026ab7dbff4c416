#include "weave/output_builder.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace colweave {
namespace {

FileEntry Row(int16_t start_column, int16_t end_column, int16_t spaces,
              char pad, int16_t end_line = 10) {
  FileEntry row;
  row.StartColumn = start_column;
  row.EndColumn = end_column;
  row.NumSpaces = spaces;
  row.PadWhenDone = pad;
  row.EndLine = end_line;
  return row;
}

// An output line built as the program builds it: in room with the slack
// the pieces may write into, from images with the slack they may read.
// A guard after the slack shows a piece that writes past it.
class PieceLine {
 public:
  static constexpr size_t kGuard = 64;
  PieceLine() : room_(kTextLimit + kOutputSlack + kGuard, '#') {}

  // Appends the piece of `row` for a file that has given `lines_read`
  // lines, the last of them `line`.
  void Append(const FileEntry& row, const std::string& line,
              int64_t lines_read = 1) {
    // The bytes after the image are not the image's: they must never
    // show in a piece.
    image_ = line.substr(0, kLineImageWidth) + std::string(kLineSlack, '?');
    length_ = AppendRowPiece(
        RowPiece::Of(row), lines_read > row.EndLine,
        std::string_view(image_.data(), std::min(line.size(), kLineImageWidth)),
        room_.data(), length_, kTestSite);
    EXPECT_EQ(std::string(kGuard, '#'), room_.substr(room_.size() - kGuard))
        << "written past the slack";
  }
  void AppendBlanks(size_t n) {
    room_.replace(length_, n, n, ' ');
    length_ += n;
  }
  std::string text() const { return room_.substr(0, length_); }
  size_t size() const { return length_; }

 private:
  std::string room_;
  std::string image_;
  size_t length_ = 0;
};

TEST(AppendRowPiece, SlicesBlanksAndPads) {
  const std::string long_line(600, 'L');
  struct Case {
    const char* what;
    FileEntry row;
    std::string line;
    int64_t lines_read;
    std::string piece;
  };
  const Case kCases[] = {
      {"slice and blanks", Row(3, 6, 1, 'N'), "0123456789", 1, "2345 "},
      {"short line is blank-filled", Row(1, 5, 2, 'Y'), "qr", 1, "qr     "},
      {"empty image", Row(2, 4, 0, 'N'), "", 1, "   "},
      {"ends early at column 512", Row(510, 520, 1, 'N'), long_line, 1, "LLL "},
      {"start beyond 512 gives only blanks after", Row(600, 610, 2, 'N'),
       long_line, 1, "  "},
      {"a slice of 40 from a line of 33", Row(1, 40, 0, 'N'),
       std::string(33, 'x'), 1, std::string(33, 'x') + std::string(7, ' ')},
      {"past end line, pad Y", Row(3, 6, 1, 'Y'), "0123456789", 11, "     "},
      {"past end line, pad N", Row(3, 6, 1, 'N'), "0123456789", 11, ""},
      {"start beyond 512 past its end, pad Y", Row(600, 610, 2, 'Y'), "", 11,
       std::string(13, ' ')},
      {"end line below start", Row(1, 2, 0, 'Y', 0), "ab", 1, "  "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PieceLine line;
    line.AppendBlanks(1);
    line.Append(c.row, c.line, c.lines_read);
    EXPECT_EQ(" " + c.piece, line.text());
  }
}

TEST(AppendRowPiece, AnOutputLineMayReachButNotPass32767) {
  PieceLine line;
  line.Append(Row(1, 1, 32766, 'N'), "x");
  EXPECT_EQ(32767u, line.size());
  EXPECT_EQ("x" + std::string(32766, ' '), line.text());
  // One more character of a slice, or one more blank, would pass it.
  ExpectFailure(FailureCode::IllegalFunctionCall,
                [&] { line.Append(Row(1, 1, 0, 'N'), "x"); });
  ExpectFailure(FailureCode::IllegalFunctionCall,
                [&] { line.Append(Row(1, 1, 0, 'Y'), "x", 11); });
  PieceLine blanks_first;
  blanks_first.AppendBlanks(32766);
  blanks_first.Append(Row(1, 1, 0, 'N'), "x");
  EXPECT_EQ(std::string(32766, ' ') + "x", blanks_first.text());
  // A whole image's slice ends the longest line, from a long line and from
  // a short one: the piece's blanks, written from where the line's
  // characters end, stay within the slack.
  for (size_t stored : {size_t{512}, size_t{2}}) {
    PieceLine last;
    last.AppendBlanks(32767 - 513);
    last.Append(Row(1, 512, 1, 'N'), std::string(stored, 'L'));
    EXPECT_EQ(32767u, last.size());
    EXPECT_EQ(std::string(stored, 'L') + std::string(513 - stored, ' '),
              last.text().substr(32767 - 513));
  }
  // A slice that fits with blanks after it that do not.
  PieceLine nearly_full;
  nearly_full.AppendBlanks(32760);
  ExpectFailure(FailureCode::IllegalFunctionCall,
                [&] { nearly_full.Append(Row(1, 2, 6, 'N'), "ab"); });
}

// Whole output building on files held in memory: the run's own calls, as
// positioning has left the inputs.
class BuildOutputTest : public ::testing::Test {
 protected:
  // A row of `entry`'s columns that reads `file`, opened on the row's
  // channel, or shares the file of row `source`.
  void AddRow(const std::string& file, FileEntry entry, int source = 0) {
    const int n = ++table.EntryCount;
    entry.SourceIndex = static_cast<int16_t>(source == 0 ? n : source);
    table.Row(n) = entry;
    if (source == 0) {
      channels.OpenForReading(
          TypedName::AsWritten(file == "KYBD:" ? file : dir.Path(file)), n,
          kTestSite);
    }
  }
  int64_t Build() {
    return BuildOutput(table, channels, console, diagnostics,
                       TypedName::AsWritten(dir.Path("out.txt")));
  }
  std::string Output() {
    EXPECT_FALSE(channels.CloseAllChannels(kTestSite).has_value());
    return dir.Read("out.txt");
  }

  FakeFileSystem files;
  FakeTerminal terminal{files};
  FakeFolder dir{files};
  Console console{terminal};
  ChannelTable channels{files, terminal};
  Diagnostics diagnostics{terminal};
  FileTable table;
};

// The rows' columns and blanks may make a line of 32,767 characters, and
// no more: the test of a line's length is made where they could pass it.
TEST_F(BuildOutputTest, AnOutputLineMayReachButNotPass32767) {
  dir.Write("d", "x\r\n");
  AddRow("d", Row(1, 1, 16000, 'Y'));
  AddRow("d", Row(1, 1, 16765, 'Y'), 1);
  EXPECT_EQ(1, Build());
  EXPECT_EQ(
      "x" + std::string(16000, ' ') + "x" + std::string(16765, ' ') + "\r\n",
      Output());

  table = FileTable{};
  files.Remove(dir.Path("out.txt"));
  AddRow("d", Row(1, 1, 16000, 'Y'));
  AddRow("d", Row(1, 1, 16766, 'Y'), 1);
  ExpectFailure(FailureCode::IllegalFunctionCall, [&] { (void)Build(); });
  channels.AbandonNewOutputs();
  EXPECT_FALSE(dir.Exists("out.txt"));
}

// A row at or past its end line makes no end test: on a keyboard or a FIFO
// that test would wait for a line the job does not need. A row of one line
// from the keyboard takes that line and no other.
TEST_F(BuildOutputTest, NothingIsReadAheadFromARowAtItsEndLine) {
  files.in = "first\nsecond\n";
  files.in_by_lines = true;
  AddRow("KYBD:", Row(1, 5, 0, 'N', 1));
  EXPECT_EQ(1, Build());
  EXPECT_EQ("first\r\n", Output());
  EXPECT_EQ(1, files.log.standard_input_reads);
  EXPECT_EQ(6u, files.log.standard_input_bytes);  // "first\n" alone
}

}  // namespace
}  // namespace colweave
