#include "weave/output_builder.h"

#include <algorithm>
#include <cstring>

#include "base/texts.h"

namespace colweave {

namespace {

constexpr std::string_view kProgressColon = ": ";
constexpr size_t kProgressTextWidth = 50;
constexpr int64_t kProgressEvery = 100;

constexpr FailureLocation kOpenOutputSite{kMainBase, 0x0954};
constexpr FailureLocation kAtEndSite{kMainBase, 0x09A1};
constexpr FailureLocation kReadSite{kMainBase, 0x09C8};
constexpr FailureLocation kAppendSite{kMainBase, 0x0A3E};
constexpr FailureLocation kMoreAtEndSite{kMainBase, 0x0A77};
constexpr FailureLocation kWriteSite{kMainBase, 0x0ABD};

// Bytes are moved kCopyWidth at a time (block_writer.h).
constexpr size_t kWide = kCopyWidth;

constexpr char kBlanks[kWide] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                 ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

void BlankWide(char* to, size_t n) {
  for (size_t done = 0; done < n; done += kWide) {
    std::memcpy(to + done, kBlanks, kWide);
  }
}

}  // namespace

RowPiece RowPiece::Of(const FileEntry& row) {
  RowPiece piece;
  piece.skip = static_cast<size_t>(row.StartColumn) - 1;
  // At least 1: the control file's checks saw to it.
  const int columns = row.EndColumn - row.StartColumn + 1;
  piece.width = static_cast<size_t>(columns);
  piece.slice = piece.skip < kLineImageWidth
                    ? std::min(piece.width, kLineImageWidth - piece.skip)
                    : 0;
  piece.spaces = static_cast<size_t>(row.NumSpaces);
  piece.pad = row.PadWhenDone == 'Y';
  piece.end_line = row.EndLine;
  return piece;
}

namespace {

[[noreturn, gnu::cold]] void FailLineTooLong(FailureLocation where) {
  FailRun(FailureCode::IllegalFunctionCall, where, EndDetail::OutputLineTooLong,
          kOutputChannel);
}

// AppendRowPiece, which tests the line's length only when `may_pass`.
size_t AppendPiece(const RowPiece& piece, bool past_end_line,
                   std::string_view image, char* line, size_t length,
                   bool may_pass, FailureLocation where) {
  char* const at = line + length;
  if (past_end_line) {
    // Pad "Y" keeps the row's place blank; "N" lets the rows after it
    // move left.
    if (!piece.pad) return length;
    const size_t added = piece.width + piece.spaces;
    if (may_pass && added > kTextLimit - length) FailLineTooLong(where);
    BlankWide(at, added);
    return length + added;
  }
  // Of the slice, `stored` characters come from the line and the rest are
  // the image's blanks.
  const size_t added = piece.slice + piece.spaces;
  if (may_pass && added > kTextLimit - length) FailLineTooLong(where);
  const size_t skipped = std::min(image.size(), piece.skip);
  const size_t stored = std::min(piece.slice, image.size() - skipped);
  // The slice goes out in whole blocks, each read from no further on than
  // just past the stored characters (the line's slack covers the block),
  // then the blanks in whole blocks from the last stored character on,
  // over what the slice's blocks put past it. Both counts of blocks are
  // the row's own: no branch turns on the lengths of the lines a row
  // slices, which follow no pattern. An empty image may hold no pointer
  // at all.
  const char* const from = image.empty() ? kBlanks : image.data() + skipped;
  for (size_t done = 0; done < piece.slice; done += kWide) {
    std::memcpy(at + done, from + std::min(done, stored), kWide);
  }
  BlankWide(at + stored, added);
  return length + added;
}

}  // namespace

size_t AppendRowPiece(const RowPiece& piece, bool past_end_line,
                      std::string_view image, char* line, size_t length,
                      FailureLocation where) {
  return AppendPiece(piece, past_end_line, image, line, length, true, where);
}

// Kept out of its one caller: inlined there, the row loop shares the
// registers of the whole run's sequence and keeps more of its state on the
// stack (bench/NOTES.md has the cost).
[[gnu::noinline]] int64_t BuildOutput(FileTable& table, ChannelTable& channels,
                                      Console& console,
                                      Diagnostics& diagnostics,
                                      const TypedName& output_name) {
  console.PrintString(texts::kBuilding, Ending::LineEnd);
  // Each row's piece, and the reader its line comes from, once.
  struct Row {
    RowPiece piece;
    int64_t* lines_read;        // its own count, when it reads its file
    const int64_t* file_lines;  // its file's count
    LineReader* file;           // its file's reader
    bool reads;                 // the file's first row: it reads the file
  };
  Row rows[kMaxEntries];
  const int count = table.EntryCount;
  // The longest line the rows can make, of every row's columns and blanks:
  // only when it passes the limit need a line's length be tested.
  size_t longest = 0;
  for (int i = 1; i <= count; ++i) {
    FileEntry& entry = table.Row(i);
    Row& row = rows[i - 1];
    row.piece = RowPiece::Of(entry);
    row.reads = entry.SourceIndex == i;
    row.lines_read = &entry.LinesRead;
    row.file_lines = &table.Row(entry.SourceIndex).LinesRead;
    row.file = &channels.Reader(entry.SourceIndex, kAtEndSite);
    longest += row.piece.width + row.piece.spaces;
  }
  const bool may_pass = longest > kTextLimit;
  const std::string_view shown = output_name.written == "-"
                                     ? texts::kStandardOutput
                                     : std::string_view(output_name.written);
  diagnostics.SetFile(shown);
  diagnostics.NoteChannel(kOutputChannel, shown, 0);
  channels.OpenForWriting(output_name, kOutputChannel, kOpenOutputSite);
  diagnostics.SetFile({});
  BlockWriter& output = channels.Writer(kOutputChannel, kWriteSite);
  int64_t line_count = 0;
  bool more_lines;
  do {
    char* const line = output.LineRoom();
    size_t length = 0;
    more_lines = false;
    for (Row* row = rows; row != rows + count; ++row) {
      // A row that shares an earlier row's file slices the line that row
      // read earlier in this pass.
      if (row->reads &&
          row->file->NextLine(kLineImageWidth, kAtEndSite, kReadSite)) {
        ++*row->lines_read;
      }
      const int64_t lines_read = *row->file_lines;
      const bool past_end_line = lines_read > row->piece.end_line;
      length = AppendPiece(row->piece, past_end_line, row->file->CurrentLine(),
                           line, length, may_pass, kAppendSite);
      // A row asks for another output line while its end line is still
      // ahead and its file has a line. The end test comes second: a row at
      // or past its end line never reads ahead on a keyboard or a FIFO.
      if (lines_read < row->piece.end_line &&
          row->file->HasLine(kMoreAtEndSite)) {
        more_lines = true;
      }
    }
    output.EndLine(length, kWriteSite);
    ++line_count;
    if (line_count % kProgressEvery == 0) {
      // The line's bytes stay in the block until the next line is built.
      console.PrintString(texts::kLineNumber, Ending::None);
      console.PrintGrouped(line_count);
      console.PrintString(kProgressColon, Ending::None);
      console.PrintString(
          std::string_view(line, std::min(length, kProgressTextWidth)),
          Ending::LineEnd);
    }
  } while (more_lines);
  return line_count;
}

}  // namespace colweave
