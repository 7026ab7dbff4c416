#include "weave/output_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fake_run.h"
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
    length_ = AppendPiece(
        RowPiece::Of(row), lines_read > row.EndLine,
        std::string_view(image_.data(), std::min(line.size(), kLineImageWidth)),
        room_.data(), length_, true, kTestSite);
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

TEST(AppendPiece, SlicesBlanksAndPads) {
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

TEST(AppendPiece, AnOutputLineMayReachButNotPass32767) {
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
class BuildOutputTest : public ::testing::Test, public FakeRun {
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
    return BuildOutput(table, channels, console,
                       TypedName::AsWritten(dir.Path("out.txt")));
  }
  std::string Output() {
    EXPECT_FALSE(channels.CloseAllChannels(kTestSite).has_value());
    return dir.Read("out.txt");
  }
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
  process.in = "first\nsecond\n";
  process.in_by_lines = true;
  AddRow("KYBD:", Row(1, 5, 0, 'N', 1));
  EXPECT_EQ(1, Build());
  EXPECT_EQ("first\r\n", Output());
  EXPECT_EQ(1, files.log.standard_input_reads);
  EXPECT_EQ(6u, files.log.standard_input_bytes);  // "first\n" alone
}

// The lines of a file by their rules alone: each ends at CR, LF or CR LF
// or at the end, a NUL is dropped, and byte 26 ends the text.
std::vector<std::string> ModelLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size() && bytes[at] != '\x1a') {
    std::string line;
    while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n' &&
           bytes[at] != '\x1a') {
      if (bytes[at] != '\0') line += bytes[at];
      ++at;
    }
    if (at < bytes.size() && bytes[at] == '\r') {
      ++at;
      if (at < bytes.size() && bytes[at] == '\n') ++at;
    } else if (at < bytes.size() && bytes[at] == '\n') {
      ++at;
    }
    lines.push_back(line);
  }
  return lines;
}

