/*
 * Checks what one row adds to an output line, with rows built in memory so that no input file is
 * needed. The first test runs a table of slices, blanks and padding, with a new line for each
 * case. The second works at the longest line allowed and carries one line from step to step, so
 * the order of its calls matters.
 */
#include "build/output_builder.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace colweave {
namespace {

FileEntry Row(int16_t start_column, int16_t end_column, int16_t spaces,
              char pad, const std::string& line, int64_t lines_read = 1,
              int16_t end_line = 10) {
  FileEntry row;
  row.StartColumn = start_column;
  row.EndColumn = end_column;
  row.NumSpaces = spaces;
  row.PadWhenDone = pad;
  row.LineImage.kept = line.substr(0, kLineImageWidth);
  row.LineImage.text = row.LineImage.kept;
  row.LinesRead = lines_read;
  row.EndLine = end_line;
  return row;
}

TEST(AppendRowPiece, SlicesBlanksAndPads) {
  const std::string long_line(600, 'L');
  struct Case {
    const char* what;
    FileEntry row;
    std::string piece;
  };
  // Columns count from 1 and both ends are included, so 3 to 6 is the four characters "2345".
  // Columns 600 to 610 are eleven, so padding gives 11 + 2 = 13 blanks, while the same row within
  // its lines has an empty slice and gives only its 2 blanks.
  const Case kCases[] = {
      {"slice and blanks", Row(3, 6, 1, 'N', "0123456789"), "2345 "},
      {"short line is blank-filled", Row(1, 5, 2, 'Y', "qr"), "qr     "},
      {"empty image", Row(2, 4, 0, 'N', ""), "   "},
      {"ends early at column 512", Row(510, 520, 1, 'N', long_line), "LLL "},
      {"start beyond 512 gives only blanks after",
       Row(600, 610, 2, 'N', long_line), "  "},
      {"past end line, pad Y", Row(3, 6, 1, 'Y', "0123456789", 11), "     "},
      {"past end line, pad N", Row(3, 6, 1, 'N', "0123456789", 11), ""},
      {"start beyond 512 past its end, pad Y", Row(600, 610, 2, 'Y', "", 11),
       std::string(13, ' ')},
      {"end line below start", Row(1, 2, 0, 'Y', "ab", 1, 0), "  "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OutputLine line;
    // The ">" shows that a piece goes after what the line already holds, even when the piece is
    // empty.
    line.Append(">", 0, kTestSite);
    AppendRowPiece(c.row, c.row, &line, kTestSite);
    EXPECT_EQ(">" + c.piece, line.text());
  }
}

TEST(AppendRowPiece, AnOutputLineMayReachButNotPass32767) {
  FileEntry row = Row(1, 1, 32766, 'N', "x");
  OutputLine line;
  AppendRowPiece(row, row, &line, kTestSite);
  EXPECT_EQ(32767u, line.size());
  EXPECT_EQ("x" + std::string(32766, ' '), line.text());
  // One more character of a slice, or one more blank, would pass it.
  const FileEntry one = Row(1, 1, 0, 'N', "x");
  ExpectFailure(FailureCode::IllegalFunctionCall,
                [&] { AppendRowPiece(one, one, &line, kTestSite); });
  const FileEntry blank = Row(1, 1, 0, 'Y', "x", 11);
  ExpectFailure(FailureCode::IllegalFunctionCall,
                [&] { AppendRowPiece(blank, blank, &line, kTestSite); });
  line.clear();
  line.Append({}, 32766, kTestSite);
  AppendRowPiece(one, one, &line, kTestSite);
  EXPECT_EQ(std::string(32766, ' ') + "x", line.text());
  // A slice that fits with blanks after it that do not.
  line.clear();
  // 32760 + 2 = 32762 still fits, but the 6 blanks would make 32768, one past the limit.
  line.Append({}, 32760, kTestSite);
  ExpectFailure(FailureCode::IllegalFunctionCall, [&] {
    AppendRowPiece(Row(1, 2, 6, 'N', "ab"), Row(1, 2, 6, 'N', "ab"), &line,
                   kTestSite);
  });
}

}  // namespace
}  // namespace colweave