// The characters of `line`, each as its bytes: under --utf8 a sequence
// of the table of well-formed ones (Unicode 3.9, table 3-7) or else one
// byte, and a byte each without it.
std::vector<std::string> ModelCharacters(const std::string& line, bool utf8) {
  struct Form {
    unsigned char first_low, first_high, second_low, second_high;
    size_t length;
  };
  constexpr Form kForms[] = {
      {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3},
      {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  auto byte = [&](size_t i) { return static_cast<unsigned char>(line[i]); };
  std::vector<std::string> characters;
  for (size_t at = 0; at < line.size();) {
    size_t length = 1;
    for (const Form& form : kForms) {
      if (!utf8 || byte(at) < form.first_low || byte(at) > form.first_high ||
          at + form.length > line.size() || byte(at + 1) < form.second_low ||
          byte(at + 1) > form.second_high) {
        continue;
      }
      bool rest = true;
      for (size_t i = 2; i < form.length; ++i) {
        rest = rest && byte(at + i) >= 0x80 && byte(at + i) <= 0xBF;
      }
      if (rest) length = form.length;
    }
    characters.push_back(line.substr(at, length));
    at += length;
  }
  return characters;
}

// The first kLineImageWidth columns of `line`, a character each, with each
// tab the blanks to the next stop where --tabs asks, and blanks after the
// line's end.
std::vector<std::string> ModelImage(const std::string& line,
                                    const TextOptions& options) {
  std::vector<std::string> image;
  for (const std::string& c : ModelCharacters(line, options.utf8)) {
    if (c == "\t" && options.tab_size != 0) {
      do {
        image.emplace_back(" ");
      } while (image.size() % static_cast<size_t>(options.tab_size) != 0);
    } else {
      image.push_back(c);
    }
  }
  image.resize(kLineImageWidth, " ");
  return image;
}

// The output of `rows` on `files` by the weave's rules alone, one output
// line a pass: each row's piece of its file's current line (a file's first
// row reads it), and another pass while some row within its end line has a
// line left in its file.
std::string ModelWeave(const std::vector<FileEntry>& rows,
                       const std::vector<std::vector<std::string>>& files,
                       const TextOptions& options = {}, bool lf = false) {
  std::vector<size_t> taken(rows.size(), 0);
  std::vector<std::vector<std::string>> image(rows.size());
  std::string out;
  bool more = true;
  while (more) {
    more = false;
    std::string line;
    for (size_t r = 0; r < rows.size(); ++r) {
      const FileEntry& row = rows[r];
      const size_t source = static_cast<size_t>(row.SourceIndex) - 1;
      const std::vector<std::string>& lines = files[source];
      if (source == r) {
        image[r] = ModelImage(taken[r] < lines.size() ? lines[taken[r]++] : "",
                              options);
      }
      const int64_t read = static_cast<int64_t>(taken[source]);
      const size_t width =
          static_cast<size_t>(row.EndColumn - row.StartColumn + 1);
      if (read > row.EndLine) {
        if (row.PadWhenDone == 'Y') line.append(width + row.NumSpaces, ' ');
      } else {
        const size_t skip = static_cast<size_t>(row.StartColumn) - 1;
        for (size_t c = skip; c < std::min(skip + width, kLineImageWidth);
             ++c) {
          line += image[source][c];
        }
        line.append(static_cast<size_t>(row.NumSpaces), ' ');
      }
      if (read < row.EndLine && taken[source] < lines.size()) more = true;
    }
    out += line + (lf ? "\n" : "\r\n");
  }
  return out;
}

// Each block size with the best way of laying a batch, and the smallest
// and the run's blocks with every other way this processor runs.
std::vector<std::pair<size_t, const BatchWay*>> BlockSizesAndWays() {
  const auto here = BatchWaysHere();
  std::vector<std::pair<size_t, const BatchWay*>> ways;
  for (size_t block : {kMinBlockSize, size_t{4096}, kBlockSize}) {
    ways.emplace_back(block, &here[0]);
  }
  for (const BatchWay& way : here.subspan(1)) {
    ways.emplace_back(kMinBlockSize, &way);
    ways.emplace_back(kBlockSize, &way);
  }
  return ways;
}

// Random jobs, built as a run builds them, at each block size and with
// each laying of a batch this processor runs: lines of every length up to
// some thousands of characters and every kind of end, NULs, the control
// bytes that share the line bytes' low bits, byte 26, files of other
// lengths, end lines before and after them, both pad flags, rows sharing a
// file, and pieces of a few columns to hundreds, with as many blanks. Jobs
// in turn count bytes, characters (--utf8), tab stops (--tabs) and both,
// on lines of plain text, of tabs and of characters of every length and
// none, and some end their lines with LF (--lf). The output is the
// model's, byte for byte: a measured line gives what its columns say, and
// a plain one what the bytes' way gives it.
TEST(BuildOutputModel, MakesTheModelsLinesAtEveryBlockSize) {
  std::mt19937 random(36);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const char* const kRare[] = {std::string_view("\0", 1).data(),
                               "\t",
                               "\x10",
                               "\x1d",
                               "\x1f",
                               "\x7f",
                               "\xe9"};
  // Characters of two, three and four bytes, and bytes that begin none:
  // a lone continuation, an overlong form, a surrogate, one past U+10FFFF
  // and sequences cut short.
  const char* const kCharacters[] = {
      "\xc3\xa9",         "\xe2\x82\xac", "\xf0\x9d\x84\x9e", "\xd7\x90",
      "\xe2\x80\x90",     "\x80",         "\xc0\xaf",         "\xed\xa0\x80",
      "\xf4\x90\x80\x80", "\xe2\x82",     "\xf0\x9d"};
  const char* const kEnds[] = {"\n", "\r\n", "\r"};
  const TextOptions kOptions[] = {{}, {0, true}, {8, false}, {3, true}};
  for (int job = 0; job < 80; ++job) {
    TextOptions options = kOptions[job % 4];
    if (options.tab_size != 0 && below(2) == 0) {
      options.tab_size = static_cast<int>(1 + below(100));
    }
    const bool lf = below(4) == 0;
    // The kind of text: plain, with tabs, or with characters.
    const size_t kind = static_cast<size_t>(job / 4) % 3;
    const size_t file_count = 1 + below(4);
    std::vector<std::string> bytes(file_count);
    for (std::string& file : bytes) {
      const size_t lines = below(job % 3 == 0 ? 20 : 400);
      const size_t longest = job % 5 == 0 ? 3000 : 300;
      for (size_t n = 0; n < lines; ++n) {
        const size_t length = below(4) == 0 ? below(8) : below(longest);
        for (size_t i = 0; i < length; ++i) {
          if (kind == 1 && below(10) == 0) {
            file += '\t';
          } else if (kind == 2 && below(3) == 0) {
            file += kCharacters[below(std::size(kCharacters))];
          } else if (below(50) == 0) {
            const char* rare = kRare[below(std::size(kRare))];
            file += *rare == '\0' ? std::string(1, '\0') : std::string(rare);
          } else {
            file += static_cast<char>(' ' + below(95));
          }
        }
        if (n + 1 < lines || below(2) == 0) file += kEnds[below(3)];
      }
      if (below(8) == 0) file += "\x1a tail after the end of text";
    }
    const size_t row_count = 1 + below(10);
    std::vector<FileEntry> rows(row_count);
    std::vector<size_t> file_of(row_count);
    for (size_t r = 0; r < row_count; ++r) {
      file_of[r] = below(file_count);
      const int16_t start = static_cast<int16_t>(
          below(6) == 0 ? 500 + below(40) : 1 + below(120));
      const bool wide = below(8) == 0;
      rows[r] = Row(start, static_cast<int16_t>(start + below(wide ? 600 : 70)),
                    static_cast<int16_t>(below(wide ? 200 : 3)),
                    below(2) ? 'Y' : 'N', static_cast<int16_t>(1 + below(500)));
    }
    for (size_t r = 0; r < row_count; ++r) {
      rows[r].SourceIndex = static_cast<int16_t>(r + 1);
      for (size_t before = 0; before < r; ++before) {
        if (file_of[before] == file_of[r]) {
          rows[r].SourceIndex = static_cast<int16_t>(before + 1);
          break;
        }
      }
    }
    std::vector<std::vector<std::string>> model_files(row_count);
    for (size_t r = 0; r < row_count; ++r) {
      model_files[r] = ModelLines(bytes[file_of[r]]);
    }
    const std::string expected = ModelWeave(rows, model_files, options, lf);
    // The jobs take the ways of scanning text in turn.
    const auto scans = TextScanWaysHere();
    const TextScanWay& scan = scans[static_cast<size_t>(job) % scans.size()];
    for (const auto& [block, way] : BlockSizesAndWays()) {
      SCOPED_TRACE(testing::Message()
                   << "job " << job << ", blocks of " << block << ", "
                   << way->name << ", " << scan.name << ", tabs "
                   << options.tab_size << ", utf8 " << options.utf8 << ", lf "
                   << lf);
      FakeRun run(block);
      if (lf) run.channels.EndLinesWithLf();
      for (size_t f = 0; f < file_count; ++f) {
        run.dir.Write("in" + std::to_string(f), bytes[f]);
      }
      for (size_t r = 0; r < row_count; ++r) {
        run.table.Row(static_cast<int>(r + 1)) = rows[r];
        if (rows[r].SourceIndex == static_cast<int16_t>(r + 1)) {
          run.channels.OpenForReading(TypedName::AsWritten(run.dir.Path(
                                          "in" + std::to_string(file_of[r]))),
                                      static_cast<int>(r + 1), kTestSite);
        }
      }
      run.table.EntryCount = static_cast<int>(row_count);
      const int64_t made =
          BuildOutput(run.table, run.channels, run.console,
                      TypedName::AsWritten(run.dir.Path("out.txt")),
                      ColumnRule(options, scan), *way);
      ASSERT_FALSE(run.channels.CloseAllChannels(kTestSite).has_value());
      const std::string got = run.dir.Read("out.txt");
      EXPECT_EQ(static_cast<int64_t>(
                    std::count(expected.begin(), expected.end(), '\n')),
                made);
      ASSERT_TRUE(expected == got) << Difference(expected, got);
    }
  }
}

// A way of laying a batch that counts the lines it lays and lays them as
// `g_counted_way` does.
const BatchWay* g_counted_way = nullptr;
size_t g_batched_lines = 0;
size_t CountedMost(size_t length) { return g_counted_way->most(length); }
void CountedLay(const BatchColumn* columns, int count, size_t made,
                size_t length, size_t stride, char* out) {
  g_batched_lines += made;
  g_counted_way->lay(columns, count, made, length, stride, out);
}

// Plain lines go through the batch, all but those at a block's edge and a
// progress line's: the model's jobs test each way of laying one, not only
// the line at a time beside it.
TEST(BuildOutputModel, PlainLinesAreLaidInBatches) {
  std::string file;
  for (int n = 0; n < 1000; ++n) file += "line " + std::to_string(n) + "\r\n";
  for (const BatchWay& way : BatchWaysHere()) {
    SCOPED_TRACE(way.name);
    g_counted_way = &way;
    g_batched_lines = 0;
    const BatchWay counted{way.name, CountedMost, CountedLay};
    FakeRun run;
    run.dir.Write("in", file);
    for (int r = 1; r <= 2; ++r) {
      run.table.Row(r) = Row(1, static_cast<int16_t>(5 * r), 1, 'Y', 32767);
      run.table.Row(r).SourceIndex = static_cast<int16_t>(r);
      run.channels.OpenForReading(TypedName::AsWritten(run.dir.Path("in")), r,
                                  kTestSite);
    }
    run.table.EntryCount = 2;
    EXPECT_EQ(1000, BuildOutput(run.table, run.channels, run.console,
                                TypedName::AsWritten(run.dir.Path("out.txt")),
                                ColumnRule(), counted));
    EXPECT_GE(g_batched_lines, size_t{900});
  }
}

// Lines with tabs go through the batch too under --tabs alone, each
// slice measured first in the batch's room: a slice as wide as the image,
// on lines that fill it, alone (64 lines of 512 columns fill the room to
// its last byte) and beside another, keeps to the room (as the sanitizing
// build sees) and gives the model's lines.
TEST(BuildOutputModel, TabLinesAreLaidInBatches) {
  std::string file;
  for (int n = 0; n < 1000; ++n) {
    file += std::string(1 + n % 3, '\t');
    for (int word = 0; word < 200; ++word) {
      file += std::to_string(n * word % 97) + (word % 7 == 0 ? "\t" : " ");
    }
    file += "\r\n";
  }
  const TextOptions options{8, false};
  std::vector<FileEntry> rows = {Row(1, 512, 0, 'N', 32767),
                                 Row(300, 700, 1, 'Y', 32767)};
  rows[0].SourceIndex = 1;
  rows[1].SourceIndex = 2;
  for (const size_t row_count : {size_t{1}, size_t{2}}) {
    const std::vector<FileEntry> job(rows.begin(), rows.begin() + row_count);
    const std::string expected = ModelWeave(
        job, std::vector(row_count, ModelLines(file)), options, false);
    for (const BatchWay& way : BatchWaysHere()) {
      for (const TextScanWay& scan : TextScanWaysHere()) {
        SCOPED_TRACE(testing::Message() << row_count << " rows, " << way.name
                                        << ", " << scan.name);
        g_counted_way = &way;
        g_batched_lines = 0;
        const BatchWay counted{way.name, CountedMost, CountedLay};
        FakeRun run;
        run.dir.Write("in", file);
        for (size_t r = 0; r < row_count; ++r) {
          run.table.Row(static_cast<int>(r + 1)) = job[r];
          run.channels.OpenForReading(TypedName::AsWritten(run.dir.Path("in")),
                                      static_cast<int>(r + 1), kTestSite);
        }
        run.table.EntryCount = static_cast<int>(row_count);
        EXPECT_EQ(1000,
                  BuildOutput(run.table, run.channels, run.console,
                              TypedName::AsWritten(run.dir.Path("out.txt")),
                              ColumnRule(options, scan), counted));
        ASSERT_FALSE(run.channels.CloseAllChannels(kTestSite).has_value());
        const std::string got = run.dir.Read("out.txt");
        ASSERT_TRUE(expected == got) << Difference(expected, got);
        EXPECT_GE(g_batched_lines, size_t{800});
      }
    }
  }
}

// A job of no rows makes what it makes under every rule, the batch's
// choice of way included.
TEST(BuildOutputModel, NoRowsUnderEveryRule) {
  std::string made_by_bytes;
  for (const TextOptions options :
       {TextOptions{}, TextOptions{8, false}, TextOptions{0, true}}) {
    SCOPED_TRACE(testing::Message()
                 << "tabs " << options.tab_size << ", utf8 " << options.utf8);
    FakeRun run;
    run.table.EntryCount = 0;
    BuildOutput(run.table, run.channels, run.console,
                TypedName::AsWritten(run.dir.Path("out.txt")),
                ColumnRule(options));
    ASSERT_FALSE(run.channels.CloseAllChannels(kTestSite).has_value());
    const std::string got = run.dir.Read("out.txt");
    if (options.tab_size == 0 && !options.utf8) made_by_bytes = got;
    EXPECT_EQ(made_by_bytes, got);
  }
}

// The ways this processor cannot run are tested where one can.
TEST(BuildOutputModel, EveryWayOfLayingABatchRunsHere) {
  const auto all = AllBatchWays();
  const auto here = BatchWaysHere();
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(all.data() + all.size(), here.data() + here.size());
  std::string missing;
  for (const BatchWay& way : all.first(all.size() - here.size())) {
    missing += std::string(missing.empty() ? "" : ", ") + way.name;
  }
  if (!missing.empty()) {
    GTEST_SKIP() << "this processor does not run the way " << missing
                 << "; the model's jobs ran only the others";
  }
}

}  // namespace
}  // namespace colweave
